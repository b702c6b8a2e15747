/*
 * Carries out FTP operations, each as one libcurl transfer on a connection of its own. A public
 * method describes its work in a Request, run() configures libcurl from it and records the
 * commands and replies in transcript_, and the method then decides from libcurl's code together
 * with those replies, since the code alone often cannot tell a missing file from a broken server.
 * run() clears transcript_ first, so a method must finish reading it, and explaining a failure
 * from it, before it calls run() again. Commands such as renames and deletes travel as raw text in
 * afterCommands; a leading "*" tells libcurl to carry on when the server refuses that command.
 */
#include "store/ftp/FtpClient.h"

#include <curl/curl.h>

#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>

#include "crypto/CryptoEngine.h"
#include "store/ftp/FtpError.h"
#include "store/ftp/FtpFailure.h"

namespace quillvex {
namespace {

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using CurlUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// Owns a libcurl string list. libcurl keeps only the pointer it is given, so the list must live
// until curl_easy_perform has returned.
class CurlList {
  public:
    CurlList() = default;
    CurlList(const CurlList&) = delete;
    CurlList& operator=(const CurlList&) = delete;
    ~CurlList() { curl_slist_free_all(head_); }

    void append(const std::string& line) {
        // On failure curl_slist_append returns null and leaves the old list intact, so head_ is
        // replaced only after the check and the destructor still frees what was built.
        curl_slist* grown = curl_slist_append(head_, line.c_str());
        if (grown == nullptr) throw FtpError("Out of memory while preparing FTP commands");
        head_ = grown;
    }
    curl_slist* get() const { return head_; }

  private:
    curl_slist* head_ = nullptr;
};

// Called by every constructor before other libcurl work; call_once makes clients created at the
// same time on several threads wait for the one initialisation.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool holdsLineBreakOrNul(std::string_view text) {
    // The explicit length 3 keeps the NUL in the set; built from the literal alone, the view would
    // end before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The message names the kind of value but never quotes it, so a refused password does not end up
// in an error text.
void refuseInjection(std::string_view what, std::string_view text) {
    if (holdsLineBreakOrNul(text)) {
        throw FtpError("The FTP " + std::string(what) +
                       " must not contain line breaks or NUL characters");
    }
}

// Every byte except unreserved letters is escaped, so a name reaches the server exactly as
// given: libcurl neither splits it at "/" nor folds "." and ".." away.
std::string escapeComponent(std::string_view component) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Read as unsigned, so a byte of a UTF-8 name such as 0xC3 gives the index 12 below and not a
    // negative one.
    for (unsigned char c : component) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // "/" is 0x2F and becomes "%2F"; ".." becomes "%2E%2E", because "." is not among the
            // characters let through above.
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The port is held separately, so a colon in the host can only mean an IPv6 address: "::1" becomes
// "[::1]", while "[::1]" and plain names stay as they are.
std::string hostForUrl(const std::string& host) {
    const bool ipv6Literal = host.find(':') != std::string::npos && !host.starts_with('[');
    return ipv6Literal ? "[" + host + "]" : host;
}

// Gives two digits for each byte, so 8 bytes make 16 characters.
std::string randomHex(std::size_t byteCount) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (auto b : CryptoEngine().randomBytes(byteCount)) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// Empty text is not a number, so a 213 reply without a size does not pass for one in hasFile.
bool isDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// libcurl's debug callback. The data is not NUL-terminated, hence the explicit size; file contents
// and libcurl's own remarks are other types and are not recorded. libcurl requires 0 as the
// result.
int recordExchange(CURL*, curl_infotype type, char* data, std::size_t size, void* transcript) {
    auto& record = *static_cast<FtpTranscript*>(transcript);
    if (type == CURLINFO_HEADER_OUT) record.recordCommand(std::string_view(data, size));
    if (type == CURLINFO_HEADER_IN) record.recordReply(std::string_view(data, size));
    return 0;
}

// libcurl passes a size of 1, so the item count is also the byte count; a short count, as on a
// full disk, makes libcurl fail the transfer.
std::size_t writeToFile(char* data, std::size_t size, std::size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file));
}

std::size_t readFromFile(char* data, std::size_t size, std::size_t count, void* file) {
    auto* stream = static_cast<std::FILE*>(file);
    const std::size_t read = std::fread(data, size, count, stream);
    // fread returns 0 both at the end and on an error. Without the ferror check a failed read
    // would look like the end of the file, and upload would put a truncated item in place.
    return read == 0 && std::ferror(stream) ? CURL_READFUNC_ABORT : read;
}

// The byte count must be reported as consumed, or libcurl would end the transfer with a write
// error.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

std::size_t appendToText(char* data, std::size_t size, std::size_t count, void* text) {
    static_cast<std::string*>(text)->append(data, size * count);
    return size * count;
}

// upload builds partial names from this marker and kPartRandomBytes, and isPartialUploadName
// recognises them by the same two; after a change to either, partial files already on a server are
// no longer recognised.
constexpr std::string_view kPartMarker = ".part-";
// The one answer that means "there is no such file"; 450 and the like only say "not now".
constexpr int kNoSuchFile = 550;
constexpr std::size_t kPartRandomBytes = 8;

// Upper case is refused because randomHex writes lower case. Empty text passes, so the caller
// checks the length first.
bool isLowerHex(std::string_view text) {
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f')) return false;
    }
    return true;
}

/// A "modify" fact of MLSD: YYYYMMDDHHMMSS in UTC, maybe followed by a fraction.
std::optional<std::chrono::system_clock::time_point> parseModifyFact(std::string_view text) {
    // Only the first 14 characters count: "20240229134501.5" gives 29 February 2024, 13:45:01, and
    // the fraction is dropped.
    if (text.size() < 14 || !isDigits(text.substr(0, 14))) return std::nullopt;
    const auto field = [&](std::size_t at, std::size_t length) {
        int value = 0;
        std::from_chars(text.data() + at, text.data() + at + length, value);
        return value;
    };
    using namespace std::chrono;
    const year_month_day date{year(field(0, 4)), month(static_cast<unsigned>(field(4, 2))),
                              day(static_cast<unsigned>(field(6, 2)))};
    // Refuses dates that do not exist, such as 30 February, which sys_days would otherwise turn
    // into a day in March.
    if (!date.ok()) return std::nullopt;
    return sys_days(date) + hours(field(8, 2)) + minutes(field(10, 2)) + seconds(field(12, 2));
}

/// One line of an MLSD listing: "fact=value;...; name".
struct ListedItem {
    // Points into the listing text, so an item must not outlive the string that was parsed.
    std::string_view name;
    std::string type;  ///< lower case: "file", "dir", "cdir", ...
    std::optional<std::chrono::system_clock::time_point> modified;
};

// Takes "Type=file;Modify=20240131120000; a b.txt" apart at the first space: the facts stand
// before it and the rest is the name, which may hold spaces itself. Lines without a space or
// without a name are skipped.
std::vector<ListedItem> parseMachineListing(std::string_view listing) {
    std::vector<ListedItem> items;
    while (!listing.empty()) {
        const auto end = listing.find('\n');
        std::string_view line = listing.substr(0, end);
        // The line is cut off before it is examined, so each "continue" below still moves on; a
        // last line without a line feed uses up the rest.
        listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto space = line.find(' ');
        if (space == std::string_view::npos) continue;
        std::string_view facts = line.substr(0, space);
        ListedItem item{line.substr(space + 1), {}, std::nullopt};
        while (!facts.empty()) {
            const auto semicolon = facts.find(';');
            const std::string_view fact = facts.substr(0, semicolon);
            facts.remove_prefix(semicolon == std::string_view::npos ? facts.size() : semicolon + 1);
            const auto equals = fact.find('=');
            if (equals == std::string_view::npos) continue;
            std::string key(fact.substr(0, equals));
            // Fact names are case-insensitive in MLSD, so "Modify" and "modify" must both match.
            for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const std::string_view value = fact.substr(equals + 1);
            if (key == "type") {
                // Setting bit 0x20 turns an ASCII capital into its small letter, so "Dir" reads
                // "dir".
                for (char c : value) item.type += static_cast<char>(c | 0x20);
            }
            if (key == "modify") item.modified = parseModifyFact(value);
        }
        if (!item.name.empty()) items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

FtpClient::FtpClient(const FtpSettings& settings, Options options)
    : settings_(settings), options_(options) {
    initialiseCurlOnce();
    refuseInjection("host", settings_.host);
    refuseInjection("user name", settings_.username);
    refuseInjection("password", settings_.password.view());
    refuseInjection("remote path", settings_.remotePath);
    if (settings_.host.empty()) throw FtpError("No FTP host is set");
    if (settings_.port < 1 || settings_.port > 65535) {
        throw FtpError("Invalid FTP port: " + std::to_string(settings_.port));
    }
    CurlUrl url(curl_url(), &curl_url_cleanup);
    // Lets libcurl parse the host now, so a malformed one fails at construction and not at the
    // first operation.
    if (!url || curl_url_set(url.get(), CURLUPART_HOST, hostForUrl(settings_.host).c_str(), 0) !=
                    CURLUE_OK) {
        throw FtpError("Invalid FTP host: " + settings_.host);
    }
}

// "/a//b/" gives "a" and "b"; "" and "/" give no components, which means the folder the login
// starts in. "." and ".." are kept as ordinary names.
std::vector<std::string> FtpClient::splitPath(std::string_view path) {
    std::vector<std::string> components;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const auto component = path.substr(0, slash);
        if (!component.empty()) components.emplace_back(component);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return components;
}

void FtpClient::enterFolders(const std::vector<std::string>& folders) {
    const Outcome outcome = run({Action::kNone, &folders, {}, {}, nullptr});
    if (outcome.code != CURLE_OK) throwAnyFailure(outcome);
}

// Judges by the reply to SIZE and not by libcurl's code, since a 550 makes the transfer fail and
// yet is a valid answer here.
bool FtpClient::hasFile(const std::vector<std::string>& folders, const std::string& name) {
    const Outcome outcome = run({Action::kSize, &folders, name, {}, nullptr});
    const auto* size = transcript_.find("SIZE " + name);
    // SIZE was never sent, so the connection, the login or the walk to the folder failed before
    // the question could be asked.
    if (size == nullptr) throwAnyFailure(outcome);
    if (size->replyCode == 213 && isDigits(size->replyText)) return true;
    if (size->replyCode == kNoSuchFile) return false;
    throw FtpError("The FTP server answered \"" + std::to_string(size->replyCode) + " " +
                   size->replyText + "\" when asked whether " + name + " exists");
}

bool FtpClient::downloadIfPresent(const std::vector<std::string>& folders, const std::string& name,
                                  std::FILE* target, bool makeMissingFolders) {
    Request request{Action::kDownload, &folders, name, {}, target};
    request.makeMissingFolders = makeMissingFolders;
    const Outcome outcome = run(request);
    if (outcome.code == CURLE_OK) return true;
    // Covers only the last folder. For folders "a" and "b", a 550 to "CWD a" means "CWD b" was
    // never sent, so this does not match and the failure is thrown below.
    if (!makeMissingFolders && !folders.empty()) {
        const auto* enter = transcript_.find("CWD " + folders.back());
        if (enter != nullptr && enter->replyCode == kNoSuchFile &&
            transcript_.find("SIZE " + name) == nullptr &&
            transcript_.find("RETR " + name) == nullptr) {
            return false;
        }
    }
    // libcurl asks "SIZE" first and stops there when that answers 550.
    const auto* retrieve = transcript_.find("RETR " + name);
    const auto* size = transcript_.find("SIZE " + name);
    const bool sizeAnswered = size != nullptr && size->replyCode == 213;
    if (size != nullptr && size->replyCode == kNoSuchFile) return false;
    // A 213 to SIZE proves that the file exists, so a 550 to RETR after it means the file cannot
    // be read; that must throw and not count as absent.
    if (retrieve != nullptr && retrieve->replyCode == kNoSuchFile && !sizeAnswered) return false;
    throwAnyFailure(outcome);
}

// Does not tell a missing file from another failed transfer: both give false unless the failure is
// one that throwClientFailure throws. downloadIfPresent makes that distinction.
bool FtpClient::download(const std::vector<std::string>& folders, const std::string& name,
                         std::FILE* target) {
    const Outcome outcome = run({Action::kDownload, &folders, name, {}, target});
    if (outcome.code == CURLE_OK) return true;
    throwClientFailure(outcome);
    return false;
}

bool FtpClient::upload(const std::vector<std::string>& folders, const std::string& name,
                       std::FILE* source) {
    refuseInjection("item name", name);
    // The random part keeps two uploads of the same item from writing into one partial file.
    const std::string partName = name + std::string(kPartMarker) + randomHex(kPartRandomBytes);
    Outcome outcome =
        run({Action::kUpload, &folders, partName, {"RNFR " + partName, "*RNTO " + name}, source});
    if (outcome.code != CURLE_OK) {
        // Copied because the clean-up run clears transcript_.
        const FtpTranscript failed = transcript_;
        try {
            // The partial file is useless now; a server that has gone keeps it until the next
            // clean-up of stale partial files.
            run({Action::kNone, &folders, {}, {"*DELE " + partName}, nullptr});
        } catch (const std::exception&) {
        }
        transcript_ = failed;  // the failure is explained from the upload's own exchanges
        throwClientFailure(outcome);
        return false;
    }
    const auto* rename = transcript_.find("RNTO " + name);
    // Any 2xx reply, such as 250, confirms the rename.
    if (rename != nullptr && rename->replyCode / 100 == 2) return true;
    // Some servers refuse to rename over an existing file. The new bytes are complete on the
    // server under the partial name; the old item moves aside (the SIZE first proves it is
    // there, so the aside copy of an earlier interrupted replace is only deleted while a newer
    // item exists) and goes only once the new one has its name.
    const std::string aside = asideName(name);
    // For "a.txt" the old item becomes "a.txt.aside" and the partial file then becomes "a.txt".
    // Commands without "*" stop the sequence when refused: if "a.txt" is missing, SIZE ends it
    // before the aside copy is deleted, and if the new file cannot take its name, the final delete
    // is not reached.
    outcome = run({Action::kNone,
                   &folders,
                   {},
                   {"SIZE " + name, "*DELE " + aside, "RNFR " + name, "RNTO " + aside,
                    "RNFR " + partName, "RNTO " + name, "*DELE " + aside},
                   nullptr});
    if (outcome.code == CURLE_OK) return true;
    throwClientFailure(outcome);
    return false;
}

std::optional<std::vector<StoredItem>> FtpClient::listFiles(
    const std::vector<std::string>& folders) {
    std::string listing;
    Request request{Action::kList, &folders, {}, {}, nullptr};
    request.listing = &listing;
    const Outcome outcome = run(request);
    if (outcome.code != CURLE_OK) {
        const auto* mlsd = transcript_.findLastVerb("MLSD");
        // A 5xx as the first reply means the command itself was refused. After a preliminary reply
        // such as 150 the listing had begun, so a 5xx is then a broken transfer and throws.
        if (mlsd != nullptr && mlsd->replyCode >= 500 && mlsd->replyCode < 600 &&
            !mlsd->preliminaryReply) {
            return std::nullopt;  // the server does not list in a form with times
        }
        throwAnyFailure(outcome);
    }
    std::vector<StoredItem> files;
    for (const ListedItem& item : parseMachineListing(listing)) {
        // An item without a time cannot be judged old, so it is left out.
        if (item.type == "file" && item.modified)
            files.push_back({std::string(item.name), *item.modified});
    }
    return files;
}

FtpClient::FolderListing FtpClient::listFolders(const std::vector<std::string>& folders) {
    std::string listing;
    Request request{Action::kList, &folders, {}, {}, nullptr};
    request.listing = &listing;
    // Looking must not make the folder: a missing one is the answer.
    request.makeMissingFolders = false;
    const Outcome outcome = run(request);
    FolderListing result;
    if (outcome.code != CURLE_OK) {
        // With no folders to walk there is no CWD, so the starting folder is never reported as
        // absent.
        const auto* enter = folders.empty() ? nullptr : transcript_.find("CWD " + folders.back());
        const auto* mlsd = transcript_.findLastVerb("MLSD");
        // A missing parent does not count as absent: the CWD into the last folder is then never
        // sent, enter is null and the failure is thrown.
        if (enter != nullptr && enter->replyCode == kNoSuchFile && mlsd == nullptr) {
            result.kind = FolderListing::kAbsent;
        } else if (mlsd != nullptr && mlsd->replyCode >= 500 && mlsd->replyCode < 600 &&
                   !mlsd->preliminaryReply) {
            result.kind = FolderListing::kNotOffered;
        } else {
            throwAnyFailure(outcome);
        }
        return result;
    }
    for (const ListedItem& item : parseMachineListing(listing)) {
        // The entries for the folder itself and its parent have the types "cdir" and "pdir" and so
        // drop out. Files are listed here even without a time, unlike in listFiles.
        if (item.type == "dir") result.names.emplace_back(item.name);
        if (item.type == "file") result.files.emplace_back(item.name);
    }
    return result;
}

bool FtpClient::isPartialUploadName(std::string_view name) {
    constexpr std::size_t kDigits = 2 * kPartRandomBytes;
    // The marker takes 6 characters and the digits 16, so a name needs at least 23 for some item
    // name to stand in front.
    if (name.size() <= kPartMarker.size() + kDigits) return false;
    // "a.txt.part-0123456789abcdef" has 27 characters, so the marker must start at 27 - 16 - 6 =
    // 5.
    const std::size_t marker = name.size() - kDigits - kPartMarker.size();
    return name.substr(marker, kPartMarker.size()) == kPartMarker &&
           isLowerHex(name.substr(marker + kPartMarker.size()));
}

bool FtpClient::makeFolder(const std::vector<std::string>& folders, const std::string& name) {
    // run() checks the folders and request.name but not the raw commands, so a name placed in a
    // command must be checked here.
    refuseInjection("item name", name);
    // No "*" here: a refusal has to show as a failure, because callers using the folder as a lock
    // depend on the difference.
    const Outcome outcome = run({Action::kNone, &folders, {}, {"MKD " + name}, nullptr});
    if (outcome.code == CURLE_OK) return true;
    const auto* make = transcript_.find("MKD " + name);
    if (make != nullptr && make->replyCode >= 400 && make->replyCode < 600) return false;
    throwAnyFailure(outcome);
}

void FtpClient::removeFolder(const std::vector<std::string>& folders, const std::string& name) {
    refuseInjection("item name", name);
    // The "*" hides a refused RMD, so an error code below means that connecting, logging in or
    // reaching the folder failed.
    const Outcome outcome = run({Action::kNone, &folders, {}, {"*RMD " + name}, nullptr});
    if (outcome.code != CURLE_OK) throwAnyFailure(outcome);
}

void FtpClient::deleteFile(const std::vector<std::string>& folders, const std::string& name) {
    deleteFiles(folders, {name});
}

// Every name is checked before connecting, so one bad name stops the whole batch with nothing
// deleted. A refused delete does not keep the later ones from being sent.
void FtpClient::deleteFiles(const std::vector<std::string>& folders,
                            const std::vector<std::string>& names) {
    std::vector<std::string> commands;
    for (const auto& name : names) {
        refuseInjection("item name", name);
        commands.push_back("*DELE " + name);
    }
    const Outcome outcome = run({Action::kNone, &folders, {}, std::move(commands), nullptr});
    if (outcome.code != CURLE_OK) throwAnyFailure(outcome);
}

// Folders "a b" and "c" with the name "x.txt" give the path "/a%20b/c/x%2Etxt". With an empty name
// the path ends in "/", which makes libcurl treat it as a folder. The login is left out and handed
// over as options in run().
std::string FtpClient::urlFor(const Request& request) const {
    std::string path = "/";
    for (const auto& folder : *request.folders) path += escapeComponent(folder) + "/";
    path += escapeComponent(request.name);
    CurlUrl url(curl_url(), &curl_url_cleanup);
    char* text = nullptr;
    if (!url || curl_url_set(url.get(), CURLUPART_SCHEME, "ftp", 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_HOST, hostForUrl(settings_.host).c_str(), 0) !=
            CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_PORT, std::to_string(settings_.port).c_str(), 0) !=
            CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK ||
        curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) {
        throw FtpError("Could not form the FTP address for " + settings_.host);
    }
    // The text belongs to libcurl, so it is copied and then released with curl_free.
    std::string result(text);
    curl_free(text);
    return result;
}

// Shared by all operations. It throws only when a request cannot be prepared; a failed transfer
// comes back in the Outcome for the caller to judge.
FtpClient::Outcome FtpClient::run(const Request& request) {
    for (const auto& folder : *request.folders) refuseInjection("folder name", folder);
    refuseInjection("item name", request.name);
    transcript_.clear();

    CurlHandle curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) throw FtpError("Could not start the FTP client");
    CURL* handle = curl.get();
    const std::string url = urlFor(request);
    // libcurl writes into this buffer during the transfer and may leave it untouched, so it starts
    // empty and the test below can tell.
    char errorText[CURL_ERROR_SIZE] = {};
    CurlList before;
    CurlList after;
    if (options_.imageType) before.append("*TYPE I");  // "*": any reply will do
    for (const auto& command : request.afterCommands) after.append(command);

    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(handle, CURLOPT_USERNAME, settings_.username.c_str());
    {
        // libcurl keeps its own copy; ours is wiped as soon as it has been handed over.
        SecureBytes password(settings_.password.size() + 1);
        std::copy(settings_.password.begin(), settings_.password.end(), password.begin());
        curl_easy_setopt(handle, CURLOPT_PASSWORD, reinterpret_cast<const char*>(password.data()));
    }
    curl_easy_setopt(handle, CURLOPT_FTP_USE_EPSV, 0L);
    // A server behind address translation may name an internal address in its PASV reply, one the
    // client cannot reach.
    curl_easy_setopt(handle, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    // Sends one CWD for each folder. The checks for "CWD " + folders.back() in the transcript
    // depend on this; a single CWD with the joined path would never match them.
    curl_easy_setopt(handle, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_MULTICWD));
    // "Retry": when making a folder fails because a parallel operation just made it, the
    // second change into it still succeeds.
    curl_easy_setopt(handle, CURLOPT_FTP_CREATE_MISSING_DIRS,
                     static_cast<long>(request.makeMissingFolders ? CURLFTP_CREATE_DIR_RETRY
                                                                  : CURLFTP_CREATE_DIR_NONE));
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
    const long seconds = static_cast<long>(options_.timeout.count());
    // These limits cover connecting, replies and stalls but not the whole transfer, so a large
    // file may take longer as long as bytes keep moving.
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, seconds);
    curl_easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, seconds);
    // A data connection that stalls counts as a reply that does not come.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, seconds);
    // Keeps libcurl from using signals for timeouts, which would disturb other threads of the
    // process.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    // libcurl calls the debug function only in verbose mode; without this the transcript would
    // stay empty and hasFile, for one, could not get an answer.
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, &recordExchange);
    curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &transcript_);
    curl_easy_setopt(handle, CURLOPT_QUOTE, before.get());
    // libcurl sends these only after the action succeeded, so the rename in upload never touches a
    // partial file whose transfer failed.
    curl_easy_setopt(handle, CURLOPT_POSTQUOTE, after.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &discard);

    switch (request.action) {
        case Action::kNone:
        case Action::kSize:
            // No data is transferred. With a name in the address libcurl asks for its SIZE;
            // without one it only walks the folders, so the two actions differ just by
            // request.name.
            curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
            break;
        case Action::kDownload:
            curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &writeToFile);
            curl_easy_setopt(handle, CURLOPT_WRITEDATA, request.file);
            break;
        case Action::kList:
            // The address ends in "/", so this is the listing command in place of "LIST".
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "MLSD");
            curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &appendToText);
            curl_easy_setopt(handle, CURLOPT_WRITEDATA, request.listing);
            break;
        case Action::kUpload:
            // No size is announced, so the upload runs until readFromFile returns 0.
            curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(handle, CURLOPT_READFUNCTION, &readFromFile);
            curl_easy_setopt(handle, CURLOPT_READDATA, request.file);
            break;
    }

    Outcome outcome;
    outcome.code = curl_easy_perform(handle);
    curl_off_t connectMicros = 0;
    curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connectMicros);
    // A recorded exchange also proves a connection, in case the measured connect time is 0.
    outcome.tcpConnected = connectMicros > 0 || !transcript_.exchanges().empty();
    outcome.detail =
        errorText[0] != '\0' ? errorText : curl_easy_strerror(static_cast<CURLcode>(outcome.code));
    return outcome;
}

// Reads transcript_ as it stands now, so it must hold the exchanges of the run that gave this
// outcome; upload restores its copy for that reason.
FtpFailure FtpClient::explain(const Outcome& outcome) const {
    return FtpFailure::explain({static_cast<CURLcode>(outcome.code), &transcript_, settings_.host,
                                settings_.port, settings_.username, outcome.tcpConnected,
                                outcome.detail});
}

void FtpClient::throwClientFailure(const Outcome& outcome) const {
    const FtpFailure failure = explain(outcome);
    if (failure.kind == FtpFailure::Kind::kClient) throw FtpError(failure.text);
}

void FtpClient::throwAnyFailure(const Outcome& outcome) const {
    throw FtpError(explain(outcome).text);
}

}  // namespace quillvex
