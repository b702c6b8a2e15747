#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <filesystem>
#include <functional>
#include <optional>

#include "shield/ShieldState.h"

namespace quillvex {

class ShieldController;

/// The shield panel beside the unlocked vault: the phase badge, the folder to watch, start
/// and stop, calibration progress, the anomaly score with its track, and the newest activity
/// figures. Drawn from the `ShieldState`; the chosen folder is the panel's own and goes with
/// it.
class ShieldPanelModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString phase READ phase NOTIFY stateChanged)
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY stateChanged)
    Q_PROPERTY(QString badgeTone READ badgeTone NOTIFY stateChanged)
    Q_PROPERTY(bool hasChosenFolder READ hasChosenFolder NOTIFY chosenFolderChanged)
    Q_PROPERTY(QString chosenFolderText READ chosenFolderText NOTIFY chosenFolderChanged)
    Q_PROPERTY(bool canStart READ canStart NOTIFY chosenFolderChanged)
    Q_PROPERTY(QString watchedFolder READ watchedFolder NOTIFY stateChanged)
    Q_PROPERTY(double calibrationProgress READ calibrationProgress NOTIFY stateChanged)
    Q_PROPERTY(QString calibrationPercent READ calibrationPercent NOTIFY stateChanged)
    Q_PROPERTY(QString scoreText READ scoreText NOTIFY stateChanged)
    Q_PROPERTY(QString scoreBand READ scoreBand NOTIFY stateChanged)
    Q_PROPERTY(QVariantList bars READ bars NOTIFY stateChanged)
    Q_PROPERTY(bool showsFigures READ showsFigures NOTIFY stateChanged)
    Q_PROPERTY(QVariantList figures READ figures NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

  public:
    struct Services {
        std::function<void(const std::filesystem::path&)> startMonitoring;
        std::function<void()> stopMonitoring;
    };

    explicit ShieldPanelModel(Services services, QObject* parent = nullptr);

    /// Redraws from every state the controller publishes, starting with the current one.
    void follow(ShieldController& shield);
    void applyState(const ShieldState& state);

    /// The folder picker gave a folder; a picker that was cancelled does not call this.
    Q_INVOKABLE void chooseFolder(const QUrl& folder);
    /// "START MONITORING": watches the chosen folder; nothing without one.
    Q_INVOKABLE void start();
    /// "STOP".
    Q_INVOKABLE void stop();

    /// "inactive", "calibrating" or "active".
    QString phase() const;
    QString badgeText() const;
    /// "neutral" (grey), "warning" (orange) or "success" (green).
    QString badgeTone() const;

    bool hasChosenFolder() const { return chosenFolder_.has_value(); }
    QString chosenFolderText() const;
    bool canStart() const { return hasChosenFolder(); }

    QString watchedFolder() const;
    double calibrationProgress() const { return state_.calibrationProgress; }
    QString calibrationPercent() const;
    QString scoreText() const;
    QString scoreBand() const;
    /// The 15 bars of the track, each {"height", "band"}.
    QVariantList bars() const;
    bool showsFigures() const { return !state_.featureHistory.empty(); }
    /// The four figures of the newest record, each {"label", "value"}.
    QVariantList figures() const;

    QVariantMap texts() const;

  signals:
    void stateChanged();
    void chosenFolderChanged();

  private:
    enum class Phase { Inactive, Calibrating, Active };
    Phase currentPhase() const;

    Services services_;
    ShieldState state_;
    std::optional<std::filesystem::path> chosenFolder_;
};

}  // namespace quillvex
