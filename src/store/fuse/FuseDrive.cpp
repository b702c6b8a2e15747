// Connects libfuse to a FuseOperations object and runs the life of the mount. The static callbacks
// turn libfuse's C arguments into calls on that object, which they find through the context's
// private data. FuseDrive::mount sets up the session and starts a thread that serves requests
// until the session ends. FuseDrive::unmount ends the session, waits for that thread and only then
// destroys the session, since the thread works on it to the last.
#define FUSE_USE_VERSION 314
#include "store/fuse/FuseDrive.h"

#include <fuse3/fuse.h>
#include <fuse3/fuse_lowlevel.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "store/fuse/FuseOperations.h"

namespace quillvex {
namespace {

// Works only inside a callback, where libfuse has a context for the calling thread. The pointer is
// the one given to fuse_new and returned again by init.
FuseOperations& operations() {
    return *static_cast<FuseOperations*>(fuse_get_context()->private_data);
}

// libfuse passes no file info when the caller names a file by path alone; the empty result then
// leaves the path as the only way to find it.
std::optional<std::uint64_t> handleOf(const fuse_file_info* info) {
    return info != nullptr ? std::optional<std::uint64_t>(info->fh) : std::nullopt;
}

void* init(fuse_conn_info* connection, fuse_config* config) {
    // Reads of one handle in order, one at a time: a sequential reader then reads its blob
    // as one stream instead of opening it again for reads that overtook each other.
    connection->want &= ~FUSE_CAP_ASYNC_READ;
    // open(O_TRUNC) arrives as one open, not as a cut stored before the new content.
    if ((connection->capable & FUSE_CAP_ATOMIC_O_TRUNC) != 0) {
        connection->want |= FUSE_CAP_ATOMIC_O_TRUNC;
    }
    // Removing an open file removes it; no ".fuse_hidden" names in the vault.
    config->hard_remove = 1;
    // Paths even for open files (readdir has no handle of its own); an unlinked file's is null.
    config->nullpath_ok = 0;
    config->use_ino = 0;
    // libfuse takes this result as the new private data, so returning null here would break
    // operations() in the callbacks that follow.
    return fuse_get_context()->private_data;
}

// The path is null for a file removed while open. The empty string then stands in for it, and the
// handle identifies the file.
int getattr(const char* path, struct stat* out, fuse_file_info* info) {
    return operations().getattr(path != nullptr ? path : "", *out, handleOf(info));
}

int readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
    if (path == nullptr) return -ENOENT;
    std::vector<FuseOperations::DirectoryEntry> entries;
    if (const int result = operations().readdir(path, entries); result != 0) return result;
    // Offset 0 hands over the whole listing in one call; libfuse buffers it and serves the
    // portions itself, so the off_t argument is not needed.
    fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    for (const auto& entry : entries) {
        fill(buffer, entry.name.c_str(), &entry.attributes, 0, static_cast<fuse_fill_dir_flags>(0));
    }
    return 0;
}

// The number stored in info->fh comes back with each later call on this open file, which is how
// read, write, flush, fsync and release do without the path.
int open(const char* path, fuse_file_info* info) {
    std::uint64_t handle = 0;
    const int result = operations().open(path, info->flags, handle);
    info->fh = handle;
    return result;
}

int create(const char* path, mode_t, fuse_file_info* info) {
    std::uint64_t handle = 0;
    const int result = operations().create(path, info->flags, handle);
    info->fh = handle;
    return result;
}

// libfuse takes the result as a count of bytes, or as a negated errno when it is below zero.
int read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* info) {
    return static_cast<int>(operations().read(info->fh,
                                              {reinterpret_cast<std::uint8_t*>(buffer), size},
                                              static_cast<std::uint64_t>(offset)));
}

int write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* info) {
    return static_cast<int>(
        operations().write(info->fh, {reinterpret_cast<const std::uint8_t*>(buffer), size},
                           static_cast<std::uint64_t>(offset)));
}

// Called at each close of a descriptor, so a duplicated descriptor can bring several flushes for
// one handle; release comes once, after the last.
int flush(const char*, fuse_file_info* info) {
    return operations().flush(info->fh);
}

int fsync(const char*, int, fuse_file_info* info) {
    return operations().fsync(info->fh);
}

int release(const char*, fuse_file_info* info) {
    return operations().release(info->fh);
}

int truncate(const char* path, off_t size, fuse_file_info* info) {
    // Checked before the cast, which would turn -1 into 18446744073709551615.
    if (size < 0) return -EINVAL;
    return operations().truncate(path != nullptr ? path : "", static_cast<std::uint64_t>(size),
                                 handleOf(info));
}

int rename(const char* from, const char* to, unsigned int flags) {
    return operations().rename(from, to, flags);
}

int unlink(const char* path) {
    return operations().unlink(path);
}

int mkdir(const char* path, mode_t) {
    return operations().mkdir(path);
}

int rmdir(const char* path) {
    return operations().rmdir(path);
}

int utimens(const char* path, const timespec*, fuse_file_info*) {
    return path != nullptr ? operations().utimens(path) : 0;
}

int chmod(const char* path, mode_t, fuse_file_info*) {
    return path != nullptr ? operations().chmod(path) : 0;
}

// Unlike in chmod, the requested values are passed on, and a null path still reaches the
// operations, as "/".
int chown(const char* path, uid_t uid, gid_t gid, fuse_file_info*) {
    return operations().chown(path != nullptr ? path : "/", uid, gid);
}

int statfs(const char*, struct statvfs* out) {
    return operations().statfs(*out);
}

// What the store cannot hold.
int link(const char*, const char*) {
    return -EPERM;
}
int symlink(const char*, const char*) {
    return -EPERM;
}
int mknod(const char*, mode_t, dev_t) {
    return -EPERM;
}
int setxattr(const char*, const char*, const char*, size_t, int) {
    return -ENOTSUP;
}
int getxattr(const char*, const char*, char*, size_t) {
    return -ENOTSUP;
}
// An empty list is a success, so a program that copies attributes finds none to copy instead of an
// error.
int listxattr(const char*, char*, size_t) {
    return 0;
}
int removexattr(const char*, const char*) {
    return -ENOTSUP;
}

fuse_operations makeOperations() {
    // Zeroed first: a callback left null is one libfuse handles by its own default.
    fuse_operations ops{};
    ops.init = init;
    ops.getattr = getattr;
    ops.readdir = readdir;
    ops.open = open;
    ops.create = create;
    ops.read = read;
    ops.write = write;
    ops.flush = flush;
    ops.fsync = fsync;
    ops.release = release;
    ops.truncate = truncate;
    ops.rename = rename;
    ops.unlink = unlink;
    ops.mkdir = mkdir;
    ops.rmdir = rmdir;
    ops.utimens = utimens;
    ops.chmod = chmod;
    ops.chown = chown;
    ops.statfs = statfs;
    ops.link = link;
    ops.symlink = symlink;
    ops.mknod = mknod;
    ops.setxattr = setxattr;
    ops.getxattr = getxattr;
    ops.listxattr = listxattr;
    ops.removexattr = removexattr;
    return ops;
}

}  // namespace

FuseDrive::FuseDrive(FuseOperations& operations) : operations_(operations) {}

// The serving thread must be joined before its std::thread member is destroyed, or the program
// would terminate.
FuseDrive::~FuseDrive() {
    unmount();
}

void FuseDrive::mount(const std::filesystem::path& mountPoint, LostHandler lost) {
    if (mounted_) throw FuseMountError("The drive is mounted already");
    static const fuse_operations kOperations = makeOperations();
    std::vector<std::string> words{"quillvex", "-o",
                                   "default_permissions,fsname=quillvex,subtype=quillvex"};
    // The pointers lead into the strings of words, which therefore has to stay unchanged until
    // fuse_new has parsed them.
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
    fuse_ = fuse_new(&args, &kOperations, sizeof(kOperations), &operations_);
    fuse_opt_free_args(&args);
    if (fuse_ == nullptr) throw FuseMountError("The drive's file system could not be set up");
    if (fuse_mount(fuse_, mountPoint.c_str()) != 0) {
        fuse_destroy(fuse_);
        // Back to null, so that unmount has nothing to do and mount can be tried again.
        fuse_ = nullptr;
        throw FuseMountError("The drive could not be mounted at " + mountPoint.string());
    }
    mountPoint_ = mountPoint;
    lost_ = std::move(lost);
    // The flags are set before the thread starts, because serve clears serving_ and reads
    // unmounting_; set afterwards, they could overwrite the news that the loop has already ended.
    unmounting_ = false;
    serving_ = true;
    mounted_ = true;
    loop_ = std::thread([this] { serve(); });
}

void FuseDrive::serve() {
    fuse_loop_config* config = fuse_loop_cfg_create();
    fuse_loop_cfg_set_clone_fd(config, 0);
    // Up to 16 threads call the operations side by side.
    fuse_loop_cfg_set_max_threads(config, 16);
    fuse_loop_mt(fuse_, config);
    fuse_loop_cfg_destroy(config);
    serving_ = false;
    // Reached without unmount when the mount was ended from outside. The handler gets a thread of
    // its own because it may call unmount, which joins this one; a thread cannot join itself.
    if (!unmounting_ && lost_) std::thread(lost_).detach();
}

bool FuseDrive::forceUnmount() const {
    // A forced unmount aborts the kernel's connection: files left open fail from then on.
    // libfuse leaves an aborted connection's mount in place: it is detached here.
    if (::umount2(mountPoint_.c_str(), MNT_FORCE) == 0) return true;
    return ::umount2(mountPoint_.c_str(), MNT_DETACH) == 0;
}

void FuseDrive::unmount(std::chrono::milliseconds grace) {
    // A second caller waits here and then finds fuse_ null, so the session is torn down once.
    std::lock_guard lock(unmountMutex_);
    if (fuse_ == nullptr) return;
    // Set before the loop is told to stop, or serve would report a wanted unmount as a lost drive.
    unmounting_ = true;
    if (serving_) {
        // This only marks the session as ended; threads waiting for a request wake when the mount
        // goes away.
        fuse_session_exit(fuse_get_session(fuse_));
        // Unmounted here while nothing is open; open files keep it busy until `grace` has
        // passed, then the connection is cut. Without the right to unmount (not root), libfuse
        // detaches the mount through fusermount3 instead.
        const auto deadline = std::chrono::steady_clock::now() + grace;
        bool gone = ::umount2(mountPoint_.c_str(), 0) == 0;
        // Only a busy mount is tried again: with a grace of 60 ms, at about 0, 20, 40 and 60 ms.
        // Another error, such as EPERM, leaves the loop at once.
        while (!gone && errno == EBUSY && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            gone = ::umount2(mountPoint_.c_str(), 0) == 0;
        }
        if (!gone && errno == EBUSY) forceUnmount();
    }
    // Also needed when the loop ended by itself: the session and the finished thread still have to
    // be cleared away. Unmounting comes before the join, as it can be what ends the loop.
    fuse_unmount(fuse_);
    if (loop_.joinable()) loop_.join();
    fuse_destroy(fuse_);
    fuse_ = nullptr;
    mounted_ = false;
}

}  // namespace quillvex
