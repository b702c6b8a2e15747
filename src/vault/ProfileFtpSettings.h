#pragma once

#include "profile/PreferencesStore.h"
#include "store/ftp/FtpSettings.h"

namespace quillvex {

/// The FTP directory that an FTP profile names, from its five FTP keys. Throws when the stored
/// port is not a port number.
FtpSettings profileFtpSettings(const PreferencesStore& preferences);

}  // namespace quillvex
