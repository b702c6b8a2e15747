/*
 * Holds the wording of the biometric dialogs and the fingerprint tile as compile-time character
 * arrays, which the face dialog and the shared dialog model turn into QString with fromUtf8. Whole
 * sentences are used as they stand, while names ending in Prefix or Suffix are fragments to be
 * joined around a number or an error reason. Spaces, brackets and line breaks at the edges of a
 * fragment are therefore part of the finished message. Some texts also repeat match thresholds as
 * plain characters, which do not follow the constants used in the code.
 */
#pragma once

// Every text the biometric dialogs and the fingerprint tile show, in one place so views and
// tests share them.
namespace quillvex::biometricTexts {

inline constexpr char kCancel[] = "CANCEL";
inline constexpr char kSelectingImage[] = "Selecting image file...";
inline constexpr char kSelectingAudio[] = "Selecting audio file...";
// Goes in the status line while the error line carries the prefix and the reason.
inline constexpr char kErrorOccurred[] = "Error occurred.";
// Status after a mismatch; the measured number goes in the error line.
inline constexpr char kTryAgain[] = "Verification failed. Try again.";

// Face dialog
inline constexpr char kFaceEnrollTitle[] = "ENROLL FACE BIOMETRIC";
inline constexpr char kFaceVerifyTitle[] = "FACE VERIFICATION (OFFLINE)";
inline constexpr char kFaceEnrollButton[] = "ENROLL PHOTO";
inline constexpr char kFaceVerifyButton[] = "SELECT PHOTO";
inline constexpr char kFaceEnrollOpening[] =
    "No face enrolled. Please select a face image to register.";
inline constexpr char kFaceVerifyOpening[] = "Please select your face image to verify.";
inline constexpr char kFaceEnrollPickCancelled[] = "Select face image to register.";
inline constexpr char kFaceVerifyPickCancelled[] = "Select face image to verify.";
inline constexpr char kFaceProcessing[] = "Processing image & extracting face embedding...";
inline constexpr char kFaceEnrolled[] = "Face Enrollment Successful!";
// Shown when verification finds no text stored under the face key.
inline constexpr char kFaceCorrupted[] = "Registered face data corrupted. Please re-enroll.";
// The face dialog adds the distance with four decimals and a closing bracket, as in "Face
// Verified! (Distance: 0.4213)".
inline constexpr char kFaceVerifiedPrefix[] = "Face Verified! (Distance: ";
inline constexpr char kFaceMismatchPrefix[] = "Face verification failed.\nDistance: ";
// Follows the distance directly, so the leading space matters. The 0.60 is fixed text and must be
// edited by hand if the face threshold changes.
inline constexpr char kFaceMismatchSuffix[] =
    " (Threshold is < 0.60).\nEnsure you upload the same image.";
inline constexpr char kFaceErrorPrefix[] = "Error processing image: ";
inline constexpr char kHelloRequesting[] = "Requesting Windows Hello authentication...";
inline constexpr char kHelloEnrolled[] = "Windows Hello Enrollment Successful!";
inline constexpr char kHelloVerified[] = "Windows Hello Face Verified!";
inline constexpr char kHelloFailedError[] = "Windows Hello verification failed or was cancelled.";
inline constexpr char kHelloFailedStatus[] = "Verification failed.";
// Qt's name-filter form: a label, then the patterns in brackets, separated by spaces.
inline constexpr char kImageFilter[] =
    "Images (*.jpg *.jpeg *.png *.bmp *.gif *.tga *.psd *.pnm *.ppm *.pgm)";

// Voice dialog
inline constexpr char kVoiceEnrollTitle[] = "ENROLL VOICE SIGNATURE";
inline constexpr char kVoiceVerifyTitle[] = "VOICE VERIFICATION (OFFLINE)";
inline constexpr char kVoiceEnrollButton[] = "ENROLL AUDIO";
inline constexpr char kVoiceVerifyButton[] = "SELECT WAV/MP3";
inline constexpr char kVoiceEnrollOpening[] =
    "No voice enrolled. Please select a WAV/MP3 file to register.";
inline constexpr char kVoiceVerifyOpening[] = "Please select your voice WAV/MP3 file to verify.";
inline constexpr char kVoiceEnrollPickCancelled[] = "Select voice WAV/MP3 to register.";
inline constexpr char kVoiceVerifyPickCancelled[] = "Select voice WAV/MP3 to verify.";
inline constexpr char kVoiceProcessing[] = "Processing audio & extracting Conformer embedding...";
inline constexpr char kVoiceEnrolled[] = "Voice Enrollment Successful!";
inline constexpr char kVoiceCorrupted[] = "Registered voice data corrupted. Please re-enroll.";
inline constexpr char kVoiceVerifiedPrefix[] = "Voice Signature Verified! (Similarity: ";
inline constexpr char kVoiceMismatchPrefix[] = "Voice verification failed.\nSimilarity: ";
// Repeats VOICE_SIMILARITY_THRESHOLD (0.8) by hand; the >= fits voiceMatches(), where a similarity
// exactly on the threshold passes.
inline constexpr char kVoiceMismatchSuffix[] =
    " (Threshold is >= 0.80).\nEnsure you upload the same signature file.";
inline constexpr char kVoiceErrorPrefix[] = "Error processing audio: ";
inline constexpr char kAudioFilter[] = "Audio (*.wav *.mp3 *.m4a)";

// Fingerprint tile
inline constexpr char kFingerprintValidated[] = "Fingerprint factor validated!";
inline constexpr char kFingerprintSimulated[] =
    "Biometric hardware unavailable. Simulating share verification...";

}  // namespace quillvex::biometricTexts
