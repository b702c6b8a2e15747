/*
 * Moves a factor dialog from file choice through embedding to a stored enrollment or a verdict.
 * chooseFile() and fileChosen() form a pair held together by picking_, and busy_ stays set from
 * the first until the outcome is known. Slow work goes through steps_, whose handlers change the
 * state and emit changed() so that bound properties are read again. Failed outcomes end in
 * failWith(), which leaves the dialog open for another try. Subclasses supply the embedding and
 * the comparison, while saving, success and closing run here.
 */
#include "biometrics/ui/FactorDialogModel.h"

#include <QPointer>

#include "biometrics/EmbeddingJson.h"
#include "biometrics/ui/BiometricTexts.h"
#include "biometrics/ui/QtStepScheduler.h"
#include "profile/PreferencesStore.h"

namespace quillvex {

FactorDialogServices FactorDialogServices::forApplication() {
    return {PreferencesStore::instance(), std::make_shared<QtStepScheduler>(), standardOutputLog()};
}

// steps_ and status_ are built from the members, not the parameters, which have been moved from by
// then. This relies on services_ and texts_ being declared before them in the class.
FactorDialogModel::FactorDialogModel(DialogMode mode, Texts texts, std::string embeddingKey,
                                     FactorDialogServices services, QObject* parent)
    : QObject(parent),
      mode_(mode),
      texts_(std::move(texts)),
      embeddingKey_(std::move(embeddingKey)),
      services_(std::move(services)),
      steps_(services_.scheduler),
      status_(texts_.opening) {}

FactorDialogModel::~FactorDialogModel() = default;

QString FactorDialogModel::cancelButtonText() const {
    return QString::fromUtf8(biometricTexts::kCancel);
}

// A window 500 wide gives 468, and one 501 wide gives 450.
int FactorDialogModel::dialogWidth(int windowWidth) {
    return windowWidth <= 500 ? windowWidth - 32 : 450;
}

void FactorDialogModel::chooseFile() {
    if (!isOpen() || busy_) return;
    picking_ = true;
    busy_ = true;
    status_ = texts_.selecting;
    error_.clear();
    emit changed();
    emit filePickerRequested();
}

void FactorDialogModel::fileChosen(const QUrl& file) {
    // Without a pending request the answer is dropped, so a repeated one cannot start a second
    // embedding.
    if (!isOpen() || !picking_) return;
    picking_ = false;
    // Only a local file can be read; anything else is treated like a cancelled picker.
    const std::filesystem::path path =
        file.isLocalFile() ? file.toLocalFile().toStdU16String() : std::u16string();
    if (path.empty() || !acceptsFile(path)) {
        busy_ = false;
        status_ = texts_.pickCancelled;
        emit changed();
        return;
    }
    acceptFile(path);
}

void FactorDialogModel::fileSelectionCancelled() {
    // An empty URL is not a local file, so fileChosen() takes its cancelled branch.
    fileChosen(QUrl());
}

void FactorDialogModel::acceptFile(const std::filesystem::path& file) {
    selectedFile_ = QUrl::fromLocalFile(QString::fromStdU16String(file.u16string()));
    status_ = texts_.processing;
    emit changed();
    steps_.after(kProcessingPause, [this, file] { embedChosenFile(file); });
}

void FactorDialogModel::embedChosenFile(const std::filesystem::path& file) {
    // embedFunction() itself is called here, before the hand-over; only the function it returns
    // runs on the worker, so that function must carry whatever it needs.
    steps_.offUiThread([embed = embedFunction(), file] { return embed(file); },
                       [this](Outcome<Embedding> outcome) {
                           if (!outcome.ok()) return failWith(outcome.error);
                           if (isEnrollment()) {
                               storeEmbedding(*outcome.value, [this] {
                                   busy_ = false;
                                   status_ = texts_.enrolled;
                                   emit changed();
                                   succeedAfter(kSuccessPause);
                               });
                           } else {
                               verifyAgainstStored(*outcome.value);
                           }
                       });
}

void FactorDialogModel::verifyAgainstStored(const Embedding& fresh) {
    try {
        const auto stored = services_.preferences->getText(embeddingKey_);
        if (!stored) {
            busy_ = false;
            error_ = texts_.corrupted;
            emit changed();
            return;
        }
        // Parsing the stored text and comparing may both throw; the handler below turns that into
        // the error state and clears busy_.
        const Verdict verdict = compare(fresh, embeddingFromJson(*stored));
        busy_ = false;
        if (verdict.matches) {
            status_ = verdict.verifiedStatus;
            emit changed();
            succeedAfter(kSuccessPause);
        } else {
            // A mismatch drops the picked file, so hasSelectedFile() turns false and the view is
            // ready for a new choice.
            selectedFile_.clear();
            error_ = verdict.failureError;
            status_ = QString::fromUtf8(biometricTexts::kTryAgain);
            emit changed();
        }
    } catch (const std::exception& error) {
        failWith(error.what());
    }
}

void FactorDialogModel::storeEmbedding(const Embedding& embedding, std::function<void()> then) {
    std::string text;
    try {
        // Converted before the worker starts, so a conversion error is reported without touching
        // the preferences.
        text = embeddingToJson(embedding);
    } catch (const std::exception& error) {
        return failWith(error.what());
    }
    steps_.offUiThread(
        [preferences = services_.preferences, key = embeddingKey_, text] {
            preferences->setText(key, text);
            return true;
        },
        [this, then = std::move(then)](Outcome<bool> outcome) {
            if (!outcome.ok()) return failWith(outcome.error);
            then();
        });
}

void FactorDialogModel::succeedAfter(std::chrono::milliseconds pause) {
    steps_.after(pause, [this] {
        // The opener may drop the dialog while handling verified().
        const QPointer<FactorDialogModel> self(this);
        emit verified();
        if (self) close();
    });
}

void FactorDialogModel::failWith(const std::string& reason) {
    busy_ = false;
    error_ = texts_.errorPrefix + QString::fromStdString(reason);
    status_ = QString::fromUtf8(biometricTexts::kErrorOccurred);
    emit changed();
}

void FactorDialogModel::close() {
    if (!isOpen()) return;
    // Stopped before the signals go out, because isOpen() asks steps_ and a view reads it again on
    // changed().
    steps_.stop();
    emit changed();
    emit closeRequested();
}

// This setter and the two below emit even when the value stays the same, so setting busy, status
// and error in a row notifies the view three times, with the intermediate states visible.
void FactorDialogModel::setBusy(bool busy) {
    busy_ = busy;
    emit changed();
}

void FactorDialogModel::setStatus(const QString& status) {
    status_ = status;
    emit changed();
}

void FactorDialogModel::setError(const QString& error) {
    error_ = error;
    emit changed();
}

}  // namespace quillvex
