#pragma once

#include <filesystem>
#include <string>

namespace quillvex {

/// A native library loaded at run time (dlopen / LoadLibrary) so the application starts and
/// works without it when it is not shipped.
///
/// The library stays mapped for the rest of the process even after this object goes: runtimes
/// such as TensorFlow Lite leave worker threads and thread-local data behind, and unmapping
/// their code under them crashes at thread exit.
class SharedLibrary {
  public:
    /// Throws std::runtime_error with the loader's reason when the file is absent or unusable.
    explicit SharedLibrary(const std::filesystem::path& file);

    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    /// The address of the exported function `name`; throws when the library lacks it.
    void* symbol(const std::string& name) const;

    const std::filesystem::path& file() const { return file_; }

  private:
    std::filesystem::path file_;
    void* handle_ = nullptr;
};

}  // namespace quillvex
