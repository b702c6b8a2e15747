/*
 * Assembles the callbacks through which the vault dialogs reach the vault service, the folder
 * checks and the FTP connection test. Most of them pass their arguments straight on and return the
 * answer; switching to a local folder is the one with steps of its own. The callbacks that use the
 * service capture it by reference, so it must outlive the returned object and its copies.
 */
#include "vault/ui/VaultDialogWiring.h"

#include "store/ftp/FtpConnectionTest.h"
#include "vault/VaultFolder.h"
#include "vault/VaultService.h"

namespace quillvex {

VaultDialogActions::Services vaultDialogServices(VaultService& service) {
    VaultDialogActions::Services services;
    services.vaultPath = [&service] { return service.vaultPath(); };
    services.driveLetter = [&service] { return service.driveLetter(); };
    services.folderHoldsVault = [](const std::filesystem::path& folder) {
        return vaultfolder::holdsVault(folder);
    };
    services.openRefusal = [](const std::filesystem::path& folder) {
        return vaultfolder::openRefusal(folder);
    };
    services.switchToLocalFolder = [&service](const std::filesystem::path& folder,
                                              const std::string& driveLetter) {
        // Locking comes first so that lockVault() still runs against the location the vault was
        // opened from. Without a master key this step is skipped and the location alone changes.
        if (service.hasMasterKey()) service.lockVault();
        service.setLocalVaultLocation(folder, driveLetter);
    };
    services.testFtpConnection = [](const FtpSettings& settings) {
        return testFtpConnection(settings);
    };
    services.joinFtpVault = [&service](std::string_view password, const std::string& driveLetter,
                                       const FtpSettings& settings) {
        return service.joinFtpVault(password, driveLetter, settings);
    };
    services.createFtpVault = [&service](std::string_view password, int level,
                                         const std::string& driveLetter,
                                         const FtpSettings& settings) {
        return service.createFtpVault(password, level, driveLetter, settings);
    };
    return services;
}

}  // namespace quillvex
