#pragma once

#include <QObject>
#include <memory>

#include "biometrics/ui/GuardedSteps.h"

namespace quillvex {

class NoticeCenter;
class RunAtStartup;

/// The "run at start-up" switch of the settings screen over the start-up registration.
/// Opens off, then shows the registration query's answer (off when the query fails). Toggling
/// registers or unregisters in the background; on success the switch moves and a green notice
/// says so, on failure the switch stays where it was, silently. Created with the settings
/// screen and destroyed with it, so a late answer changes and shows nothing.
class RunAtStartupSwitch : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool checked READ checked NOTIFY checkedChanged)

  public:
    RunAtStartupSwitch(std::shared_ptr<RunAtStartup> facility,
                       std::shared_ptr<StepScheduler> scheduler, NoticeCenter& notices,
                       QObject* parent = nullptr);

    bool checked() const { return checked_; }

    /// Asks whether the application is registered.
    Q_INVOKABLE void refresh();
    /// The user toggled the switch to `on`.
    Q_INVOKABLE void setRunAtStartup(bool on);

  signals:
    /// Emitted on every answer, even one that keeps the value, so a switch that moved on click
    /// shows the real state again.
    void checkedChanged();

  private:
    void setChecked(bool value);

    std::shared_ptr<RunAtStartup> facility_;
    GuardedSteps steps_;
    NoticeCenter& notices_;
    bool checked_ = false;
};

}  // namespace quillvex
