/*
 * Marks a profile as served by this process and lets other runs ask who serves it. The lock alone
 * decides whether a profile is served; the JSON description only adds detail, so a missing or
 * damaged one gives an Info with default values rather than "not served". claim() takes the lock
 * first and writes the description second, and the returned object keeps both until it is
 * destroyed. current() probes the same lock from the other side: getting it means that nobody
 * serves, failing to get it means that the description is worth reading.
 */
#include "profile/ServingRecord.h"

#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <thread>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "platform/AtomicFile.h"
#include "platform/BoundedFile.h"
#include "platform/FileLock.h"

namespace quillvex {
namespace {

// A description is a few hundred bytes; anything far larger is not ours.
constexpr std::uint64_t kMaxDescriptionBytes = 64 * 1024;

// Text that is not a JSON object gives nothing. An absent member takes its default, but one of the
// wrong type makes value() throw, which current() catches.
std::optional<ServingRecord::Info> decode(const std::string& text) {
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    ServingRecord::Info info;
    info.pid = json.value("pid", 0LL);
    info.program = json.value("program", "");
    info.since = json.value("since", "");
    info.address = json.value("address", "");
    // claim() writes null when there is no mount point, and value() with a string default would
    // throw on null, so the type is tested first.
    if (const auto mount = json.find("mountPoint"); mount != json.end() && mount->is_string())
        info.mountPoint = mount->get<std::string>();
    return info;
}

long long currentProcessId() {
#ifdef _WIN32
    return _getpid();
#else
    return ::getpid();
#endif
}

std::string utcNow() {
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace

ServingRecord::ServingRecord(std::filesystem::path description, std::unique_ptr<FileLock> lock)
    : description_(std::move(description)), lock_(std::move(lock)) {}

ServingRecord::~ServingRecord() {
    // The lock is a member and is released only after this body, so a process that claims the
    // profile next cannot have its new description deleted here. The error code overload keeps the
    // destructor from throwing.
    std::error_code ignored;
    std::filesystem::remove(description_, ignored);
}

std::unique_ptr<ServingRecord> ServingRecord::claim(const std::filesystem::path& profileFolder,
                                                    std::string program,
                                                    std::optional<std::uint16_t> serverPort,
                                                    std::optional<std::string> mountPoint) {
    std::filesystem::create_directories(profileFolder);
    // A reader holds the lock for an instant while it looks: a few tries tell that apart from
    // a process that serves the profile.
    std::unique_ptr<FileLock> lock;
    // At most 20 tries with 10 ms between them, so a profile that is really served costs about 200
    // ms before nullptr is returned.
    for (int attempt = 0; attempt < 20 && !lock; ++attempt) {
        lock = FileLock::tryLock(profileFolder / kLockName);
        if (!lock) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!lock) return nullptr;
    Info info{currentProcessId(), std::move(program), utcNow(), std::move(mountPoint), {}};
    if (serverPort) info.address = "http://127.0.0.1:" + std::to_string(*serverPort) + "/";
    nlohmann::json json{{"pid", info.pid},
                        {"program", info.program},
                        {"since", info.since},
                        {"address", info.address}};
    json["mountPoint"] = info.mountPoint ? nlohmann::json(*info.mountPoint) : nlohmann::json();
    const auto description = profileFolder / kDescriptionName;
    // Written only while the lock is held, so two claimants cannot overwrite each other. If this
    // throws, the local lock pointer releases the lock on the way out.
    writeFileAtomically(description, json.dump(), AtomicFileMode::kOwnerOnly);
    return std::unique_ptr<ServingRecord>(new ServingRecord(description, std::move(lock)));
}

std::optional<ServingRecord::Info> ServingRecord::current(
    const std::filesystem::path& profileFolder) {
    std::error_code error;
    if (!std::filesystem::exists(profileFolder / kLockName, error)) return std::nullopt;
    // A lock obtained here is a temporary that is gone before the return, so asking does not leave
    // the profile looking served.
    if (FileLock::tryLock(profileFolder / kLockName)) return std::nullopt;
    try {
        const auto text = BoundedFile::read(profileFolder / kDescriptionName, kMaxDescriptionBytes);
        if (!text) return Info{};
        return decode(*text).value_or(Info{});
    } catch (const std::exception&) {
        // Served, though the description cannot be read (it is being replaced, or damaged).
        return Info{};
    }
}

}  // namespace quillvex
