// A bounded random-mutation pass over the request path (the libFuzzer target in fuzz/ runs
// the same harness for longer; scripts/fuzz_dav.sh drives it). Every input must give
// well-formed answers, each carrying the fixed headers, and must leave a vault whose stored
// index still opens.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>

#include "DavWireHarness.h"

namespace quillvex {
namespace {

namespace http = boost::beast::http;

// Reads each file of the corpus folder as one seed. Binary mode keeps the CRLF line ends that HTTP
// needs, and a missing folder throws, so the test cannot pass without its corpus.
std::vector<std::string> seedCorpus() {
    std::vector<std::string> seeds;
    const auto folder = std::filesystem::path(QUILLVEX_SOURCE_DIR) / "tests/store/dav/fuzz/corpus";
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(item.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return seeds;
}

// Makes inputs by damaging seeds with a fixed-seed generator. The seed list must not be empty,
// because next() indexes it in any case.
class Mutator {
  public:
    Mutator(std::vector<std::string> seeds, std::uint32_t seed)
        : seeds_(std::move(seeds)), random_(seed) {}

    std::string next() {
        std::string input = seeds_[pick(seeds_.size())];
        // One to six mutations pile up on the same copy; the seeds themselves stay unchanged.
        const auto rounds = 1 + pick(6);
        for (std::size_t i = 0; i < rounds; ++i) mutate(input);
        return input;
    }

  private:
    // Gives 0 to bound - 1, and 0 for a bound of 0, which would otherwise divide by zero.
    std::size_t pick(std::size_t bound) { return bound ? random_() % bound : 0; }

    void mutate(std::string& input) {
        // Fragments that random bytes would hardly ever form, aimed at escapes, header framing and
        // XML. The announced length of 4294967296 is far above the harness's default body limit of
        // 65536.
        static const char* kTokens[] = {"%",
                                        "%2",
                                        "%C3",
                                        "%00",
                                        "/DavWWWRoot",
                                        "\r\n",
                                        "\r\n\r\n",
                                        "..",
                                        "<prop>",
                                        "</D:prop>",
                                        "<D:prop ",
                                        "Depth: 0\r\n",
                                        "Content-Length: 4294967296\r\n",
                                        "Transfer-Encoding: chunked\r\n",
                                        "Destination: ",
                                        "Host: evil:8080\r\n",
                                        "\xFF"};
        // May equal the size, so that an insertion can append; the cases that read or erase at
        // this position check for that first.
        const auto at = pick(input.size() + 1);
        switch (pick(6)) {
            case 0:
                if (!input.empty()) input[pick(input.size())] ^= static_cast<char>(1 << pick(8));
                break;
            case 1:
                input.insert(at, 1, static_cast<char>(pick(256)));
                break;
            case 2:
                // Erases 1 to 16 bytes and never past the end: with 3 bytes left, pick(3) gives 0
                // to 2, so 1 to 3 go.
                if (at < input.size())
                    input.erase(at, 1 + pick(std::min<std::size_t>(16, input.size() - at)));
                break;
            case 3:
                input.insert(at, kTokens[pick(std::size(kTokens))]);
                break;
            case 4: {
                const auto& other = seeds_[pick(seeds_.size())];
                // Splices in a random slice of another seed. For an empty seed both picks give 0
                // and nothing is inserted.
                const auto from = pick(other.size());
                input.insert(at, other.substr(from, pick(other.size() - from + 1)));
                break;
            }
            default:
                // Repeats up to 63 bytes in place; substr copies them first, so the string is not
                // read while it grows.
                if (at < input.size()) input.insert(at, input.substr(at, pick(64)));
        }
    }

    std::vector<std::string> seeds_;
    std::mt19937 random_;
};

/// Reads each answer back the way a client would: it must parse completely, with nothing
/// left over, and carry the DAV header.
void expectWellFormedAnswers(const std::vector<davtest::DavWireHarness::Answer>& answers,
                             const std::string& input) {
    for (const auto& answer : answers) {
        http::response_parser<http::string_body> parser;
        parser.eager(true);
        // Must be set before parsing: an answer to HEAD announces a length, and the parser would
        // otherwise wait for a body that never comes.
        parser.skip(answer.toHead);
        boost::beast::error_code error;
        boost::asio::const_buffer rest(answer.bytes.data(), answer.bytes.size());
        while (!parser.is_done() && !error && rest.size() > 0) rest += parser.put(rest, error);
        // A failed ASSERT leaves only this helper, so the fuzz loop has to ask HasFailure()
        // itself.
        ASSERT_FALSE(error) << error.message() << "\ninput:\n" << input;
        ASSERT_TRUE(parser.is_done()) << answer.bytes;
        EXPECT_EQ(rest.size(), 0u) << answer.bytes;
        EXPECT_EQ(parser.get()["DAV"], "1, 2") << input;
    }
}

TEST(DavWireFuzzTest, MutatedRequestsGetWellFormedAnswersAndKeepTheIndexReadable) {
    const char* secondsText = std::getenv("QUILLVEX_DAV_FUZZ_SECONDS");
    // Text that is not a number reads as 0 seconds, which leaves only the seeds to run. The clock
    // starts before the seeds, so they use up part of the budget.
    const auto budget = std::chrono::seconds(secondsText ? std::atoi(secondsText) : 12);
    const auto deadline = std::chrono::steady_clock::now() + budget;

    // One vault serves the whole run, so its content builds up and a failure may depend on earlier
    // inputs as well as the printed one.
    davtest::DavWireHarness harness;
    Mutator mutator(seedCorpus(), 5150);
    // The seeds themselves are well-formed and must succeed.
    for (const auto& seed : seedCorpus()) {
        const auto output = harness.feed(seed);
        EXPECT_FALSE(output.empty()) << seed;
        expectWellFormedAnswers(output, seed);
    }
    std::size_t runs = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto input = mutator.next();
        expectWellFormedAnswers(harness.feed(input), input);
        // Stops at the first bad input, so the report is not buried under later ones.
        if (HasFailure()) break;
        ++runs;
    }
    std::cout << "fuzzed " << runs << " inputs\n";

    // Whatever was written, the stored index still opens with the key.
    auto& store = harness.store();
    auto backend = store.backend();
    // Taken before load() so that the number of files can be compared across the reload.
    const auto snapshot = store.indexSnapshot();
    store.load();
    EXPECT_FALSE(store.storedIndexNotOpenable());
    EXPECT_EQ(store.indexSnapshot().files().size(), snapshot.files().size());
}

}  // namespace
}  // namespace quillvex
