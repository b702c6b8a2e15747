#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

#include "controller/VaultEvent.h"
#include "controller/VaultState.h"
#include "recovery/ui/QuestionsRecoveryProcedureModel.h"

namespace quillvex {

class VaultController;

/// The state behind both recovery screens: the two tabs, the two mnemonic fields, the
/// questions procedure, the banners and what happens once the vault is unlocked. The screen in
/// the main window and the full recovery page share every rule; they differ only in texts,
/// in which controls a running recovery blocks, and in how they end. One object per screen
/// instance, discarded with it.
class RecoveryScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPage READ isPage CONSTANT)
    Q_PROPERTY(bool questionsMode READ questionsMode NOTIFY questionsModeChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY vaultStateChanged)
    Q_PROPERTY(QString shownError READ shownError NOTIFY messagesChanged)
    Q_PROPERTY(QString infoText READ infoText NOTIFY messagesChanged)
    Q_PROPERTY(QStringList mnemonics READ mnemonics NOTIFY mnemonicsChanged)
    Q_PROPERTY(bool mnemonicFieldsEnabled READ mnemonicFieldsEnabled NOTIFY vaultStateChanged)
    Q_PROPERTY(bool pasteEnabled READ pasteEnabled NOTIFY vaultStateChanged)
    Q_PROPERTY(
        bool recoverAnswersEnabled READ recoverAnswersEnabled NOTIFY recoverAnswersEnabledChanged)
    Q_PROPERTY(QObject* questions READ questionsObject CONSTANT)

    Q_PROPERTY(QString barTitle READ barTitle CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString description READ description NOTIFY questionsModeChanged)
    Q_PROPERTY(QString phrasesTabLabel READ phrasesTabLabel CONSTANT)
    Q_PROPERTY(QString questionsTabLabel READ questionsTabLabel CONSTANT)
    Q_PROPERTY(QStringList mnemonicLabels READ mnemonicLabels CONSTANT)
    Q_PROPERTY(QStringList mnemonicHints READ mnemonicHints CONSTANT)
    Q_PROPERTY(int mnemonicLines READ mnemonicLines CONSTANT)
    Q_PROPERTY(QString pasteLabel READ pasteLabel CONSTANT)
    Q_PROPERTY(QString submitLabel READ submitLabel CONSTANT)

  public:
    enum class Variant {
        /// "Security Recovery" inside the main window: reports success and stays.
        View,
        /// The full page pushed by the unlock and setup screens: closes on success.
        Page,
    };

    struct Services {
        std::function<void(VaultEvent)> sendVaultEvent;
        /// The clipboard's plain text; nothing when it holds none.
        std::function<std::optional<QString>()> readClipboard;
        /// A green transient notice at the bottom of the window.
        std::function<void(const QString&)> showSuccessNotice;
        QuestionsRecoveryProcedureModel::Services questions;
    };

    RecoveryScreenModel(Variant variant, Services services, QObject* parent = nullptr);
    ~RecoveryScreenModel() override;

    /// Redraws from every state the controller publishes, starting with the current one.
    void follow(VaultController& controller);
    void applyVaultState(const VaultState& state);

    bool isPage() const { return variant_ == Variant::Page; }
    bool questionsMode() const { return questionsMode_; }
    /// A vault operation is under way: the submit buttons wait.
    bool loading() const { return state_.kind == VaultState::Kind::Working; }
    /// The vault's own error while there is one, else the screen's.
    QString shownError() const;
    QString infoText() const;
    QStringList mnemonics() const { return mnemonics_; }
    /// The page blocks its fields and paste buttons during a recovery; the view only its
    /// submit button.
    bool mnemonicFieldsEnabled() const { return !isPage() || !loading(); }
    bool pasteEnabled() const { return mnemonicFieldsEnabled(); }
    bool recoverAnswersEnabled() const;
    QuestionsRecoveryProcedureModel& questions() { return questions_; }

    QString barTitle() const;
    QString title() const;
    QString description() const;
    QString phrasesTabLabel() const;
    QString questionsTabLabel() const;
    QStringList mnemonicLabels() const;
    QStringList mnemonicHints() const;
    int mnemonicLines() const { return isPage() ? 3 : 2; }
    QString pasteLabel() const;
    QString submitLabel() const;

    Q_INVOKABLE void showPhrasesTab();
    Q_INVOKABLE void showQuestionsTab();
    Q_INVOKABLE void setMnemonic(int slot, const QString& text);
    /// Replaces the field with the clipboard's text; an empty clipboard changes nothing.
    Q_INVOKABLE void paste(int slot);
    /// The mnemonic tab's submit button.
    Q_INVOKABLE void submitMnemonics();
    /// A folder chosen in the picker of step 1 becomes the vault folder path.
    Q_INVOKABLE void chooseVaultFolder(const QUrl& folder);
    /// Step 3's button: waits while a vault operation runs.
    Q_INVOKABLE void recoverWithAnswers();
    /// The page's back arrow: the status is checked anew, then the page closes.
    Q_INVOKABLE void goBack();

  signals:
    void questionsModeChanged();
    void vaultStateChanged();
    void messagesChanged();
    void mnemonicsChanged();
    void recoverAnswersEnabledChanged();
    /// The page is to close (success or back arrow).
    void closeRequested();

  private:
    QObject* questionsObject() { return &questions_; }
    void switchTab(bool questionsMode);
    void setOwnError(const QString& error);
    /// Wipes both phrases and restarts the questions procedure: once the vault unlocks or
    /// locks, nothing typed may stay on screen or unlock it again with one click.
    void forgetSecrets();

    Variant variant_;
    Services services_;
    QuestionsRecoveryProcedureModel questions_;
    VaultState state_;
    bool hasState_ = false;
    bool questionsMode_ = false;
    QStringList mnemonics_{QString(), QString()};
    /// The mnemonic tab's refusal; the questions procedure keeps its own messages.
    QString mnemonicError_;
};

}  // namespace quillvex
