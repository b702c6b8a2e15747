/*
 * Shows whether recovery by questions is set up and turns one button into either of two actions.
 * The status read last decides the badge, the text, the button's label and what a press does, so
 * these agree with each other between two readings. The dialog model does the actual work and
 * signals back: a refresh request leads to a new reading, and a notice request is passed on to the
 * notice center.
 */
#include "settings/ui/RecoveryCardModel.h"

#include "recovery/ui/QuestionsRecoveryDialogModel.h"
#include "settings/ui/SettingsTexts.h"
#include "shell/ui/NoticeCenter.h"

namespace quillvex {
namespace {

namespace texts = settingstexts;

}  // namespace

// The dialog must not be null, as it is used at once. The notice center is not kept as a member
// but captured by reference below, so it must outlive this card and the dialog's connection to it.
RecoveryCardModel::RecoveryCardModel(ReadStatus readStatus, QuestionsRecoveryDialogModel* dialog,
                                     NoticeCenter& notices, bool codesCanBeSent, QObject* parent)
    : QObject(parent),
      readStatus_(std::move(readStatus)),
      dialog_(dialog),
      codesCanBeSent_(codesCanBeSent) {
    // A dialog that already has a parent keeps it, and its owner must then keep it alive as long
    // as this card uses it.
    if (dialog_->parent() == nullptr) dialog_->setParent(this);
    connect(dialog_, &QuestionsRecoveryDialogModel::settingsRefreshRequested, this,
            &RecoveryCardModel::refresh);
    // Naming this card as the context ends the connection when the card is destroyed.
    connect(dialog_, &QuestionsRecoveryDialogModel::noticeRequested, this,
            [&notices](const QString& text, bool isError) {
                notices.show(text,
                             isError ? NoticeCenter::Tone::Error : NoticeCenter::Tone::Success);
            });
    // The first reading, so the getters answer from the file's state as soon as the card exists.
    refresh();
}

QString RecoveryCardModel::heading() const {
    return QString::fromUtf8(texts::kRecoveryHeading);
}
QString RecoveryCardModel::title() const {
    return QString::fromUtf8(texts::kRecoveryCardTitle);
}
QString RecoveryCardModel::badge() const {
    return QString::fromUtf8(active() ? texts::kRecoveryActive : texts::kRecoveryInactive);
}
// The address is put between the prefix and a full stop. An active status without an address does
// not throw: value_or puts an empty string there.
QString RecoveryCardModel::text() const {
    if (!active()) return QString::fromUtf8(texts::kRecoveryInactiveText);
    return QString::fromUtf8(texts::kRecoveryActiveTextPrefix) +
           QString::fromStdString(status_.email.value_or(std::string())) + QStringLiteral(".");
}
QString RecoveryCardModel::buttonText() const {
    return QString::fromUtf8(active() ? texts::kDeactivateRecovery : texts::kConfigureRecovery);
}
// Depends only on a flag fixed at construction, which is why the property can be CONSTANT while
// the badge and text are not.
QString RecoveryCardModel::sendingWarning() const {
    return codesCanBeSent_ ? QString() : QString::fromUtf8(texts::kRecoveryCannotSend);
}
QObject* RecoveryCardModel::dialog() const {
    return dialog_;
}

void RecoveryCardModel::refresh() {
    try {
        status_ = readStatus_();
    } catch (...) {
        // An unreadable vault.json offers set-up, as a missing one does.
        status_ = {};
    }
    emit changed();
}

// Acts on the status read last, the same one the button's label came from, and does not read the
// file again. After a deactivation the card changes only when the dialog asks for a refresh.
void RecoveryCardModel::press() {
    if (active()) {
        dialog_->deactivateRecovery();
        return;
    }
    // Reset before the signal, because a directly connected view may open the dialog during the
    // emit.
    dialog_->reset();
    emit dialogRequested();
}

}  // namespace quillvex
