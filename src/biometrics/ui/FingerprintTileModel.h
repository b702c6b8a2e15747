#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "biometrics/ui/GuardedSteps.h"

namespace quillvex {

class FingerprintFactor;

/// The fingerprint tile of the unlock screen: its check box is the fingerprint flag. Checking
/// it asks the platform whether verification hardware exists, then for a verification; a
/// machine without any passes the factor with a notice. Created with the unlock screen and
/// destroyed with it, after which late answers change nothing.
class FingerprintTileModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool checked READ checked NOTIFY checkedChanged)

  public:
    FingerprintTileModel(std::shared_ptr<FingerprintFactor> factor,
                         std::shared_ptr<StepScheduler> scheduler, QObject* parent = nullptr);

    /// A tile using the platform's local authentication and a Qt scheduler.
    static FingerprintTileModel* createForApplication(QObject* parent = nullptr);

    bool checked() const { return checked_; }

    /// The check box changed. Unchecking clears the flag at once; checking starts the check,
    /// and the flag follows its answer.
    Q_INVOKABLE void setChecked(bool checked);

  signals:
    /// Emitted on every decision, even one that keeps the value, so a check box that toggled
    /// itself on click shows the flag again.
    void checkedChanged();
    /// A green notice for the bottom of the window, shown for 4 seconds.
    void notice(const QString& text);

  private:
    void hardwareAnswered(bool available);
    void setFlag(bool value);

    std::shared_ptr<FingerprintFactor> factor_;
    GuardedSteps steps_;
    bool checked_ = false;
};

}  // namespace quillvex
