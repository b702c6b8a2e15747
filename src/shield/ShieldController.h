#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "shield/IsolationForest.h"
#include "shield/ShieldEvent.h"
#include "shield/ShieldMonitor.h"
#include "shield/ShieldState.h"
#include "shield/StreamSubscription.h"
#include "shield/TaskRunner.h"

namespace quillvex {

/// Turns the user's commands and the monitor's output into the `ShieldState`: calibrates the
/// anomaly model on the first 30 samples after a start, scores every later sample against
/// the sensitivity threshold, and on an anomalous one stops the monitor, locks the vault and
/// raises the alarm.
///
/// Events are handled one at a time on the runner's thread, each to completion; states are
/// published there too, and a state equal to the current one is not published.
class ShieldController : public QObject {
    Q_OBJECT
  public:
    static constexpr std::size_t CALIBRATION_SAMPLES = 30;
    static constexpr double kDefaultSensitivity = 0.65;

    /// `lockVault` sends LockVault to the vault controller. `sensitivity` gives the score
    /// threshold (the `monitor_sensitivity` preference); it is asked for every scored sample.
    ShieldController(TaskRunner& runner, ShieldMonitor& monitor, std::function<void()> lockVault,
                     std::function<double()> sensitivity, QObject* parent = nullptr);
    ~ShieldController() override;

    /// The current state; read it on the runner's thread.
    const ShieldState& state() const { return state_; }
    const IsolationForest& model() const { return forest_; }

    /// Queues `event`; callable from any thread.
    void dispatch(ShieldEvent event);

    Q_INVOKABLE void startMonitoring(const QString& folder);
    Q_INVOKABLE void stopMonitoring();
    Q_INVOKABLE void resetAlarm();

  signals:
    void stateChanged(const quillvex::ShieldState& state);

  private:
    void handle(const ShieldEvent& event);
    void onStart(const shieldevents::StartMonitoring& event);
    void onStop();
    void onStatus(const shieldevents::MonitorStatus& event);
    void onSample(const shieldevents::FeatureSample& event);
    void onReset();
    void calibrate(ShieldState next, const SlidingWindowFeatures& features);
    void publish(ShieldState next);
    void cancelSubscriptions();

    TaskRunner& runner_;
    ShieldMonitor& monitor_;
    std::function<void()> lockVault_;
    std::function<double()> sensitivity_;
    ShieldState state_;
    std::vector<FeatureVector> calibration_;
    IsolationForest forest_;
    StreamSubscription statusSubscription_;
    StreamSubscription featureSubscription_;
    // Queued events hold a weak reference, so none runs after the controller is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace quillvex
