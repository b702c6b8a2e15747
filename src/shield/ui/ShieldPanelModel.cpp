/*
 * Keeps a copy of the latest shield state and works out the phase, score and figures from it on
 * demand, so no derived value can go stale. follow feeds applyState, which replaces the copy and
 * emits stateChanged to make the views read again. start and stop only call the services; the
 * phase moves when a new state arrives, not when a button is pressed. The chosen folder is
 * separate from that state and has its own signal.
 */
#include "shield/ui/ShieldPanelModel.h"

#include "shield/ShieldController.h"
#include "shield/ui/ShieldReadout.h"
#include "shield/ui/ShieldScreenTexts.h"
#include "ui/QtText.h"

namespace quillvex {

ShieldPanelModel::ShieldPanelModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

void ShieldPanelModel::follow(ShieldController& shield) {
    // Passing this as the context object ends the connection when the model is destroyed, so the
    // lambda cannot run on a dead pointer.
    connect(&shield, &ShieldController::stateChanged, this,
            [this](const ShieldState& state) { applyState(state); });
    // The signal only brings later changes; without this call the panel would show a default state
    // until the next one.
    applyState(shield.state());
}

void ShieldPanelModel::applyState(const ShieldState& state) {
    state_ = state;
    emit stateChanged();
}

void ShieldPanelModel::chooseFolder(const QUrl& folder) {
    // A URL that is not a local file is ignored: the earlier choice stays and no signal goes out.
    if (!folder.isLocalFile()) return;
    const QString path = folder.toLocalFile();
    if (path.isEmpty()) return;
    chosenFolder_ = std::filesystem::path(path.toStdString());
    emit chosenFolderChanged();
}

void ShieldPanelModel::start() {
    // The choice is kept after starting, so a stop followed by a start watches the same folder
    // again.
    if (chosenFolder_) services_.startMonitoring(*chosenFolder_);
}

void ShieldPanelModel::stop() {
    services_.stopMonitoring();
}

ShieldPanelModel::Phase ShieldPanelModel::currentPhase() const {
    // Monitoring is tested first, so a calibrating flag counts only while monitoring is on.
    if (!state_.monitoring) return Phase::Inactive;
    return state_.calibrating ? Phase::Calibrating : Phase::Active;
}

QString ShieldPanelModel::phase() const {
    // Without a default label the compiler can warn when a new phase is not handled here; Inactive
    // leaves the switch for the final return.
    switch (currentPhase()) {
        case Phase::Calibrating:
            return QStringLiteral("calibrating");
        case Phase::Active:
            return QStringLiteral("active");
        case Phase::Inactive:
            break;
    }
    return QStringLiteral("inactive");
}

QString ShieldPanelModel::badgeText() const {
    namespace t = shieldscreentexts;
    switch (currentPhase()) {
        case Phase::Calibrating:
            return qs(t::kBadgeCalibrating);
        case Phase::Active:
            return qs(t::kBadgeActive);
        case Phase::Inactive:
            break;
    }
    return qs(t::kBadgeInactive);
}

// Built on currentPhase like phase and badgeText, so the three agree for a given state.
QString ShieldPanelModel::badgeTone() const {
    switch (currentPhase()) {
        case Phase::Calibrating:
            return QStringLiteral("warning");
        case Phase::Active:
            return QStringLiteral("success");
        case Phase::Inactive:
            break;
    }
    return QStringLiteral("neutral");
}

QString ShieldPanelModel::chosenFolderText() const {
    return chosenFolder_ ? qs(chosenFolder_->string()) : qs(shieldscreentexts::kNoDirectory);
}

QString ShieldPanelModel::watchedFolder() const {
    return state_.watchedFolder ? qs(state_.watchedFolder->string()) : QString();
}

QString ShieldPanelModel::calibrationPercent() const {
    // The percentage is cut, not rounded: a progress of 0.239 gives "23%".
    return qs(shieldreadout::calibrationPercent(state_.calibrationProgress));
}

QString ShieldPanelModel::scoreText() const {
    return qs(shieldreadout::scoreText(state_.anomalyScore));
}

QString ShieldPanelModel::scoreBand() const {
    return qs(scoreBandName(scoreBandOf(state_.anomalyScore)));
}

QVariantList ShieldPanelModel::bars() const {
    QVariantList bars;
    // A history shorter than the track is filled up with zero scores, which are green bars of
    // height 2. A score of 0.4 gives height 25 × 0.4 + 2 = 12 in yellow.
    for (const auto& bar : shieldreadout::scoreBars(state_.scoreHistory))
        bars << QVariantMap{{"height", bar.height}, {"band", qs(scoreBandName(bar.band))}};
    return bars;
}

QVariantList ShieldPanelModel::figures() const {
    QVariantList figures;
    // Calling back() on an empty history is undefined; an empty list goes with showsFigures being
    // false.
    if (state_.featureHistory.empty()) return figures;
    for (const auto& figure : shieldreadout::figures(state_.featureHistory.back()))
        figures << QVariantMap{{"label", qs(figure.label)}, {"value", qs(figure.value)}};
    return figures;
}

QVariantMap ShieldPanelModel::texts() const {
    namespace t = shieldscreentexts;
    return {{"title", qs(t::kPanelTitle)},
            {"selectFolderHint", qs(t::kSelectFolderHint)},
            {"startMonitoring", qs(t::kStartMonitoring)},
            {"watchedFolder", qs(t::kWatchedFolder)},
            {"stop", qs(t::kStop)},
            {"calibratingDetector", qs(t::kCalibratingDetector)},
            {"anomaly", qs(t::kAnomaly)},
            {"anomalyTrack", qs(t::kAnomalyTrack)}};
}

}  // namespace quillvex
