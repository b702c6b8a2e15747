#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "biometrics/WindowsHello.h"
#include "platform/windows/WindowsNativeHost.h"

namespace quillvex {
namespace {

/// Windows Hello as the host sees it: a scripted answer, or an error, and the reasons asked.
class ScriptedAuthentication : public LocalAuthentication {
  public:
    bool answer = true;
    std::string error;  // thrown by authenticate() when set
    std::vector<std::string> reasons;

    bool isDeviceSupported() override { return true; }
    bool canCheckBiometrics() override { return true; }
    bool authenticate(std::string_view reason) override {
        // Recorded before a possible throw, so a test sees the reason even when the request fails.
        reasons.emplace_back(reason);
        if (!error.empty()) throw std::runtime_error(error);
        return answer;
    }
};

class WindowsNativeHostTest : public ::testing::Test {
  protected:
    // The callbacks capture the fixture and read its fields when they are called, so volumeError
    // and refreshFails also take effect when set after the host is made. The host must not outlive
    // the fixture.
    WindowsNativeHost makeHost() {
        return WindowsNativeHost({[this](const std::string& location) {
                                      locations.push_back(location);
                                      if (!volumeError.empty())
                                          throw std::runtime_error(volumeError);
                                      // Both sizes are above 4,294,967,295, so a value cut to 32
                                      // bits on the way to the answer would not match.
                                      return VolumeSpace{500'000'000'000ULL, 7'000'000'000ULL};
                                  },
                                  [this] {
                                      ++refreshes;
                                      if (refreshFails) throw std::runtime_error("shell busy");
                                  },
                                  authentication});
    }

    // The test keeps its own pointer to the object the host receives, to script the answer and
    // read the reasons afterwards.
    std::shared_ptr<ScriptedAuthentication> authentication =
        std::make_shared<ScriptedAuthentication>();
    std::vector<std::string> locations;
    std::string volumeError;
    int refreshes = 0;
    bool refreshFails = false;
};

TEST_F(WindowsNativeHostTest, DiskSpaceAnswersTotalAndFreeOfTheLocationsVolume) {
    auto host = makeHost();
    const auto answer = host.invokeMethod("quillvex/winfsp", "getDiskSpace", "D:\\Data");
    EXPECT_EQ(locations, std::vector<std::string>{"D:\\Data"});
    ASSERT_TRUE(answer.is_object());
    // Both members are integers of the full 64-bit size, not doubles.
    ASSERT_TRUE(answer.at("total").is_number_integer());
    ASSERT_TRUE(answer.at("free").is_number_integer());
    EXPECT_EQ(answer.at("total").get<std::uint64_t>(), 500'000'000'000ULL);
    EXPECT_EQ(answer.at("free").get<std::uint64_t>(), 7'000'000'000ULL);
}

TEST_F(WindowsNativeHostTest, DiskSpaceWithoutALocationTextIsRefusedBeforeAskingWindows) {
    auto host = makeHost();
    // Null, an empty text, a number and an array are refused alike. The array holds a valid path,
    // which shows that the host does not unwrap it.
    for (const nlohmann::json& argument :
         {nlohmann::json(nullptr), nlohmann::json(""), nlohmann::json(42),
          nlohmann::json::array({"D:\\Data"})}) {
        EXPECT_THROW(host.invokeMethod("quillvex/winfsp", "getDiskSpace", argument),
                     NativeHostError)
            << argument.dump();
    }
    // The callback records a location before anything else, so an empty list proves that none of
    // the four arguments reached it.
    EXPECT_TRUE(locations.empty());
}

TEST_F(WindowsNativeHostTest, FailuresOfTheFacilitiesReachTheCallerAsHostErrors) {
    volumeError = "The system cannot find the path specified";
    refreshFails = true;
    authentication->error = "The verifier is not available";
    auto host = makeHost();

    const std::vector<std::pair<std::string, std::string>> requests = {
        {"quillvex/winfsp", "getDiskSpace"},
        {"quillvex/winfsp", "refreshShell"},
        {"quillvex/windows_hello", "authenticate"},
    };
    // Matched to requests by index: entry i is a fragment of the error set above for request i.
    const std::vector<std::string> expectedText = {"cannot find the path", "shell busy",
                                                   "not available"};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        try {
            // Each request gets a usable path. Without it getDiskSpace would be refused for its
            // argument, and the volume error would not be reached.
            host.invokeMethod(requests[i].first, requests[i].second, "Q:\\");
            // ADD_FAILURE does not leave the test, so the remaining requests are still tried.
            ADD_FAILURE() << requests[i].second << " did not fail";
        } catch (const NativeHostError& error) {
            EXPECT_NE(std::string(error.what()).find(expectedText[i]), std::string::npos)
                << error.what();
        }
    }
}

TEST_F(WindowsNativeHostTest, RefreshShellAsksExplorerOnceAndAnswersNothing) {
    auto host = makeHost();
    EXPECT_TRUE(host.invokeMethod("quillvex/winfsp", "refreshShell").is_null());
    EXPECT_EQ(refreshes, 1);
}

TEST_F(WindowsNativeHostTest, MethodsAnswerOnlyOnTheirOwnChannel) {
    auto host = makeHost();
    // The first three pairs put a real method on the wrong channel, the fourth uses an unknown
    // channel, and the last differs from getDiskSpace only in its capital G, so method names are
    // case-sensitive.
    const std::vector<std::pair<std::string, std::string>> strangers = {
        {"quillvex/windows_hello", "getDiskSpace"}, {"quillvex/windows_hello", "refreshShell"},
        {"quillvex/winfsp", "authenticate"},        {"quillvex/other", "getDiskSpace"},
        {"quillvex/winfsp", "GetDiskSpace"},
    };
    for (const auto& [channel, method] : strangers) {
        // The argument is a valid location, so a refusal comes from the channel and method and not
        // from the path.
        EXPECT_THROW(host.invokeMethod(channel, method, "C:\\"), NativeHostError)
            << channel << " " << method;
    }
    EXPECT_TRUE(locations.empty());
    EXPECT_EQ(refreshes, 0);
    EXPECT_TRUE(authentication->reasons.empty());
}

// The face dialog asks through requestWindowsHello; what it gets back decides whether the
// photo road is offered.
TEST_F(WindowsNativeHostTest, WindowsHelloRequestsGetThePromptsAnswer) {
    struct Case {
        bool answer;
        std::string error;
        bool expected;
        std::size_t logLines;
    };
    // In the last row the answer is true but the error is set, so authenticate() throws before it
    // can return true. The caller must get false and one log line.
    const std::vector<Case> cases = {
        {true, "", true, 0},
        {false, "", false, 0},  // cancelled prompt: a plain no, nothing logged
        {true, "Windows Hello is not set up", false, 1},
    };
    for (const auto& c : cases) {
        authentication->answer = c.answer;
        authentication->error = c.error;
        // The authenticator is shared by all rows. Without the clear, the second row would find
        // two reasons instead of one.
        authentication->reasons.clear();
        auto host = makeHost();
        std::vector<std::string> log;
        EXPECT_EQ(
            requestWindowsHello(host, [&log](const std::string& line) { log.push_back(line); }),
            c.expected)
            << c.error;
        EXPECT_EQ(authentication->reasons,
                  std::vector<std::string>{WindowsNativeHost::kAuthenticateReason});
        // Must be an ASSERT: the lines below index log[0] and rely on the count being right.
        ASSERT_EQ(log.size(), c.logLines);
        if (!log.empty()) {
            // rfind with position 0 can match only at the start of the line, which makes this a
            // prefix check.
            EXPECT_EQ(log[0].rfind("Windows Hello native authentication failed: ", 0), 0u);
            EXPECT_NE(log[0].find(c.error), std::string::npos) << log[0];
        }
    }
}

}  // namespace
}  // namespace quillvex
