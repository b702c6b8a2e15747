#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "biometrics/DialogMode.h"
#include "biometrics/Embedding.h"
#include "biometrics/LogSink.h"
#include "biometrics/ui/GuardedSteps.h"

namespace quillvex {

class PreferencesStore;

/// What every biometric dialog needs from the application.
struct FactorDialogServices {
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<StepScheduler> scheduler;
    LogSink log;

    /// The process's preferences, a Qt scheduler and standard output.
    static FactorDialogServices forApplication();
};

/// The state and road shared by the face and voice dialogs: pick a file, embed it after a
/// short pause, then store the embedding (enrollment) or compare it with the stored one
/// (verification); on success announce `verified()` after a pause and ask to be closed.
///
/// The view shows the properties, calls the invokables, opens the file picker on
/// `filePickerRequested()` and closes the dialog on `closeRequested()`. Nothing changes after
/// the dialog has closed, and the opener's `onVerified` is the `verified()` signal.
class FactorDialogModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enrollment READ isEnrollment CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString primaryButtonText READ primaryButtonText CONSTANT)
    Q_PROPERTY(QString cancelButtonText READ cancelButtonText CONSTANT)
    Q_PROPERTY(QStringList fileNameFilters READ fileNameFilters CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool closeEnabled READ closeEnabled NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QUrl selectedFile READ selectedFile NOTIFY changed)
    Q_PROPERTY(bool hasSelectedFile READ hasSelectedFile NOTIFY changed)
    Q_PROPERTY(QString iconName READ iconName NOTIFY changed)
    Q_PROPERTY(bool iconShowsError READ iconShowsError NOTIFY changed)
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)

  public:
    static constexpr std::chrono::milliseconds kProcessingPause{800};
    static constexpr std::chrono::milliseconds kSuccessPause{1000};

    ~FactorDialogModel() override;

    /// The texts that differ between factors and modes.
    struct Texts {
        QString title;
        QString primaryButton;
        QString opening;
        QString selecting;
        QString pickCancelled;
        QString processing;
        QString enrolled;
        QString corrupted;
        QString errorPrefix;
        QStringList fileNameFilters;
    };

    DialogMode mode() const { return mode_; }
    bool isEnrollment() const { return mode_ == DialogMode::enrollment; }
    QString title() const { return texts_.title; }
    QString primaryButtonText() const { return texts_.primaryButton; }
    QString cancelButtonText() const;
    QStringList fileNameFilters() const { return texts_.fileNameFilters; }
    bool busy() const { return busy_; }
    bool closeEnabled() const { return !busy_; }
    QString statusText() const { return status_; }
    QString errorText() const { return error_; }
    bool hasError() const { return !error_.isEmpty(); }
    QUrl selectedFile() const { return selectedFile_; }
    bool hasSelectedFile() const { return !selectedFile_.isEmpty(); }
    virtual QString iconName() const = 0;
    virtual bool iconShowsError() const { return hasError(); }
    bool isOpen() const { return steps_.active(); }

    /// The dialog is shown: starts what opening starts.
    Q_INVOKABLE virtual void start() {}
    /// The primary button: asks the view for a file.
    Q_INVOKABLE void chooseFile();
    /// The file picker's answer; an entry without a local file path counts as cancelled.
    Q_INVOKABLE void fileChosen(const QUrl& file);
    Q_INVOKABLE void fileSelectionCancelled();
    /// "CANCEL", the close icon, or the end after success. Calls nothing.
    Q_INVOKABLE void close();

    /// 450 logical pixels, or the window's width less 32 in a window 500 wide or narrower.
    Q_INVOKABLE static int dialogWidth(int windowWidth);

  signals:
    void changed();
    void filePickerRequested();
    /// The factor passed; emitted once, just before the dialog asks to be closed.
    void verified();
    void closeRequested();

  protected:
    /// The outcome of comparing a fresh embedding with the stored one.
    struct Verdict {
        bool matches = false;
        QString verifiedStatus;
        QString failureError;
    };

    using EmbedFunction = std::function<Embedding(const std::filesystem::path&)>;

    FactorDialogModel(DialogMode mode, Texts texts, std::string embeddingKey,
                      FactorDialogServices services, QObject* parent);

    /// How a file becomes an embedding; runs off the user-interface thread.
    virtual EmbedFunction embedFunction() const = 0;
    /// Compares the fresh embedding with the stored one; may throw.
    virtual Verdict compare(const Embedding& fresh, const Embedding& stored) const = 0;
    /// Whether the picked file is one this factor accepts.
    virtual bool acceptsFile(const std::filesystem::path&) const { return true; }

    /// Stores `embedding` as this factor's enrollment, then runs `then`; a failure ends in
    /// the error state.
    void storeEmbedding(const Embedding& embedding, std::function<void()> then);
    /// Waits `pause`, then announces success and closes.
    void succeedAfter(std::chrono::milliseconds pause);
    void failWith(const std::string& reason);

    void setBusy(bool busy);
    void setStatus(const QString& status);
    void setError(const QString& error);

    GuardedSteps& steps() { return steps_; }
    const LogSink& log() const { return services_.log; }

  private:
    void acceptFile(const std::filesystem::path& file);
    void embedChosenFile(const std::filesystem::path& file);
    void verifyAgainstStored(const Embedding& fresh);

    DialogMode mode_;
    Texts texts_;
    std::string embeddingKey_;
    FactorDialogServices services_;
    GuardedSteps steps_;
    bool busy_ = false;
    bool picking_ = false;
    QString status_;
    QString error_;
    QUrl selectedFile_;
};

}  // namespace quillvex
