/*
 * Performs each FTP operation as one or more libcurl transfers, each on its own connection, and
 * judges them by curl's result code and a transcript of commands and replies. The public
 * operations describe their work in a Request; run() forms the address, sets the options, performs
 * the transfer and returns an Outcome. transcript_ belongs to the client and is cleared by each
 * run, so it must be read before the next one, and operations on one client must not overlap. When
 * a transfer fails, upload() and download() throw if explain() calls it kClient and otherwise
 * return false.
 */
#include "store/FtpClient.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>

#include "store/FtpError.h"
#include "store/FtpFailure.h"
#include "vault/crypto/CryptoEngine.h"

namespace quillvex {
namespace {

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using CurlUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// Owns a libcurl string list. Copying is disabled because two owners would free the same list.
class CurlList {
  public:
    CurlList() = default;
    CurlList(const CurlList&) = delete;
    CurlList& operator=(const CurlList&) = delete;
    ~CurlList() { curl_slist_free_all(head_); }

    void append(const std::string& line) {
        curl_slist* grown = curl_slist_append(head_, line.c_str());
        if (grown == nullptr) throw FtpError("Out of memory while preparing FTP commands");
        head_ = grown;
    }
    curl_slist* get() const { return head_; }

  private:
    curl_slist* head_ = nullptr;
};

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool holdsLineBreakOrNul(std::string_view text) {
    // The explicit length of 3 keeps the NUL in the search set; from a bare literal the view would
    // stop in front of it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// FTP commands end at a line break, so a name holding one would be sent as two commands. The
// message names the field but does not repeat its text, which may be the password.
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
    // The unsigned type matters: isalnum is undefined for most negative values, and the shifts
    // below index kHex. A dot is escaped too, so "a.b/c" becomes "a%2Eb%2Fc".
    for (unsigned char c : component) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string hostForUrl(const std::string& host) {
    // A colon without a leading bracket marks a bare IPv6 address, which a URL needs in brackets.
    const bool ipv6Literal = host.find(':') != std::string::npos && !host.starts_with('[');
    return ipv6Literal ? "[" + host + "]" : host;
}

std::string randomHex(std::size_t byteCount) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (auto b : CryptoEngine().randomBytes(byteCount)) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

bool isDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

int recordExchange(CURL*, curl_infotype type, char* data, std::size_t size, void* transcript) {
    auto& record = *static_cast<FtpTranscript*>(transcript);
    // Only the control lines of the two directions are kept; file data and libcurl's own messages
    // also come through this callback and are dropped.
    if (type == CURLINFO_HEADER_OUT) record.recordCommand(std::string_view(data, size));
    if (type == CURLINFO_HEADER_IN) record.recordReply(std::string_view(data, size));
    return 0;
}

std::size_t writeToFile(char* data, std::size_t size, std::size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file));
}

std::size_t readFromFile(char* data, std::size_t size, std::size_t count, void* file) {
    auto* stream = static_cast<std::FILE*>(file);
    const std::size_t read = std::fread(data, size, count, stream);
    // fread returns 0 both at the end and on an error. Aborting on the error keeps libcurl from
    // taking a half-read source for a complete upload.
    return read == 0 && std::ferror(stream) ? CURL_READFUNC_ABORT : read;
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
    // All bytes must be claimed as taken, since libcurl treats a smaller count as a write error.
    return size * count;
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
    if (!url || curl_url_set(url.get(), CURLUPART_HOST, hostForUrl(settings_.host).c_str(), 0) !=
                    CURLUE_OK) {
        throw FtpError("Invalid FTP host: " + settings_.host);
    }
}

std::vector<std::string> FtpClient::splitPath(std::string_view path) {
    std::vector<std::string> components;
    while (!path.empty()) {
        const auto slash = path.find('/');
        // When no slash is left, slash is npos and substr takes the whole rest. Empty parts are
        // dropped: "/a//b/" gives "a" and "b".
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

bool FtpClient::hasFile(const std::vector<std::string>& folders, const std::string& name) {
    const Outcome outcome = run({Action::kSize, &folders, name, {}, nullptr});
    // The reply to SIZE decides, not curl's code. If the transcript holds no such command, the run
    // stopped before it and nothing is known about the file, so that throws; a reply other than
    // 213 with digits counts as no file.
    const auto* size = transcript_.find("SIZE " + name);
    if (size == nullptr) throwAnyFailure(outcome);
    return size->replyCode == 213 && isDigits(size->replyText);
}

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
    // The bytes go up under a random partial name, so an interrupted transfer leaves the item
    // under its own name untouched.
    const std::string partName = name + ".part-" + randomHex(8);
    Outcome outcome =
        run({Action::kUpload, &folders, partName, {"RNFR " + partName, "*RNTO " + name}, source});
    if (outcome.code != CURLE_OK) {
        throwClientFailure(outcome);
        return false;
    }
    // The starred RNTO cannot fail the run by being refused, so its own reply is checked: 250 /
    // 100 is 2 and counts as done, 550 / 100 is 5 and leads to the second attempt.
    const auto* rename = transcript_.find("RNTO " + name);
    if (rename != nullptr && rename->replyCode / 100 == 2) return true;
    // Some servers refuse to rename over an existing file: the old item goes first. The new
    // bytes are already complete on the server under the partial name.
    outcome = run({Action::kNone,
                   &folders,
                   {},
                   {"*DELE " + name, "RNFR " + partName, "RNTO " + name},
                   nullptr});
    // This time RNFR and RNTO carry no star, so CURLE_OK means both were accepted; only the DELE
    // may have been refused.
    if (outcome.code == CURLE_OK) return true;
    throwClientFailure(outcome);
    return false;
}

void FtpClient::deleteFile(const std::vector<std::string>& folders, const std::string& name) {
    // Checked here because run() looks at request.name and the folders, not at the text of the
    // commands.
    refuseInjection("item name", name);
    // The star makes a refused DELE, as for a file that is not there, still count as success.
    const Outcome outcome = run({Action::kNone, &folders, {}, {"*DELE " + name}, nullptr});
    if (outcome.code != CURLE_OK) throwAnyFailure(outcome);
}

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
    std::string result(text);
    curl_free(text);
    return result;
}

FtpClient::Outcome FtpClient::run(const Request& request) {
    for (const auto& folder : *request.folders) refuseInjection("folder name", folder);
    refuseInjection("item name", request.name);
    transcript_.clear();

    CurlHandle curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) throw FtpError("Could not start the FTP client");
    CURL* handle = curl.get();
    const std::string url = urlFor(request);
    char errorText[CURL_ERROR_SIZE] = {};
    // libcurl stores only pointers to these lists and to errorText, so they must all outlive
    // curl_easy_perform.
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
    // Asks for PASV instead of EPSV; the next option ignores the address in the PASV reply and
    // reuses the control connection's, which helps when a server behind NAT reports a private one.
    curl_easy_setopt(handle, CURLOPT_FTP_USE_EPSV, 0L);
    curl_easy_setopt(handle, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    curl_easy_setopt(handle, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_MULTICWD));
    // "Retry": when making a folder fails because a parallel operation just made it, the
    // second change into it still succeeds.
    curl_easy_setopt(handle, CURLOPT_FTP_CREATE_MISSING_DIRS,
                     static_cast<long>(CURLFTP_CREATE_DIR_RETRY));
    // Each run logs in on a new connection and closes it afterwards, so no working folder or
    // session state carries over.
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
    const long seconds = static_cast<long>(options_.timeout.count());
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, seconds);
    curl_easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, seconds);
    // A data connection that stalls counts as a reply that does not come.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, seconds);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    // Without verbose mode libcurl does not call the debug function, and the transcript would stay
    // empty.
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, &recordExchange);
    curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &transcript_);
    curl_easy_setopt(handle, CURLOPT_QUOTE, before.get());
    curl_easy_setopt(handle, CURLOPT_POSTQUOTE, after.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &discard);

    switch (request.action) {
        case Action::kNone:
        case Action::kSize:
            // No body is transferred. With a file name in the address libcurl still sends SIZE,
            // whose reply hasFile() looks up; with an empty name it enters the folders and runs
            // the commands given.
            curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
            break;
        case Action::kDownload:
            curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &writeToFile);
            curl_easy_setopt(handle, CURLOPT_WRITEDATA, request.file);
            break;
        case Action::kUpload:
            curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(handle, CURLOPT_READFUNCTION, &readFromFile);
            curl_easy_setopt(handle, CURLOPT_READDATA, request.file);
            break;
    }

    Outcome outcome;
    outcome.code = curl_easy_perform(handle);
    curl_off_t connectMicros = 0;
    curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connectMicros);
    outcome.tcpConnected = connectMicros > 0 || !transcript_.exchanges().empty();
    outcome.detail =
        errorText[0] != '\0' ? errorText : curl_easy_strerror(static_cast<CURLcode>(outcome.code));
    return outcome;
}

FtpFailure FtpClient::explain(const Outcome& outcome) const {
    return FtpFailure::explain({static_cast<CURLcode>(outcome.code), &transcript_, settings_.host,
                                settings_.port, settings_.username, outcome.tcpConnected,
                                outcome.detail});
}

void FtpClient::throwClientFailure(const Outcome& outcome) const {
    const FtpFailure failure = explain(outcome);
    // Returns normally for other kinds, which lets upload() and download() answer false.
    if (failure.kind == FtpFailure::Kind::kClient) throw FtpError(failure.text);
}

void FtpClient::throwAnyFailure(const Outcome& outcome) const {
    // Throws on every call; hasFile() relies on this when it dereferences size afterwards.
    throw FtpError(explain(outcome).text);
}

}  // namespace quillvex
