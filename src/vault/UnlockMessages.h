#pragma once

#include <string>
#include <vector>

namespace quillvex::unlockmessages {

/// What an unlock attempt is refused with before the key is derived; the desktop screen and
/// the command line say the same.
inline constexpr char kPasswordMissing[] = "Please enter your vault password";

/// The names of the biometric factors in the "Missing factors" message.
inline constexpr char kFingerprint[] = "Fingerprint";
inline constexpr char kFace[] = "Face";
inline constexpr char kVoice[] = "Voice";

/// "Missing factors: Face, Voice. All 4 configured factors required."
std::string missingFactors(const std::vector<std::string>& names, int level);

}  // namespace quillvex::unlockmessages
