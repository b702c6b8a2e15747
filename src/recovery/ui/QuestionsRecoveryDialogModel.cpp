/*
 * Holds the form state for setting up recovery by security questions and runs the blocking set-up
 * and deactivation calls. The setters ignore unchanged or out-of-range input and otherwise emit
 * formChanged. saveSetup trims and checks the form, empties the answers, asks the dialog to close
 * and only then starts the worker. The results come back through BackgroundWork on the
 * user-interface thread, where they turn into a refresh request and a notice, and are dropped if
 * this object is gone by then.
 */
#include "recovery/ui/QuestionsRecoveryDialogModel.h"

#include "controller/ErrorText.h"
#include "recovery/SecurityQuestions.h"
#include "recovery/UnicodeText.h"
#include "recovery/ui/RecoveryTexts.h"
#include "ui/QtSecret.h"

namespace quillvex {
namespace {

namespace texts = recoverytexts;

// Labels count from 1 while the slot arguments elsewhere count from 0, so slot 0 gets the prefix
// followed by "1".
QStringList numbered(const char* prefix) {
    QStringList labels;
    for (int slot = 1; slot <= kQuestionSlots; ++slot) labels << prefix + QString::number(slot);
    return labels;
}

}  // namespace

QuestionsRecoveryDialogModel::QuestionsRecoveryDialogModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

// Clears answers still in the form; a worker already started by saveSetup has its own answers and
// is not affected.
QuestionsRecoveryDialogModel::~QuestionsRecoveryDialogModel() {
    wipe(answers_);
}

QString QuestionsRecoveryDialogModel::title() const {
    return texts::kDialogTitle;
}
QString QuestionsRecoveryDialogModel::explanation() const {
    return texts::kDialogExplanation;
}
QString QuestionsRecoveryDialogModel::emailLabel() const {
    return texts::kEmailLabel;
}
QStringList QuestionsRecoveryDialogModel::questionLabels() const {
    return numbered(texts::kQuestionPlaceholderPrefix);
}
QStringList QuestionsRecoveryDialogModel::answerLabels() const {
    return numbered(texts::kAnswerLabelPrefix);
}
QString QuestionsRecoveryDialogModel::cancelLabel() const {
    return texts::kCancelButton;
}
QString QuestionsRecoveryDialogModel::saveLabel() const {
    return texts::kSaveButton;
}

QStringList QuestionsRecoveryDialogModel::questionCatalogue() const {
    QStringList catalogue;
    for (auto question : kSecurityQuestions) {
        // The size is passed explicitly so that the conversion does not rely on a terminating
        // zero.
        catalogue << QString::fromUtf8(question.data(), static_cast<qsizetype>(question.size()));
    }
    return catalogue;
}

void QuestionsRecoveryDialogModel::setEmail(const QString& email) {
    if (email == email_) return;
    email_ = email;
    emit formChanged();
}

QList<int> QuestionsRecoveryDialogModel::questionIndexes() const {
    return {questionIndexes_.begin(), questionIndexes_.end()};
}

void QuestionsRecoveryDialogModel::chooseQuestion(int slot, int catalogueIndex) {
    const int catalogueSize = static_cast<int>(kSecurityQuestions.size());
    // Bad indexes are ignored without a signal. saveSetup uses the stored values to index
    // kSecurityQuestions unchecked, so this test is what keeps that access in range.
    if (slot < 0 || slot >= kQuestionSlots || catalogueIndex < 0 || catalogueIndex >= catalogueSize)
        return;
    if (questionIndexes_[slot] == catalogueIndex) return;
    questionIndexes_[slot] = catalogueIndex;
    emit formChanged();
}

void QuestionsRecoveryDialogModel::setAnswer(int slot, const QString& answer) {
    // The range test has to come before answers_[slot] is read.
    if (slot < 0 || slot >= kQuestionSlots || answers_[slot] == answer) return;
    // The old text is wiped before the assignment drops this object's reference to it.
    wipe(answers_[slot]);
    answers_[slot] = answer;
    emit formChanged();
}

void QuestionsRecoveryDialogModel::reset() {
    email_.clear();
    questionIndexes_ = {0, 1, 2};
    wipe(answers_);
    // One empty string per slot is put back, since setAnswer and saveSetup index this list without
    // checking its length.
    answers_ = QStringList{QString(), QString(), QString()};
    // Emitted once, after all fields have changed, so a listener never reads a half-reset form.
    emit formChanged();
}

void QuestionsRecoveryDialogModel::saveSetup() {
    const std::string email(unicode::trim(secretUtf8(email_)).view());
    SecurityAnswers answers;
    SecurityQuestionTexts questions;
    // Completeness is judged on trimmed text: an e-mail or answer of nothing but spaces counts as
    // missing. Trimming also means " Rome " and "Rome" set up the same answer.
    bool complete = !email.empty();
    for (int slot = 0; slot < kQuestionSlots; ++slot) {
        answers[slot] = unicode::trim(secretUtf8(answers_[slot]));
        questions[slot] = std::string(kSecurityQuestions[questionIndexes_[slot]]);
        complete = complete && !answers[slot].empty();
    }
    if (!complete) {
        emit noticeRequested(texts::kFillEmailAndAnswers, true);
        return;
    }

    // The dialog closes: the work below holds the only copy of the answers from here on.
    wipe(answers_);
    answers_ = QStringList{QString(), QString(), QString()};
    emit formChanged();
    emit closeRequested();
    // The worker captures copies and not `this`, because this object may be destroyed while the
    // detached thread still runs. The second callback may use `this`, as BackgroundWork calls it
    // only while the model exists.
    work_.run(
        [configure = services_.configureQuestionsRecovery, email, questions,
         answers = std::move(answers)] {
            configure(email, questions, answers);
            // BackgroundWork::run rejects work that returns void, so true merely stands for
            // "finished".
            return true;
        },
        [this](WorkOutcome<bool> configured) {
            // Requested on failure as well as success, and before the notice.
            emit settingsRefreshRequested();
            if (configured.error) {
                emit noticeRequested(
                    texts::kSetupFailedPrefix +
                        QString::fromStdString(describeWorkError(configured.error)),
                    true);
            } else {
                emit noticeRequested(texts::kSetupSucceeded, false);
            }
        });
}

void QuestionsRecoveryDialogModel::deactivateRecovery() {
    work_.run(
        [disable = services_.disableQuestionsRecovery] {
            // An exception thrown here does not escape the thread; it arrives below as
            // disabled.error.
            disable();
            return true;
        },
        [this](WorkOutcome<bool> disabled) {
            emit settingsRefreshRequested();
            // A failed write must not read as done: the recovery copy of the key would stay.
            emit noticeRequested(disabled.error
                                     ? texts::kDeactivationFailedPrefix +
                                           QString::fromStdString(describeWorkError(disabled.error))
                                     : QString(texts::kDeactivated),
                                 true);
        });
}

}  // namespace quillvex
