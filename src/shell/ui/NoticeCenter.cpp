/*
 * Shows one notice at a time and closes it by a timer that remembers which notice it was started
 * for.
 */
#include "shell/ui/NoticeCenter.h"

#include "shell/ui/ShellTexts.h"

namespace quillvex {

NoticeCenter::NoticeCenter(std::shared_ptr<StepScheduler> scheduler, QObject* parent)
    : QObject(parent), steps_(std::move(scheduler)) {}

void NoticeCenter::show(const QString& text, Tone tone, bool dismissible) {
    const unsigned generation = ++generation_;
    visible_ = true;
    text_ = text;
    tone_ = tone;
    dismissible_ = dismissible;
    emit changed();
    // With notices at 0 s and 3 s, the first timer fires at 4 s holding 1 against 2 and does
    // nothing; the second closes its notice at 7 s.
    steps_.after(kDuration, [this, generation] {
        if (generation == generation_) dismiss();
    });
}

void NoticeCenter::dismiss() {
    // A timer that fires after the user's dismissal ends here without another signal.
    if (!visible_) return;
    visible_ = false;
    emit changed();
}

QString NoticeCenter::dismissLabel() const {
    return QString::fromUtf8(shelltexts::kDismiss);
}

}  // namespace quillvex
