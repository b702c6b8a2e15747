#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/backend/StorageBackend.h"
#include "store/ftp/FtpFailure.h"
#include "store/ftp/FtpSettings.h"
#include "store/ftp/FtpTranscript.h"

namespace quillvex {

/// Plain FTP through libcurl. Every call is one control connection of its own: connect, log
/// in, "TYPE I" (when asked for), walk the given folders (change into each; make it and change
/// into it when that fails), do the call's work, "QUIT". Data connections are passive
/// ("PASV", never "EPSV") and go to the control host whatever address the reply names.
///
/// Failures with a known cause throw FtpError with the client's fixed texts ("Could not
/// connect to ...", "Wrong Username/password", "Transfer Error.", ...); a transfer that fails
/// otherwise makes download/upload return false. Settings and names holding a carriage return,
/// line feed or NUL are refused before anything is sent: they would smuggle in FTP commands.
///
/// One client serves one thread at a time; separate clients run side by side.
class FtpClient {
  public:
    struct Options {
        std::chrono::seconds timeout{30};  ///< for connecting and for each reply
        bool imageType = true;             ///< send "TYPE I" right after logging in
    };

    /// Throws FtpError when the settings cannot be used (see the class comment).
    FtpClient(const FtpSettings& settings, Options options);

    /// Walks to `folders` and does nothing else.
    void enterFolders(const std::vector<std::string>& folders);
    /// True when the server answers "SIZE name" with 213 and a number, false when it answers
    /// 550 (no such file). Any other answer, or none, throws FtpError: a busy or broken server
    /// must never make an item look absent.
    bool hasFile(const std::vector<std::string>& folders, const std::string& name);
    /// Stores the file's bytes into `target` (written from its current position).
    bool download(const std::vector<std::string>& folders, const std::string& name,
                  std::FILE* target);
    /// As download, but false only when the server answers 550 (no such file) to "RETR name"
    /// (or to the "SIZE name" before it); every other failure throws. Without
    /// `makeMissingFolders`, a last folder that the server answers 550 to changing into is not
    /// made, and counts as holding no such file.
    bool downloadIfPresent(const std::vector<std::string>& folders, const std::string& name,
                           std::FILE* target, bool makeMissingFolders = true);
    /// Sends `source` from its current position to its end and puts it in place of `name`.
    /// The bytes go to a unique partial name (isPartialUploadName) first and are renamed over
    /// `name` once complete, so a broken transfer never leaves a truncated item where a whole
    /// one was. A server that refuses to rename over an existing file gets the old item renamed
    /// aside (asideName) first and deleted only once the new one is in place, so a connection
    /// lost in between leaves the aside copy, never no item. A failed upload deletes its partial
    /// file when the server still answers.
    bool upload(const std::vector<std::string>& folders, const std::string& name,
                std::FILE* source);
    /// The files in `folders` with their modification times in the server's clock, from
    /// "MLSD"; none when the server does not offer it. Other failures throw FtpError.
    std::optional<std::vector<StoredItem>> listFiles(const std::vector<std::string>& folders);
    /// The folders directly inside a folder, from "MLSD".
    struct FolderListing {
        enum Kind { kListed, kAbsent, kNotOffered } kind = kListed;
        std::vector<std::string> names;  ///< when listed
        std::vector<std::string> files;  ///< the files beside them, when listed
    };
    /// Lists the folder `folders` leads to without making it: kAbsent when the server answers
    /// 550 to changing into it, kNotOffered when it refuses MLSD; other failures throw FtpError.
    FolderListing listFolders(const std::vector<std::string>& folders);
    /// Sends "MKD name": true when the folder was made, false when the server refused (it
    /// exists, for one); a failure to ask throws FtpError. Making a folder either succeeds or
    /// finds it there, on every server, which makes it a lock.
    bool makeFolder(const std::vector<std::string>& folders, const std::string& name);
    /// Sends "RMD name"; the server refusing it is not an error.
    void removeFolder(const std::vector<std::string>& folders, const std::string& name);
    /// Sends "DELE name"; the server refusing it (a missing file) is not an error.
    void deleteFile(const std::vector<std::string>& folders, const std::string& name);
    /// As deleteFile for each name in turn, over one connection.
    void deleteFiles(const std::vector<std::string>& folders,
                     const std::vector<std::string>& names);

    /// What the last connection sent and received (the password left out).
    const FtpTranscript& lastTranscript() const { return transcript_; }

    /// The non-empty components of a "/"-separated remote path.
    static std::vector<std::string> splitPath(std::string_view path);
    /// Whether `name` is the partial file of an upload: item name + ".part-" + 16 hexadecimal
    /// digits.
    static bool isPartialUploadName(std::string_view name);
    /// Where upload keeps the previous `name` while it puts the new one in place: a reader
    /// that finds no `name` uses this one.
    static std::string asideName(std::string_view name) { return std::string(name) + ".aside"; }

  private:
    enum class Action { kNone, kSize, kDownload, kUpload, kList };
    struct Request {
        Action action = Action::kNone;
        const std::vector<std::string>* folders = nullptr;
        std::string name;                        ///< empty: the connection ends in the folder
        std::vector<std::string> afterCommands;  ///< raw commands run after the action
        std::FILE* file = nullptr;
        std::string* listing = nullptr;  ///< receives the listing of kList
        bool makeMissingFolders = true;  ///< while walking to `folders`
    };
    struct Outcome {
        int code = 0;  ///< libcurl's result
        bool tcpConnected = false;
        std::string detail;
    };

    Outcome run(const Request& request);
    FtpFailure explain(const Outcome& outcome) const;
    /// Throws the client failure behind `outcome`; returns when it is a plain transfer failure.
    void throwClientFailure(const Outcome& outcome) const;
    [[noreturn]] void throwAnyFailure(const Outcome& outcome) const;
    std::string urlFor(const Request& request) const;

    FtpSettings settings_;
    Options options_;
    FtpTranscript transcript_;
};

}  // namespace quillvex
