/*
 * Follows the hardware scan's rows and button from the first display through a scan and a rescan.
 * scan() only queues the work on the manual scheduler, so the state in between can be checked
 * before finishWork() runs the probe and hands its result to the model. The fixture's answer
 * decides what the next probe finds, and scans counts how often it ran.
 */
#include <gtest/gtest.h>

#include <QVariantMap>

#include "settings/ui/HardwareScanModel.h"
#include "shell/ui/ShellFakes.h"

namespace quillvex {
namespace {

/// The rows as "name: status" lines, what a user reads.
QStringList shown(const HardwareScanModel& model) {
    QStringList lines;
    for (const auto& row : model.rows()) {
        const QVariantMap entry = row.toMap();
        lines << entry["name"].toString() + ": " + entry["status"].toString();
    }
    return lines;
}

class HardwareScanModelTest : public ::testing::Test {
  protected:
    std::shared_ptr<shelltest::ManualScheduler> scheduler =
        std::make_shared<shelltest::ManualScheduler>();
    // The values stand in row order, fingerprint reader, camera, microphone, so {true, false,
    // true} reads Detected, Not Detected, Detected.
    HardwareScanResult answer{true, false, true};
    int scans = 0;
    // Declared last because it is built with scheduler and its callback reads answer and scans.
    HardwareScanModel model{[this] {
                                ++scans;
                                return answer;
                            },
                            scheduler};
};

TEST_F(HardwareScanModelTest, RowsReadCheckingUntilTheFirstScanEndsThenDetectedOrNot) {
    EXPECT_EQ(shown(model),
              (QStringList{"Fingerprint Reader: Checking...", "Webcam / Camera: Checking...",
                           "Microphone (Mic): Checking..."}));
    model.scan();
    EXPECT_TRUE(model.scanning());
    EXPECT_EQ(model.buttonText(), "SCANNING...");
    EXPECT_EQ(shown(model)[0], "Fingerprint Reader: Checking...");

    scheduler->finishWork();
    EXPECT_FALSE(model.scanning());
    EXPECT_EQ(model.buttonText(), "RE-RUN SCAN");
    EXPECT_EQ(shown(model),
              (QStringList{"Fingerprint Reader: Detected", "Webcam / Camera: Not Detected",
                           "Microphone (Mic): Detected"}));
    EXPECT_EQ(model.rows()[1].toMap()["state"], "missing");
    EXPECT_EQ(model.rows()[2].toMap()["state"], "detected");
}

TEST_F(HardwareScanModelTest, ARescanKeepsThePreviousRowsUntilItsOwnResultsArriveAllAtOnce) {
    model.scan();
    scheduler->finishWork();
    // Each value is flipped, so a row left over from the first scan would show in the final
    // comparison.
    answer = {false, true, false};

    model.scan();
    EXPECT_EQ(model.buttonText(), "SCANNING...");
    EXPECT_EQ(shown(model)[1], "Webcam / Camera: Not Detected");
    // The button is disabled while scanning; a second press starts nothing.
    model.scan();
    EXPECT_EQ(scheduler->pendingWork(), 1u);

    scheduler->finishWork();
    // One run for each finished scan; the ignored press added none.
    EXPECT_EQ(scans, 2);
    EXPECT_EQ(shown(model),
              (QStringList{"Fingerprint Reader: Not Detected", "Webcam / Camera: Detected",
                           "Microphone (Mic): Not Detected"}));
}

}  // namespace
}  // namespace quillvex
