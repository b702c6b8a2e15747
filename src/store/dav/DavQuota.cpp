/*
 * Caches the total and free space of the store's disk and asks the native host again only when the
 * last check is old enough. refresh() replaces the pair and current() copies it out, both under a
 * mutex that is not held during the host call. A host answer counts only when both numbers are
 * usable, so the two always belong together.
 */
#include "store/dav/DavQuota.h"

#include <limits>

#include "platform/NativeHost.h"

namespace quillvex {
namespace {

std::optional<std::int64_t> integerMember(const nlohmann::json& answer, const char* name) {
    const auto it = answer.find(name);
    if (it == answer.end()) return std::nullopt;
    // Tested first because is_number_integer() also holds for unsigned values, and one above 2^63
    // - 1 does not fit the result.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(value);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return std::nullopt;
}

}  // namespace

DavQuota::DavQuota(NativeHost& host, ClockSource now) : host_(host), now_(std::move(now)) {}

void DavQuota::refresh(const std::function<std::optional<std::filesystem::path>()>& location) {
    if (!location) return;
    {
        std::lock_guard lock(mutex_);
        const auto now = now_();
        if (lastCheck_ && now - *lastCheck_ < kRefreshInterval) return;
        // Set before the host is asked, so parallel callers skip the query and a failed one waits
        // out the interval too.
        lastCheck_ = now;
    }
    const auto where = location();
    if (!where) {
        std::lock_guard lock(mutex_);
        values_ = Values{};
        return;
    }
    nlohmann::json answer;
    try {
        answer = host_.invokeMethod(NativeHost::kWinFspChannel, NativeHost::kGetDiskSpace,
                                    where->string());
    } catch (const std::exception&) {
        return;  // the host could not tell; the last known quota stays
    }
    if (!answer.is_object()) return;
    const auto total = integerMember(answer, "total");
    const auto free = integerMember(answer, "free");
    if (!total || !free) return;
    std::lock_guard lock(mutex_);
    values_ = Values{*total, *free};
}

DavQuota::Values DavQuota::current() const {
    std::lock_guard lock(mutex_);
    return values_;
}

}  // namespace quillvex
