/*
 * Runs a blocking hardware scan away from the user-interface thread and turns its result into rows
 * for the view. scan() raises scanning_, and the completion step stores the result, lowers the
 * flag and signals once. rows() is rebuilt from result_ at each call, so the rows need no state of
 * their own.
 */
#include "settings/ui/HardwareScanModel.h"

#include <QVariantMap>

#include "settings/ui/SettingsTexts.h"

namespace quillvex {
namespace {

namespace texts = settingstexts;

// An empty found means not yet known, which differs from false: nullopt gives "checking", true
// "detected" and false "missing".
QVariantMap row(const char* name, const char* icon, std::optional<bool> found) {
    QVariantMap entry;
    entry["name"] = QString::fromUtf8(name);
    entry["icon"] = QString::fromUtf8(icon);
    if (!found) {
        entry["state"] = QStringLiteral("checking");
        entry["status"] = QString::fromUtf8(texts::kChecking);
    } else {
        entry["state"] = *found ? QStringLiteral("detected") : QStringLiteral("missing");
        entry["status"] = QString::fromUtf8(*found ? texts::kDetected : texts::kNotDetected);
    }
    return entry;
}

}  // namespace

HardwareScanModel::HardwareScanModel(Scan scan, std::shared_ptr<StepScheduler> scheduler,
                                     QObject* parent)
    : QObject(parent), scan_(std::move(scan)), steps_(std::move(scheduler)) {}

void HardwareScanModel::scan() {
    // Allows one scan at a time, so results cannot arrive out of order.
    if (scanning_) return;
    scanning_ = true;
    emit changed();
    // The work captures its own copy of the function and not the model, so the background part
    // never touches members.
    steps_.offUiThread([scan = scan_] { return scan(); },
                       [this](Outcome<HardwareScanResult> outcome) {
                           // The scanner never throws; should it, every row reads as absent.
                           result_ = outcome.value.value_or(HardwareScanResult{});
                           scanning_ = false;
                           emit changed();
                       });
}

QString HardwareScanModel::buttonText() const {
    return QString::fromUtf8(scanning_ ? texts::kScanning : texts::kRescan);
}

QVariantList HardwareScanModel::rows() const {
    // Takes a pointer to a member, so one lambda reads whichever device flag a row needs, or
    // nullopt before the first result.
    const auto known = [&](bool HardwareScanResult::*field) -> std::optional<bool> {
        if (!result_) return std::nullopt;
        return (*result_).*field;
    };
    return {row(texts::kFingerprintRow, "fingerprint", known(&HardwareScanResult::fingerprint)),
            row(texts::kCameraRow, "videocam", known(&HardwareScanResult::camera)),
            row(texts::kMicrophoneRow, "mic", known(&HardwareScanResult::microphone))};
}

}  // namespace quillvex
