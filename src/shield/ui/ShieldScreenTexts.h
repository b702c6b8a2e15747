/*
 * Holds the wording as inline constexpr pointers to literals, so sources that include it share one
 * definition and nothing depends on initialisation order. The view models hand the fixed texts to
 * the views as maps in constant properties, while badge, folder and result texts are picked at run
 * time.
 */
#pragma once

namespace quillvex::shieldscreentexts {

// Texts of the shield panel and the alarm screen, shared by their view models, views and
// tests.

// Shield panel.
inline constexpr const char* kPanelTitle = "RANSOMWARE PROTECTOR";
// The badge shows one of these three by phase. ShieldPanelModel::phase returns its own lower-case
// names, so rewording a badge does not affect code that compares phases.
inline constexpr const char* kBadgeInactive = "INACTIVE";
inline constexpr const char* kBadgeCalibrating = "CALIBRATING";
inline constexpr const char* kBadgeActive = "ACTIVE";
inline constexpr const char* kSelectFolderHint = "Select folder to scan for rapid file changes.";
// Takes the place of the path while no folder is chosen; hasChosenFolder tells the two cases
// apart, not this text.
inline constexpr const char* kNoDirectory = "No directory selected";
inline constexpr const char* kStartMonitoring = "START MONITORING";
inline constexpr const char* kWatchedFolder = "WATCHED FOLDER:";
inline constexpr const char* kStop = "STOP";
inline constexpr const char* kCalibratingDetector = "CALIBRATING DETECTOR...";
inline constexpr const char* kAnomaly = "ANOMALY";
inline constexpr const char* kAnomalyTrack = "REAL-TIME ANOMALY TRACK";
// Labels of the four activity figures; the "%" after Entropy and the "K" after Avg Size belong to
// the values and are added in shieldreadout::figures.
inline constexpr const char* kWrites = "Writes";
inline constexpr const char* kDeletes = "Deletes";
inline constexpr const char* kEntropy = "Entropy";
inline constexpr const char* kAvgSize = "Avg Size";

// Alarm screen.
inline constexpr const char* kAlarmTitle = "RANSOMWARE ATTACK ALARM ACTIVE";
inline constexpr const char* kAlarmSummary = "Anomalous file activity detected. Vault locked.";
inline constexpr const char* kDetectionDetails = "DETECTION DETAILS:";
// Adjacent literals are joined as they stand, so the space before a closing quote is what keeps
// the words apart.
inline constexpr const char* kDetectionExplanation =
    "Unusual frequency of file modifications, additions, or renames occurred inside the watched "
    "directory:";
inline constexpr const char* kActionsTaken =
    "Actions Taken: Cryptographic keys wiped from RAM, decryption cache invalidated, local "
    "database locked.";
inline constexpr const char* kPasswordPrompt = "PROVIDE MASTER PASSWORD TO OVERRIDE & DE-ESCALATE";
inline constexpr const char* kPasswordHint = "Enter vault password";
inline constexpr const char* kResetButton = "RESET ALARM & RE-AUTHENTICATE";
// Shown without sending any unlock request.
inline constexpr const char* kEmptyPassword = "Please enter your password to de-escalate";
// Goes to errorText on the alarm screen, whereas kAlarmCleared is passed to the showSuccess
// service.
inline constexpr const char* kWrongPassword = "Invalid password. Unable to clear alarm.";
inline constexpr const char* kAlarmCleared = "Security alarm cleared. Vault unlocked.";

}  // namespace quillvex::shieldscreentexts
