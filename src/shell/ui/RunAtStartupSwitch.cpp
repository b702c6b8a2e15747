/*
 * Runs the registration query and its changes away from the UI thread and moves the switch by
 * their outcome. The stored value is what the last successful answer gave, so it serves as the
 * position to return to when a step fails.
 */
#include "shell/ui/RunAtStartupSwitch.h"

#include "platform/RunAtStartup.h"
#include "shell/ui/NoticeCenter.h"
#include "shell/ui/ShellTexts.h"

namespace quillvex {

// The notice centre is kept by reference and must outlive the switch.
RunAtStartupSwitch::RunAtStartupSwitch(std::shared_ptr<RunAtStartup> facility,
                                       std::shared_ptr<StepScheduler> scheduler,
                                       NoticeCenter& notices, QObject* parent)
    : QObject(parent),
      facility_(std::move(facility)),
      steps_(std::move(scheduler)),
      notices_(notices) {}

void RunAtStartupSwitch::refresh() {
    // The step holds its own shared pointer, so the facility stays alive until the query ends even
    // if the switch is destroyed meanwhile.
    steps_.offUiThread([facility = facility_] { return facility->isRegistered(); },
                       [this](Outcome<bool> outcome) {
                           // A failed query leaves the switch as it is (off when it never
                           // answered).
                           setChecked(outcome.ok() ? *outcome.value : checked_);
                       });
}

void RunAtStartupSwitch::setRunAtStartup(bool on) {
    steps_.offUiThread(
        [facility = facility_, on] {
            if (on) {
                facility->registerApplication();
            } else {
                facility->unregisterApplication();
            }
            // The value only completes the step's result; the callback looks at whether the step
            // succeeded and takes the new position from `on`.
            return true;
        },
        [this, on](Outcome<bool> outcome) {
            if (!outcome.ok()) {
                // Sends the unchanged value again, because the control on screen may already have
                // moved with the click.
                setChecked(checked_);
                return;
            }
            setChecked(on);
            notices_.show(QString::fromUtf8(on ? shelltexts::kStartupRegistered
                                               : shelltexts::kStartupDisabled),
                          NoticeCenter::Tone::Success);
        });
}

void RunAtStartupSwitch::setChecked(bool value) {
    checked_ = value;
    emit checkedChanged();
}

}  // namespace quillvex
