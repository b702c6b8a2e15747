/*
 * Sends one recovery code as a JSON POST through libcurl and turns the outcome into either nothing
 * or a text for the user. sendRecoveryCode() checks the settings and the address, builds the
 * message, and only then sets up and performs the request, so a rejected configuration opens no
 * connection. Apart from the one-time libcurl initialisation, the resources belong to the single
 * call, and CurlPtr frees the libcurl ones on whichever return is taken.
 */
#include "recovery/RecoveryCodeMailer.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "vault/Utf8.h"

namespace quillvex {
namespace {

// Each libcurl type has its own release function; overload resolution on the pointer type picks
// the matching one for CurlPtr.
struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
    void operator()(char* text) const { curl_free(text); }
};
template <typename T>
using CurlPtr = std::unique_ptr<T, CurlDeleter>;

// Several threads may send at once, and call_once makes the later ones wait until the global
// set-up has finished.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string trimTrailingSlashes(std::string address) {
    while (!address.empty() && address.back() == '/') address.pop_back();
    return address;
}

std::string urlPart(CURLU* url, CURLUPart part) {
    char* raw = nullptr;
    // A part that is absent or cannot be read becomes an empty string, which matches none of the
    // accepted schemes or hosts.
    if (curl_url_get(url, part, &raw, 0) != CURLUE_OK) return {};
    // libcurl allocated the text, so it is freed here once the return value has been copied from
    // it.
    CurlPtr<char> owned(raw);
    return raw;
}

/// The bearer key must not cross the network in the clear. Plain HTTP is accepted only
/// towards this machine, where a local stand-in of the service may listen.
bool isSafeEndpoint(const std::string& endpoint) {
    CurlPtr<CURLU> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, endpoint.c_str(), 0) != CURLUE_OK) {
        return false;
    }
    const std::string scheme = urlPart(url.get(), CURLUPART_SCHEME);
    if (scheme == "https") return true;
    const std::string host = urlPart(url.get(), CURLUPART_HOST);
    return scheme == "http" && (host == "127.0.0.1" || host == "localhost" || host == "[::1]");
}

size_t appendBody(char* data, size_t size, size_t count, void* target) {
    // libcurl may deliver the body in several pieces without a terminating zero, so each is
    // appended by length. Returning any other count would make libcurl abort the transfer.
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

std::string statusText(long status) {
    return "SMTP server returned status " + std::to_string(status);
}

// Prefers the service's own words. A body {"message":"Unknown sender"} gives "Unknown sender",
// while an HTML page sent with status 502 falls back to the text with the number.
std::string refusalText(long status, const std::string& body) {
    const auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (json.is_object()) {
        const auto message = json.find("message");
        if (message != json.end() && message->is_string()) return message->get<std::string>();
    }
    return statusText(status);
}

}  // namespace

RecoveryCodeMailer::RecoveryCodeMailer(RecoveryEmailSettings settings)
    : settings_(std::move(settings)) {}

nlohmann::ordered_json RecoveryCodeMailer::message(std::string_view sender,
                                                   std::string_view address,
                                                   std::string_view code) {
    nlohmann::ordered_json object;
    object["from"] = std::string(sender);
    // The recipient goes into an array even though there is just one.
    object["to"] = nlohmann::ordered_json::array({std::string(address)});
    object["subject"] = kSubject;
    object["html"] = "<p>Your Quillvex security recovery code is: <strong>" + std::string(code) +
                     "</strong></p><p>Please enter this code in the application along with your "
                     "security question answers to recover your vault.</p>";
    return object;
}

std::optional<std::string> RecoveryCodeMailer::sendRecoveryCode(std::string_view address,
                                                                std::string_view code) const {
    if (settings_.recoveryEmailApiKey.empty()) return std::string(kNotConfiguredMessage);
    // Trailing slashes are cut first, so a base ending in "/" or "//" still gives a single slash
    // before "emails".
    const std::string endpoint = trimTrailingSlashes(settings_.apiBaseAddress) + "/emails";
    if (!isSafeEndpoint(endpoint)) return std::string(kInsecureAddressMessage);

    std::string body;
    try {
        body = message(settings_.recoverySenderAddress, address, code).dump();
    } catch (const std::exception& error) {
        return std::string(error.what());  // text that is not UTF-8 cannot become JSON
    }

    initialiseCurlOnce();
    CurlPtr<CURL> curl(curl_easy_init());
    if (!curl) return std::string("Could not start an HTTP request");
    CurlPtr<curl_slist> headers;
    for (const std::string& header : {"Authorization: Bearer " + settings_.recoveryEmailApiKey,
                                      std::string("Content-Type: application/json")}) {
        curl_slist* extended = curl_slist_append(headers.get(), header.c_str());
        // On failure the list built so far is untouched and still owned by headers, which frees
        // it.
        if (extended == nullptr) return std::string("Could not build the HTTP request");
        // The extended list contains the old one, so ownership must be dropped before reset();
        // reset() alone would free the nodes that were just extended.
        headers.release();
        headers.reset(extended);
    }

    std::string response;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, endpoint.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals, which would affect the whole process when this runs on a
    // worker thread.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    // libcurl keeps this pointer without copying the data, so body must stay alive and unchanged
    // until the transfer ends. Setting it also makes the request a POST.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);

    const CURLcode result = curl_easy_perform(handle);
    if (result != CURLE_OK) {
        // libcurl does not fill the buffer for every error, so an empty one falls back to the
        // general text for the result code.
        return std::string(errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(result));
    }
    // Checked before the body is parsed or quoted, because text from it may be shown to the user.
    if (!isValidUtf8(response))
        return std::string("The e-mail service's answer is not valid UTF-8");

    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // A completed transfer only means that an answer arrived; the status tells whether the message
    // was accepted.
    if (status == 200 || status == 201) return std::nullopt;
    return refusalText(status, response);
}

}  // namespace quillvex
