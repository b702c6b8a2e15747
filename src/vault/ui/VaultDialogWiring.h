#pragma once

#include "vault/ui/VaultDialogActions.h"

namespace quillvex {

class VaultService;

/// The blocking members of the vault dialogs' services over the application's vault service
/// (which lives as long as the process) and the FTP connection test. The members that reach
/// the window (events, notices, the phrases dialog) are left for the caller to fill in.
VaultDialogActions::Services vaultDialogServices(VaultService& service);

}  // namespace quillvex
