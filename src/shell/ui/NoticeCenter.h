#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

#include "biometrics/ui/GuardedSteps.h"

namespace quillvex {

/// The transient notice at the bottom of the main window: a text in the success or the error
/// colour, optionally with a "Dismiss" action, gone after 4 seconds. A new notice replaces the
/// one shown and gets its own 4 seconds. Every screen shows its notices here, so one
/// announcement never hides under another.
class NoticeCenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool isError READ isError NOTIFY changed)
    Q_PROPERTY(bool dismissible READ dismissible NOTIFY changed)
    Q_PROPERTY(QString dismissLabel READ dismissLabel CONSTANT)

  public:
    static constexpr std::chrono::milliseconds kDuration{4000};

    enum class Tone { Success, Error };

    explicit NoticeCenter(std::shared_ptr<StepScheduler> scheduler, QObject* parent = nullptr);

    void show(const QString& text, Tone tone, bool dismissible = false);
    Q_INVOKABLE void showSuccess(const QString& text) { show(text, Tone::Success); }
    Q_INVOKABLE void showError(const QString& text) { show(text, Tone::Error); }
    /// Closes the notice shown (the "Dismiss" action).
    Q_INVOKABLE void dismiss();

    bool visible() const { return visible_; }
    QString text() const { return text_; }
    bool isError() const { return tone_ == Tone::Error; }
    bool dismissible() const { return dismissible_; }
    QString dismissLabel() const;

  signals:
    void changed();

  private:
    GuardedSteps steps_;
    bool visible_ = false;
    QString text_;
    Tone tone_ = Tone::Success;
    bool dismissible_ = false;
    // Counts the notices shown, so the timer of a replaced notice does not close its successor.
    unsigned generation_ = 0;
};

}  // namespace quillvex
