#include "cli/CliServices.h"

#include "platform/DriveMounter.h"
#ifndef _WIN32
#include "platform/linux/FuseDriveMounter.h"
#endif
#include "mount/DavMountServer.h"
#include "mount/VaultBackendFactory.h"
#include "store/ftp/FtpStorageBackend.h"
#include "vault/ProfileSeenIndex.h"

namespace quillvex::cli {
namespace {

/// Serving without a drive: the driver counts as present and mounting does nothing, so the
/// vault is reachable only through its WebDAV address.
class NoDriveMounter : public DriveMounter {
public:
    bool isWinFspInstalled() override { return true; }
    std::filesystem::path ensureRclone() override { return {}; }
    void mount(const DriveLetter&, const DriveServer&, const std::filesystem::path&) override {}
    void unmount(const DriveLetter&) noexcept override {}
};

}  // namespace

CliServices::CliServices(const std::filesystem::path& configDirectory, bool serveOnly, bool verbose)
    : preferences_(PreferencesStore::open(configDirectory)),
      nativeHost_(makeNativeHost()),
      verbose_(verbose) {
    store_.setSeenIndexMemory(std::make_shared<ProfileSeenIndex>(preferences_));
    store_.setWriterName(DeviceTrustRecord::machineName());
    DavServerOptions options;
    // A line per request, with the file's name, is for someone looking into a problem.
    if (!verbose) options.activityLog = nullptr;
    server_ = std::make_unique<VaultDavServer>(store_, *nativeHost_, crypto_, std::move(options));
    if (serveOnly) {
        // A mounting run clears what runs that died left in the drive cache; this one must too.
        sweepAbandonedDriveCaches();
        drives_ = std::make_shared<NoDriveMounter>();
    } else {
        drives_ = makeDriveMounter(makeProcessRunner());
    }
    mounter_ = std::make_shared<VaultMounter>(preferences_, std::make_shared<DavMountServer>(*server_), drives_,
                                              nativeHost_, &VaultBackendFactory::fromProfile);
    service_ = std::make_unique<VaultService>(*preferences_, crypto_, *mounter_, [](const FtpSettings& ftp) {
        return std::make_unique<FtpStorageBackend>(ftp);
    });
    controller_ = std::make_unique<VaultController>(*service_, *preferences_);
}

std::optional<std::filesystem::path> CliServices::mountLocation() {
    if (std::dynamic_pointer_cast<NoDriveMounter>(drives_)) return std::nullopt;
    const auto drive = DriveLetter::parse(preferences_->driveLetter());
#ifdef _WIN32
    return std::filesystem::path(drive.text());
#else
    if (auto fuse = std::dynamic_pointer_cast<FuseDriveMounter>(drives_)) return fuse->mountPointFor(drive);
    return std::nullopt;
#endif
}

CliServices::~CliServices() {
    controller_.reset();
}

}  // namespace quillvex::cli
