#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "platform/RcloneLogin.h"

namespace quillvex::test {

/// What rclone itself reads out of an obscured password (`rclone reveal`, after "--" since the
/// form may start with "-"); none where rclone cannot be run.
inline std::optional<std::string> revealedByRclone(const std::string& obscured) {
#ifdef _WIN32
    (void)obscured;
    return std::nullopt;
#else
    FILE* pipe = ::popen(("rclone reveal -- " + obscured + " 2>/dev/null").c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string output;
    char chunk[256];
    while (const auto read = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, read);
    if (::pclose(pipe) != 0) return std::nullopt;
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
#endif
}

/// rclone's command carries the server's login in its environment, as rclone reads it, and
/// nowhere on its command line.
inline void expectLoginInEnvironmentOnly(const ProcessCommand& command, const DriveServer& server) {
    const std::string password(server.password.view());
    for (const auto& arg : command.args) {
        EXPECT_EQ(arg.find(password), std::string::npos) << "the password is on the command line";
    }
    std::optional<std::string> user, obscured;
    for (const auto& [name, value] : command.environment) {
        if (name == "RCLONE_WEBDAV_USER") user = std::string(value.view());
        if (name == "RCLONE_WEBDAV_PASS") obscured = std::string(value.view());
    }
    EXPECT_EQ(user, server.user);
    ASSERT_TRUE(obscured);
    EXPECT_NE(*obscured, password);
    if (const auto revealed = revealedByRclone(*obscured)) {
        EXPECT_EQ(*revealed, password);
    }
}

}  // namespace quillvex::test
