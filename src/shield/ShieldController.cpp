/*
 * Drives the shield's state machine. Commands are queued by dispatch and reach handle on the
 * runner's thread, which picks a handler by the event's type; monitor output enters the same way
 * through the two subscriptions. Samples first fill calibration_ until forest_ is fitted, and
 * later ones are scored by it. Each handler builds a whole new state and passes it to publish, the
 * one place that assigns state_ and emits the signal.
 */
#include "shield/ShieldController.h"

#include <exception>

namespace quillvex {
namespace {

// Returns the history with the item added, keeping the newest entries. With 20 held, the erase
// removes one and leaves 19, so the result is 20 again.
template <typename T>
std::vector<T> appendCapped(std::vector<T> history, T item) {
    if (history.size() >= ShieldState::kHistoryLength) {
        history.erase(history.begin(), history.end() - (ShieldState::kHistoryLength - 1));
    }
    history.push_back(std::move(item));
    return history;
}

// Merges the lambdas into one visitor for std::visit. An event type without a matching lambda in
// handle fails to compile.
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

}  // namespace

ShieldController::ShieldController(TaskRunner& runner, ShieldMonitor& monitor,
                                   std::function<void()> lockVault,
                                   std::function<double()> sensitivity, QObject* parent)
    : QObject(parent),
      runner_(runner),
      monitor_(monitor),
      lockVault_(std::move(lockVault)),
      sensitivity_(std::move(sensitivity)) {
    qRegisterMetaType<ShieldState>();
}

ShieldController::~ShieldController() = default;

void ShieldController::dispatch(ShieldEvent event) {
    std::weak_ptr<int> alive = alive_;
    runner_.post([this, alive, event = std::move(event)] {
        if (!alive.expired()) handle(event);
    });
}

void ShieldController::startMonitoring(const QString& folder) {
    // Goes through UTF-16, so folder names outside ASCII do not depend on a narrow code page.
    dispatch(shieldevents::StartMonitoring{std::filesystem::path(folder.toStdU16String())});
}

void ShieldController::stopMonitoring() {
    dispatch(shieldevents::StopMonitoring{});
}

void ShieldController::resetAlarm() {
    dispatch(shieldevents::ResetAlarm{});
}

void ShieldController::handle(const ShieldEvent& event) {
    std::visit(Overloaded{
                   [this](const shieldevents::StartMonitoring& e) { onStart(e); },
                   [this](const shieldevents::StopMonitoring&) { onStop(); },
                   [this](const shieldevents::MonitorStatus& e) { onStatus(e); },
                   [this](const shieldevents::FeatureSample& e) { onSample(e); },
                   [this](const shieldevents::ResetAlarm&) { onReset(); },
               },
               event);
}

void ShieldController::cancelSubscriptions() {
    statusSubscription_.cancel();
    featureSubscription_.cancel();
}

void ShieldController::onStart(const shieldevents::StartMonitoring& event) {
    calibration_.clear();
    // Detached before the monitor starts, so the old listeners are gone when start publishes its
    // lines.
    cancelSubscriptions();
    monitor_.start(event.folder);
    // Stream items reach listeners in a later step, so handling them directly is already
    // one event at a time.
    statusSubscription_ = monitor_.statusStream().listen(
        [this](const std::string& line) { handle(shieldevents::MonitorStatus{line}); });
    featureSubscription_ = monitor_.featureStream().listen(
        [this](const SlidingWindowFeatures& f) { handle(shieldevents::FeatureSample{f}); });

    // Built from defaults, not from state_, so the histories, score and alarm of an earlier run
    // are dropped.
    ShieldState next;
    next.monitoring = true;
    next.calibrating = true;
    next.watchedFolder = event.folder;
    next.statusMessage = shieldtexts::kCalibratingStart;
    publish(std::move(next));
}

void ShieldController::onStop() {
    monitor_.stop();
    cancelSubscriptions();
    calibration_.clear();
    ShieldState next;
    next.statusMessage = shieldtexts::kStopped;
    publish(std::move(next));
}

void ShieldController::onStatus(const shieldevents::MonitorStatus& event) {
    ShieldState next = state_;
    next.statusMessage = event.line;
    publish(std::move(next));
}

void ShieldController::onSample(const shieldevents::FeatureSample& event) {
    // Stopping publishes a state with monitoring false, so a sample that still arrives afterwards
    // changes nothing. An alarm leaves monitoring true.
    if (!state_.monitoring) return;
    ShieldState next = state_;
    next.featureHistory = appendCapped(state_.featureHistory, event.features);
    if (state_.calibrating) {
        calibrate(std::move(next), event.features);
        return;
    }
    // Needs a fitted forest: while monitoring is true, calibrating turns false only after fit has
    // succeeded.
    const double score = forest_.score(event.features.vector());
    next.scoreHistory = appendCapped(state_.scoreHistory, score);
    next.anomalyScore = score;
    const double threshold = sensitivity_ ? sensitivity_() : kDefaultSensitivity;
    // The threshold is inclusive: at 0.65, a score of exactly 0.65 raises the alarm. The second
    // test makes the stop and the lock happen once per alarm, not again for each high score while
    // it is up.
    if (score >= threshold && !state_.alarmActive) {
        monitor_.stop();
        if (lockVault_) lockVault_();
        next.alarmActive = true;
        next.statusMessage = shieldtexts::kAlert;
    } else {
        next.statusMessage = shieldtexts::kActive;
    }
    publish(std::move(next));
}

// Takes `next` with the new figures already in its history. Samples 1 to 29 only report progress,
// so the 15th gives "Calibrating: 15/30 samples logged." and 0.5; the 30th fits the forest. The
// vectors stay in calibration_ until the next start or stop.
void ShieldController::calibrate(ShieldState next, const SlidingWindowFeatures& features) {
    calibration_.push_back(features.vector());
    const std::size_t n = calibration_.size();
    if (n < CALIBRATION_SAMPLES) {
        next.statusMessage = std::string(shieldtexts::kCalibratingPrefix) + std::to_string(n) +
                             "/" + std::to_string(CALIBRATION_SAMPLES) +
                             std::string(shieldtexts::kCalibratingSuffix);
        next.calibrationProgress =
            static_cast<double>(n) / static_cast<double>(CALIBRATION_SAMPLES);
        publish(std::move(next));
        return;
    }
    try {
        forest_.fit(calibration_);
        next.calibrating = false;
        next.calibrationProgress = 1.0;
        next.statusMessage = shieldtexts::kCalibrationComplete;
        publish(std::move(next));
    } catch (const std::exception& e) {
        // Calibration stays on: the next sample tries again with one more vector. Only the
        // message changes, as the state held before this sample.
        ShieldState failed = state_;
        failed.statusMessage = std::string(shieldtexts::kCalibrationFailedPrefix) + e.what();
        publish(std::move(failed));
    }
}

void ShieldController::onReset() {
    // The alarm stopped only the monitor. The subscriptions and the fitted forest are still in
    // place, so restarting it is enough, with no new calibration.
    if (state_.watchedFolder) monitor_.start(*state_.watchedFolder);
    ShieldState next = state_;
    next.statusMessage = shieldtexts::kAlarmReset;
    next.alarmActive = false;
    next.anomalyScore = 0;
    publish(std::move(next));
}

void ShieldController::publish(ShieldState next) {
    if (next == state_) return;
    state_ = std::move(next);
    // Emitted after the assignment, so a directly connected slot that calls state() reads the new
    // value.
    emit stateChanged(state_);
}

}  // namespace quillvex
