#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>

#include "controller/VaultEvent.h"
#include "controller/VaultState.h"

namespace quillvex {

class VaultController;

/// The alarm screen: it asks for the vault password, unlocks the vault with it and, once the
/// vault is open again, resets the shield's alarm. It lives while the alarm is up.
class AlarmOverlayModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

  public:
    struct Services {
        std::function<void(VaultEvent)> sendVaultEvent;
        /// Sends `ResetAlarm` to the shield controller.
        std::function<void()> resetAlarm;
        /// Shows a green transient notice.
        std::function<void(const QString&)> showSuccess;
    };

    explicit AlarmOverlayModel(Services services, QObject* parent = nullptr);
    ~AlarmOverlayModel() override;

    /// Follows the states the vault controller publishes from now on; the state it holds
    /// already is none of this screen's doing.
    void follow(VaultController& controller);
    void applyVaultState(const VaultState& state);

    /// "RESET ALARM & RE-AUTHENTICATE".
    Q_INVOKABLE void resetAlarm();

    /// The pulsing warning circle at animation value t (0..1): its fill and border opacity.
    Q_INVOKABLE static double pulseFillOpacity(double t) { return 0.1 + 0.15 * t; }
    Q_INVOKABLE static double pulseBorderOpacity(double t) { return 0.3 + 0.4 * t; }

    QString password() const { return password_; }
    void setPassword(const QString& password);
    bool busy() const { return busy_; }
    QString errorText() const { return errorText_; }

    QVariantMap texts() const;

  signals:
    void passwordChanged();
    void busyChanged();
    void errorTextChanged();

  private:
    void setBusy(bool busy);
    void setErrorText(const QString& text);

    Services services_;
    QString password_;
    bool busy_ = false;
    QString errorText_;
};

}  // namespace quillvex
