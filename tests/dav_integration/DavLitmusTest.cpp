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

/// Summary and failing test names of one litmus suite's output.
SuiteResult parseSuite(const std::string& output) {
    SuiteResult result;
    static const std::regex summary(
        R"(summary for `\w+': of (\d+) tests run: (\d+) passed, (\d+) failed)");
    static const std::regex failure(R"((?:^|\n)\s*\d+\.\s+(\w+)\.*\s+FAIL)");
    std::smatch match;
    if (std::regex_search(output, match, summary)) {
        result.run = std::stoi(match[1]);
        result.passed = std::stoi(match[2]);
        result.failed = std::stoi(match[3]);
    }
    for (std::sregex_iterator it(output.begin(), output.end(), failure), end; it != end; ++it) {
        result.failures.insert((*it)[1]);
    }
    return result;
}

struct LitmusCase {
    const char* suite;
    /// Checks that fail by design: the server keeps no locks and no dead properties and
    /// answers MOVE/COPY without Overwrite or Depth semantics, as the drive mapper expects.
    std::set<std::string> expectedFailures;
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

TEST_P(DavLitmusTest, SuiteFailsOnlyWhereTheServerIsMinimalByDesign) {
    const auto& c = GetParam();
    const auto result = runCommand("cd " + workFolder.path().string() + " && TESTS=" + c.suite +
                                   " litmus -k " + url);
    const auto suite = parseSuite(result.output);
    ASSERT_GT(suite.run, 0) << result.output;
    std::cout << "litmus " << c.suite << ": " << suite.run << " run, " << suite.passed
              << " passed, " << suite.failed << " failed\n";
    EXPECT_EQ(suite.failures, c.expectedFailures) << result.output;
    EXPECT_EQ(suite.passed + suite.failed, suite.run);
}

INSTANTIATE_TEST_SUITE_P(Suites, DavLitmusTest,
                         ::testing::Values(LitmusCase{"basic", {}}, LitmusCase{"copymove", {}},
                                           LitmusCase{"props", {}}, LitmusCase{"locks", {}}),
                         [](const auto& info) { return std::string(info.param.suite); });

}  // namespace
}  // namespace quillvex
