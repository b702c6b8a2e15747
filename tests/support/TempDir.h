#pragma once

#include <filesystem>
#include <random>
#include <string>

#ifdef __linux__
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace quillvex {

/// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("quillvex-test-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        releaseLockedFolders();
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
  // A drive's mount point is left immutable where the process may set that (as root).
  void releaseLockedFolders() const {
#ifdef __linux__
      std::error_code error;
      for (std::filesystem::recursive_directory_iterator it(path_, error), end; !error && it != end;
           it.increment(error)) {
          if (!it->is_directory(error) || it->is_symlink(error)) continue;
          const int fd = open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
          if (fd < 0) continue;
          int flags = 0;
          if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
              flags &= ~FS_IMMUTABLE_FL;
              (void)ioctl(fd, FS_IOC_SETFLAGS, &flags);
          }
          close(fd);
      }
#endif
  }

  std::filesystem::path path_;
};

}  // namespace quillvex
