#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "biometrics/ui/GuardedSteps.h"
#include "platform/HardwareScanner.h"

namespace quillvex {

/// The hardware diagnostics section: a scan when the settings screen opens and on request,
/// and three rows (fingerprint reader, camera, microphone) that read "Checking..." until the
/// first scan of this screen ends. A new scan keeps the previous rows until its own results
/// arrive, all three at once; only the button shows that it runs. Destroyed with the screen,
/// so a scan that ends later changes nothing.
class HardwareScanModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

  public:
    /// A blocking scan, run off the user-interface thread.
    using Scan = std::function<HardwareScanResult()>;

    HardwareScanModel(Scan scan, std::shared_ptr<StepScheduler> scheduler,
                      QObject* parent = nullptr);

    /// "RE-RUN SCAN"; ignored while a scan runs (the button is disabled then).
    Q_INVOKABLE void scan();

    bool scanning() const { return scanning_; }
    QString buttonText() const;
    /// Per row: "name", "icon" (the device symbol), "state" ("checking", "detected",
    /// "missing"), "status" (the text).
    QVariantList rows() const;

  signals:
    void changed();

  private:
    Scan scan_;
    GuardedSteps steps_;
    bool scanning_ = false;
    std::optional<HardwareScanResult> result_;
};

}  // namespace quillvex
