/*
 * Tries the connection, login and folder walk of a real session, then drops the client; any
 * standard exception on the way becomes false.
 */
#include "store/ftp/FtpConnectionTest.h"

#include <exception>

#include "store/ftp/FtpClient.h"

namespace quillvex {

bool testFtpConnection(const FtpSettings& settings, std::chrono::seconds timeout) {
    try {
        // No "TYPE I": nothing is transferred.
        FtpClient client(settings, FtpClient::Options{timeout, false});
        client.enterFolders(FtpClient::splitPath(settings.remotePath));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace quillvex
