#include "vault/DeviceTrustRecord.h"

#include <boost/asio/ip/host_name.hpp>
#include <boost/system/system_error.hpp>
#include <cstdio>
#include <ctime>

namespace quillvex {

#ifdef _WIN32
const char* const DeviceTrustRecord::kDeviceName = "Local Windows Client";
#else
const char* const DeviceTrustRecord::kDeviceName = "Local Linux Client";
#endif

std::string DeviceTrustRecord::machineName() {
    boost::system::error_code error;
    std::string name = boost::asio::ip::host_name(error);
    return error ? std::string() : name;
}

std::string DeviceTrustRecord::formatLocalTime(std::chrono::system_clock::time_point time) {
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch());
    auto micros = sinceEpoch.count() % 1000000;
    std::time_t seconds = static_cast<std::time_t>(sinceEpoch.count() / 1000000);
    if (micros < 0) {
        micros += 1000000;
        --seconds;
    }
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(micros / 1000));
    std::string result = text;
    if (micros % 1000 != 0) {
        std::snprintf(text, sizeof text, "%03d", static_cast<int>(micros % 1000));
        result += text;
    }
    return result;
}

}  // namespace quillvex
