#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

#include "controller/VaultEvent.h"

namespace quillvex {

/// The vault setup screen: the chosen security level, the password and its confirmation with
/// their eye toggles, the strength meter, the validation messages shown when "GENERATE VAULT"
/// is pressed, and the `CreateVault` event. Made fresh each time the screen is shown.
class SetupScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int selectedLevel READ selectedLevel NOTIFY levelChanged)
    Q_PROPERTY(QVariantList levelCards READ levelCards NOTIFY levelChanged)
    Q_PROPERTY(bool passwordHidden READ passwordHidden NOTIFY visibilityChanged)
    Q_PROPERTY(bool confirmationHidden READ confirmationHidden NOTIFY visibilityChanged)
    Q_PROPERTY(double strengthScore READ strengthScore NOTIFY strengthChanged)
    Q_PROPERTY(QString strengthLabel READ strengthLabel NOTIFY strengthChanged)
    Q_PROPERTY(QString strengthColor READ strengthColor NOTIFY strengthChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY validationChanged)
    Q_PROPERTY(QString confirmationError READ confirmationError NOTIFY validationChanged)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(QString factorNote READ factorNote NOTIFY levelChanged)

  public:
    /// Colours of the strength meter, from "Too Weak" to "Strong".
    static constexpr const char* kRed = "#E53935";
    static constexpr const char* kAmber = "#FFB300";
    static constexpr const char* kGreen = "#43A047";
    static constexpr const char* kLightGreen = "#9CCC65";
    /// How long a level card takes to show a new selection.
    static constexpr int kCardAnimationMs = 200;

    /// `fingerprintSensor`: whether this machine has one. Without it the fingerprint factor is
    /// simulated, adds nothing, and the screen starts at level 1 and says so.
    explicit SetupScreenModel(std::function<void(VaultEvent)> sendVaultEvent,
                              bool fingerprintSensor = true, QObject* parent = nullptr);
    ~SetupScreenModel() override;

    int selectedLevel() const { return level_; }
    QVariantList levelCards() const;
    bool passwordHidden() const { return passwordHidden_; }
    bool confirmationHidden() const { return confirmationHidden_; }
    double strengthScore() const { return strengthScore_; }
    QString strengthLabel() const { return strengthLabel_; }
    QString strengthColor() const { return strengthColor_; }
    QString passwordError() const { return passwordError_; }
    QString confirmationError() const { return confirmationError_; }
    QVariantMap texts() const;
    /// What the extra factors of the chosen level do and do not protect; empty at level 1.
    QString factorNote() const;

    /// A level card was tapped; levels outside 1 to 4 are ignored.
    Q_INVOKABLE void selectLevel(int level);
    /// The password field changed: the meter follows it.
    Q_INVOKABLE void setPassword(const QString& text);
    /// The confirmation field changed: nothing is shown for it until the next press.
    Q_INVOKABLE void setConfirmation(const QString& text);
    Q_INVOKABLE void togglePasswordHidden();
    Q_INVOKABLE void toggleConfirmationHidden();
    /// "GENERATE VAULT": validates both fields and, when both are valid, sends `CreateVault`
    /// with the password as typed. Returns whether it was sent.
    Q_INVOKABLE bool generate();
    /// "Already have recovery mnemonics?"
    Q_INVOKABLE void openRecovery();

  signals:
    void levelChanged();
    void visibilityChanged();
    void strengthChanged();
    void validationChanged();
    /// The mnemonic recovery page is to be pushed over the window.
    void recoveryPageRequested();

  private:
    std::function<void(VaultEvent)> sendVaultEvent_;
    bool fingerprintSensor_;
    int level_ = 4;
    QString password_;
    QString confirmation_;
    bool passwordHidden_ = true;
    bool confirmationHidden_ = true;
    double strengthScore_ = 0.0;
    QString strengthLabel_;
    QString strengthColor_;
    QString passwordError_;
    QString confirmationError_;
};

}  // namespace quillvex
