#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>

namespace quillvex {
class NativeHost;
class PreferencesStore;
}  // namespace quillvex

namespace quillvex::cli {

/// The biometric factors of an unlock, checked through the same flows as the unlock screen's
/// tiles and dialogs; each prints what the screen would show.
class FactorChecks {
public:
  /// `verbose` lets the libraries' own notes (the face model's loading, Windows Hello's
  /// answers) through to standard output.
  FactorChecks(std::shared_ptr<PreferencesStore> preferences,
               std::shared_ptr<NativeHost> nativeHost, std::ostream& out, bool verbose = false);

  /// The platform check, or the "hardware unavailable" road where there is none.
  bool fingerprint();
  /// Enrolls the photo when no face is enrolled, else verifies it.
  bool face(const std::filesystem::path& image);
  /// Enrolls the recording when no voice is enrolled, else verifies it.
  bool voice(const std::filesystem::path& audio);

private:
    std::shared_ptr<PreferencesStore> preferences_;
    std::shared_ptr<NativeHost> nativeHost_;
    std::ostream& out_;
    bool verbose_;
};

}  // namespace quillvex::cli
