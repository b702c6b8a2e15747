#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "DavPeerFixture.h"

namespace quillvex {
namespace {

using davtest::runCommand;

struct SuiteResult {
    int run = 0;
    int passed = 0;
    int failed = 0;
    std::set<std::string> failures;
};

/// Summary and failing tests ("number.name") of one litmus suite's output. A test's verdict
/// may follow warnings on later lines, so each FAIL belongs to the last test header seen.
SuiteResult parseSuite(const std::string& output) {
    SuiteResult result;
    static const std::regex summary(
        R"(summary for `\w+': of (\d+) tests run: (\d+) passed, (\d+) failed)");
    static const std::regex token(R"((\d+)\.\s+(\w+)\.*|\bFAIL\b)");
    std::smatch match;
    if (std::regex_search(output, match, summary)) {
        result.run = std::stoi(match[1]);
        result.passed = std::stoi(match[2]);
        result.failed = std::stoi(match[3]);
    }
    std::string current;
    for (std::sregex_iterator it(output.begin(), output.end(), token), end; it != end; ++it) {
        if ((*it)[1].matched) {
            current = (*it)[1].str() + "." + (*it)[2].str();
        } else if (!current.empty()) {
            result.failures.insert(current);
        }
    }
    return result;
}

struct LitmusCase {
    const char* suite;
    /// At least this many tests pass.
    int minimumPassed;
    /// The only tests that may fail, each following from what the server is (the README
    /// names them with the reason): no lock is kept (LOCK hands out tokens that nothing
    /// enforces), no dead property is stored (PROPPATCH only echoes names), and PROPFIND
    /// ignores its body.
    std::set<std::string> allowedFailures;
};

class DavLitmusTest : public davtest::DavPeerFixture,
                      public ::testing::WithParamInterface<LitmusCase> {
  protected:
    void SetUp() override {
        if (!davtest::programAvailable("litmus")) GTEST_SKIP() << "litmus is not installed";
        DavPeerFixture::SetUp();
    }
    davtest::TempFolder workFolder;  // litmus writes its logs into the current folder
};

TEST_P(DavLitmusTest, SuitePassesAtLeastTheMinimumAndFailsOnlyWhereTheServerIsMinimal) {
    const auto& c = GetParam();
    const auto result = runCommand("cd " + workFolder.path().string() + " && TESTS=" + c.suite +
                                   " litmus -k " + url + " quillvex " + password);
    const auto suite = parseSuite(result.output);
    ASSERT_GT(suite.run, 0) << result.output;
    std::cout << "litmus " << c.suite << ": " << suite.run << " run, " << suite.passed
              << " passed, " << suite.failed << " failed\n";
    EXPECT_GE(suite.passed, c.minimumPassed) << result.output;
    for (const auto& failure : suite.failures) {
        EXPECT_TRUE(c.allowedFailures.contains(failure)) << failure << "\n" << result.output;
    }
    EXPECT_EQ(suite.passed + suite.failed, suite.run);
    EXPECT_EQ(static_cast<int>(suite.failures.size()), suite.failed) << result.output;
}

INSTANTIATE_TEST_SUITE_P(
    Suites, DavLitmusTest,
    ::testing::Values(LitmusCase{"basic", 16, {}}, LitmusCase{"copymove", 13, {}},
                      LitmusCase{"http", 4, {}},
                      LitmusCase{"props",
                                 20,
                                 {"2.propfind_invalid", "3.propfind_invalid2", "7.propget",
                                  "10.propget", "12.propget", "14.propget", "16.propget",
                                  "18.propget", "20.propget", "27.propget"}},
                      LitmusCase{"locks",
                                 18,
                                 {"8.refresh", "9.notowner_modify", "10.notowner_lock",
                                  "12.notowner_modify", "13.notowner_lock", "14.copy",
                                  "18.cond_put_corrupt_token", "22.fail_cond_put_unlocked",
                                  "23.lock_shared", "34.notowner_modify", "35.refresh",
                                  "36.indirect_refresh"}}),
    [](const auto& info) { return std::string(info.param.suite); });

}  // namespace
}  // namespace quillvex
