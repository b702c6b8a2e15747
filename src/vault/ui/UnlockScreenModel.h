#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "biometrics/DialogMode.h"
#include "biometrics/ui/GuardedSteps.h"
#include "controller/VaultEvent.h"
#include "recovery/ui/BackgroundWork.h"

namespace quillvex {

class FactorDialogModel;
class FingerprintTileModel;
class PreferencesStore;

/// The unlock screen: the level read from the preferences, the password with its eye toggle,
/// one tile per biometric factor the level requires (fingerprint through its tile model, face
/// and voice through their dialogs), and the checks of "UNLOCK VAULT" before the password goes
/// to the controller. Made when the screen appears and dropped with it, so every attempt needs
/// every factor again and a late answer changes nothing.
class UnlockScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int authLevel READ authLevel NOTIFY levelChanged)
    Q_PROPERTY(bool multiFactor READ multiFactor NOTIFY levelChanged)
    Q_PROPERTY(QString factorHeading READ factorHeading NOTIFY levelChanged)
    Q_PROPERTY(QVariantList factorTiles READ factorTiles NOTIFY factorsChanged)
    Q_PROPERTY(bool fingerprintChecked READ fingerprintChecked NOTIFY factorsChanged)
    Q_PROPERTY(bool faceChecked READ faceChecked NOTIFY factorsChanged)
    Q_PROPERTY(bool voiceChecked READ voiceChecked NOTIFY factorsChanged)
    Q_PROPERTY(bool obscured READ obscured NOTIFY obscuredChanged)
    Q_PROPERTY(QString eyeIcon READ eyeIcon NOTIFY obscuredChanged)
    Q_PROPERTY(QObject* dialog READ dialog NOTIFY dialogChanged)
    Q_PROPERTY(QString dialogView READ dialogView NOTIFY dialogChanged)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(bool resetAsked READ resetAsked NOTIFY resetChanged)
    Q_PROPERTY(bool resetBusy READ resetBusy NOTIFY resetChanged)
    Q_PROPERTY(QString resetExplanation READ resetExplanation NOTIFY resetChanged)
    Q_PROPERTY(QString resetError READ resetError NOTIFY resetChanged)

  public:
    enum class Factor { fingerprint, face, voice };

    using DialogFactory = std::function<FactorDialogModel*(DialogMode, QObject* parent)>;

    struct Services {
        std::function<void(VaultEvent)> sendVaultEvent;
        /// Holds `auth_level` and the enrolled embeddings.
        std::shared_ptr<PreferencesStore> preferences;
        std::shared_ptr<StepScheduler> scheduler;
        /// The fingerprint tile, made for (and owned by) the screen's model.
        std::function<FingerprintTileModel*(QObject* parent)> makeFingerprintTile;
        DialogFactory makeFaceDialog;
        DialogFactory makeVoiceDialog;
        /// A transient notice: green, or dark red when `error`.
        std::function<void(const QString& text, bool error)> showNotice;
        /// Whether the password opens this vault. Blocks (the key derivation runs): called
        /// off the user-interface thread.
        std::function<bool(std::string_view password)> passwordOpensVault;
        /// The program that serves the vault from another process right now, if any.
        std::function<std::optional<std::string>()> servedElsewhere;
        /// What a reset deletes, in a sentence.
        std::function<std::string()> describeReset;
    };

    explicit UnlockScreenModel(Services services, QObject* parent = nullptr);
    ~UnlockScreenModel() override;

    int authLevel() const { return level_; }
    bool multiFactor() const { return level_ >= 2; }
    QString factorHeading() const;
    QVariantList factorTiles() const;
    bool fingerprintChecked() const;
    bool faceChecked() const { return faceFlag_; }
    bool voiceChecked() const { return voiceFlag_; }
    bool obscured() const { return obscured_; }
    QString eyeIcon() const;
    QObject* dialog() const;
    QString dialogView() const;
    QVariantMap texts() const;
    bool resetAsked() const { return resetAsked_; }
    bool resetBusy() const { return resetBusy_; }
    QString resetExplanation() const { return resetExplanation_; }
    QString resetError() const { return resetError_; }

    /// The biometric factors `level` requires, in the order fingerprint, face, voice.
    static std::vector<Factor> requiredFactors(int level);

    Q_INVOKABLE void setPassword(const QString& text);
    Q_INVOKABLE void toggleObscured();
    /// A tile's check box changed ("fingerprint", "face" or "voice").
    Q_INVOKABLE void setFactorChecked(const QString& factor, bool checked);
    /// "UNLOCK VAULT": sends the password when it is there and every required factor passed,
    /// otherwise says what is missing. Returns whether the event was sent.
    Q_INVOKABLE bool unlock();
    /// "Recovery Mode"
    Q_INVOKABLE void openRecovery();
    /// "Reset & Wipe Vault": asks first, saying what will be deleted; refused (with a notice)
    /// while another program serves the vault.
    Q_INVOKABLE void resetVault();
    /// The reset's confirmation: the vault's password, or the word "wipe" where the password
    /// is forgotten. Anything else deletes nothing.
    Q_INVOKABLE void confirmReset(const QString& passwordOrWord);
    Q_INVOKABLE void cancelReset();

  signals:
    void levelChanged();
    void factorsChanged();
    void obscuredChanged();
    void dialogChanged();
    /// The recovery page is to be pushed over the window.
    void recoveryPageRequested();
    void resetChanged();

  private:
    void readLevel();
    void openDialog(Factor factor);
    void dropDialog();
    bool flag(Factor factor) const;

    Services services_;
    GuardedSteps steps_;
    FingerprintTileModel* fingerprint_ = nullptr;
    int level_ = 4;
    QString password_;
    bool obscured_ = true;
    bool faceFlag_ = false;
    bool voiceFlag_ = false;
    QPointer<FactorDialogModel> dialog_;
    Factor dialogFactor_ = Factor::face;
    bool resetAsked_ = false;
    bool resetBusy_ = false;
    QString resetExplanation_;
    QString resetError_;
    BackgroundWork work_;
};

}  // namespace quillvex
