/*
 * Gives a mount a private cache folder and uses a lock on a file inside it to tell a folder in use
 * from a leftover. Construction secures the root, clears an unclaimed leftover, then creates and
 * claims a fresh folder; destruction and the sweep delete through the same helper. The open
 * descriptor carries the claim, so it has to stay open while the folder is used.
 */
#include "platform/linux/FuseCacheFolder.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace quillvex {
namespace {

constexpr const char* kClaimFile = ".claim";
constexpr const char* kFolderPrefix = "vfs-";

// A folder that holds plain file contents must belong to this user and admit no one else.
void makePrivateFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    struct stat info {};
    // lstat does not follow a symbolic link, so a link in the folder's place fails the directory
    // test. A failed creation also surfaces here, as a missing folder.
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        chmod(folder.c_str(), S_IRWXU) != 0) {
        throw std::runtime_error("The cache folder \"" + folder.string() +
                                 "\" cannot be made private to this user");
    }
}

// The claim's descriptor, locked; -1 when another process holds it.
int tryClaim(const std::filesystem::path& folder) {
    // Close-on-exec keeps a started program from inheriting the descriptor, which would hold the
    // lock after this process ended.
    const int fd = open((folder / kClaimFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                        S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void removeClaimed(const std::filesystem::path& folder, int claim) noexcept {
    std::error_code ignored;
    // Deleting comes before closing, so the lock is held while the contents go.
    std::filesystem::remove_all(folder, ignored);
    if (claim >= 0) {
        close(claim);
    }
}

}  // namespace

FuseCacheFolder::FuseCacheFolder(const std::filesystem::path& root, const std::string& name)
    : folder_(root / (kFolderPrefix + name)) {
    makePrivateFolder(root);
    std::error_code ignored;
    if (std::filesystem::exists(folder_, ignored)) {
        const int earlier = tryClaim(folder_);
        if (earlier < 0) {
            throw std::runtime_error("The cache folder \"" + folder_.string() +
                                     "\" is in use by another running mount");
        }
        // Plain content of whichever vault a crashed run had mounted: it must not linger,
        // nor be uploaded into the vault mounted now.
        removeClaimed(folder_, earlier);
    }
    makePrivateFolder(folder_);
    claim_ = tryClaim(folder_);
    if (claim_ < 0) {
        throw std::runtime_error("The cache folder \"" + folder_.string() + "\" cannot be claimed");
    }
}

FuseCacheFolder::~FuseCacheFolder() {
    removeClaimed(folder_, claim_);
}

void FuseCacheFolder::sweepAbandoned(const std::filesystem::path& root) noexcept {
    std::error_code error;
    for (std::filesystem::directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
        // Matches a leading prefix only: "vfs-Q" qualifies, "old-vfs-Q" does not.
        if (it->path().filename().string().rfind(kFolderPrefix, 0) != 0 ||
            !it->is_directory(error)) {
            continue;
        }
        // A folder still in use yields -1 here and is left alone.
        const int claim = tryClaim(it->path());
        if (claim >= 0) {
            removeClaimed(it->path(), claim);
        }
    }
}

}  // namespace quillvex

#endif  // _WIN32
