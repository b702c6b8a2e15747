/*
 * Runs the Windows Hello request and the fingerprint factor against fakes and checks both the
 * boolean result and the log lines. Table rows swap in the platform's answer, and each row builds
 * its own fake and LogRecorder, so call counts and log lines belong to that row alone. A platform
 * call that throws is expected to come back as false, not as an exception. The prompts log one
 * line for such an error, while the hardware query stays silent. On builds other than Windows, two
 * more tests use the factory-made host and authenticator in place of the fakes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "BiometricTestSupport.h"
#include "biometrics/FingerprintFactor.h"
#include "biometrics/WindowsHello.h"
#include "platform/LocalAuthentication.h"

namespace quillvex {
namespace {

using testing::answer;
using testing::failure;
using testing::FakeLocalAuthentication;
using testing::FakeNativeHost;
using testing::LogRecorder;

TEST(WindowsHelloTest, OnlyABooleanTrueVerifies) {
    struct Case {
        const char* name;
        std::function<nlohmann::json()> answer;
        bool verified;
        // No value means the log must stay empty: a plain refusal or a null answer is a normal
        // outcome, not an error.
        std::optional<std::string> logged;
    };
    const Case cases[] = {
        {"true", [] { return true; }, true, std::nullopt},
        {"false", [] { return false; }, false, std::nullopt},
        {"null", [] { return nullptr; }, false, std::nullopt},
        {"not a boolean", [] { return "yes"; }, false,
         "Windows Hello native authentication failed: unexpected answer \"yes\""},
        {"handler error", []() -> nlohmann::json { throw NativeHostError("prompt crashed"); },
         false, "Windows Hello native authentication failed: prompt crashed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeNativeHost host;
        host.answer = c.answer;
        LogRecorder log;
        EXPECT_EQ(requestWindowsHello(host, log.sink()), c.verified);
        // Comparing the whole list also proves that the host was asked once, with no retry after a
        // failure.
        EXPECT_EQ(host.requests, (std::vector<std::pair<std::string, std::string>>{
                                     {"quillvex/windows_hello", "authenticate"}}));
        EXPECT_EQ(*log.lines,
                  c.logged ? std::vector<std::string>{*c.logged} : std::vector<std::string>{});
    }
}

#ifndef _WIN32
TEST(WindowsHelloTest, LinuxHostHasNoHandlerSoAnswersFalseWithOneLine) {
    LogRecorder log;
    EXPECT_FALSE(requestWindowsHello(*makeNativeHost(), log.sink()));
    // This has to be an ASSERT, since front() on an empty vector is undefined.
    ASSERT_EQ(log.lines->size(), 1u);
    EXPECT_TRUE(log.lines->front().starts_with("Windows Hello native authentication failed: "))
        << log.lines->front();
}
#endif

TEST(FingerprintFactorTest, HardwareIsAvailableWhenEitherQuerySaysSo) {
    struct Case {
        const char* name;
        std::function<bool()> supported;
        std::function<bool()> biometrics;
        bool available;
        // Shows the short circuit: 0 when the first query says yes or throws, 1 when it says no
        // and the second query has to decide.
        int biometricQueries;
    };
    const Case cases[] = {
        {"device supported", answer(true), failure("not asked"), true, 0},
        {"biometrics only", answer(false), answer(true), true, 1},
        {"neither", answer(false), answer(false), false, 1},
        {"first query fails", failure("no service"), answer(true), false, 0},
        {"second query fails", answer(false), failure("no service"), false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto platform = std::make_shared<FakeLocalAuthentication>();
        platform->deviceSupported = c.supported;
        platform->biometrics = c.biometrics;
        LogRecorder log;
        // The factor is a temporary, but the test keeps its own shared pointer to the fake, so the
        // query count can still be read afterwards.
        EXPECT_EQ(FingerprintFactor(platform, log.sink()).isHardwareAvailable(), c.available);
        EXPECT_EQ(platform->biometricQueries, c.biometricQueries);
        EXPECT_TRUE(log.lines->empty());
    }
}

TEST(FingerprintFactorTest, VerificationPromptsWithTheReasonAndLogsErrors) {
    struct Case {
        const char* name;
        std::function<bool()> prompt;
        bool verified;
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {"verified", answer(true), true, {}},
        {"cancelled", answer(false), false, {}},
        {"error",
         failure("sensor unplugged"),
         false,
         {"Biometric authentication error: sensor unplugged"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto platform = std::make_shared<FakeLocalAuthentication>();
        platform->prompt = c.prompt;
        LogRecorder log;
        EXPECT_EQ(FingerprintFactor(platform, log.sink()).verifyUser(), c.verified);
        // One entry with this exact text means one prompt per verification, whatever its outcome.
        EXPECT_EQ(platform->reasons,
                  std::vector<std::string>{"Scan fingerprint to validate SSS factor share"});
        EXPECT_EQ(*log.lines, c.logged);
    }
}

#ifndef _WIN32
TEST(FingerprintFactorTest, LinuxReportsNoHardwareAndCannotPrompt) {
    LogRecorder log;
    FingerprintFactor factor(makeLocalAuthentication(), log.sink());
    EXPECT_FALSE(factor.isHardwareAvailable());
    // Checked before verifyUser, so the single line found below must come from the prompt.
    EXPECT_TRUE(log.lines->empty());
    EXPECT_FALSE(factor.verifyUser());
    ASSERT_EQ(log.lines->size(), 1u);
    EXPECT_TRUE(log.lines->front().starts_with("Biometric authentication error: "));
}
#endif

}  // namespace
}  // namespace quillvex
