// Who can reach a vault that the command line serves: the address it prints carries the only
// login the server takes, no other user of the machine gets in, no other process of the same
// user reads its memory, and a reader of its output that stalls or goes away neither holds up
// nor ends the serving.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <thread>

#include "CliTestFixture.h"

namespace quillvex {
namespace {

const std::string kPassword = "correct horse 1";

std::string portIn(const std::string& url) {
    std::smatch m;
    return std::regex_search(url, m, std::regex(R"(127\.0\.0\.1:(\d+)/)")) ? m[1].str() : "";
}

/// A user account made for one test and removed after it; none unless running as root.
class TemporaryUser {
  public:
    TemporaryUser() : name_("qvtest" + std::to_string(::getpid())) {
        ChildProcess add(
            {"/usr/sbin/useradd", "--no-create-home", "--shell", "/usr/sbin/nologin", name_});
        made_ = add.wait() == 0;
        why_ = add.err();
    }
    ~TemporaryUser() {
        if (made_) ChildProcess({"/usr/sbin/userdel", name_}).wait();
    }
    bool made() const { return made_; }
    const std::string& why() const { return why_; }
    /// `args` run as this user, with no supplementary groups.
    std::vector<std::string> as(std::vector<std::string> args) const {
        args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=" + name_, "--regid=" + name_,
                                   "--clear-groups", "--"});
        return args;
    }

  private:
    std::string name_;
    bool made_ = false;
    std::string why_;
};

using CliServedVaultAccessTest = CliEndToEndTest;

TEST_F(CliServedVaultAccessTest, AnotherUserOfTheMachineIsRefusedWhateverItSends) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a second user needs root";
    TemporaryUser other;
    if (!other.made()) GTEST_SKIP() << "useradd failed: " << other.why();
    createVault(1, kPassword);
    auto [child, url] = serve({"unlock", "--no-mount", "--password-stdin"}, kPassword + "\n");
    const std::string port = portIn(child->out());
    ASSERT_FALSE(port.empty()) << child->out() << child->err();

    // What the other user can learn is the port (ss, /proc); the login is only in our output.
    const std::string base = "http://127.0.0.1:" + port + "/";
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-X", "GET", base},
             {"-X", "PROPFIND", "-H", "Depth: 1", base},
             {"-X", "PUT", "--data-binary", "planted", base + "planted.txt"},
             {"-X", "MKCOL", base + "planted"},
             {"-X", "DELETE", base + "secret.txt"},
             {"-u", "quillvex:guess", "-X", "GET", base}}) {
        std::vector<std::string> curl = {"/usr/bin/curl", "-s", "-o",
                                         "/dev/null",     "-w", "%{http_code}"};
        curl.insert(curl.end(), args.begin(), args.end());
        ChildProcess request(other.as(curl));
        request.wait();
        EXPECT_EQ(request.out(), "401") << args[1] << " " << args.back() << ": " << request.err();
    }
    ASSERT_FALSE(url.empty()) << child->out();
    EXPECT_EQ(statusOf("GET", url + "planted.txt"), 404u);
    EXPECT_EQ(statusOf("PROPFIND", url + "planted"), 404u);
    child->terminate();
    EXPECT_EQ(child->wait(), 0) << child->err();
}

TEST_F(CliServedVaultAccessTest, TheOwnerGetsInWithThePrintedAddressAsCurlTakesIt) {
    createVault(1, kPassword);
    auto [child, url] = serve({"unlock", "--no-mount", "--password-stdin"}, kPassword + "\n");
    ASSERT_FALSE(url.empty()) << child->out() << child->err();
    ChildProcess put({"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-T", "-",
                      url + "via-curl.txt"});
    put.write("sent by curl");
    EXPECT_EQ(put.wait(), 0);
    EXPECT_EQ(put.out(), "201");
    EXPECT_EQ(download(url, "via-curl.txt"), "sent by curl");
    child->terminate();
    EXPECT_EQ(child->wait(), 0) << child->err();
    // The login is shown to the user once, on standard output, and never in a message.
    const std::string password = url.substr(url.find(':', 5) + 1, 64);
    EXPECT_EQ(child->err().find(password), std::string::npos);
}

TEST_F(CliServedVaultAccessTest, ASameUserProcessWithoutTracingRightsCannotReadItsMemory) {
    createVault(1, kPassword);
    // Both as an ordinary user runs them: as root, without capabilities (CAP_SYS_PTRACE would
    // let a reader into any process, and a reader with fewer capabilities than its target is
    // refused whatever the target does).
    const auto asOrdinaryUser = [](std::vector<std::string> args) {
        if (::geteuid() == 0) {
            args.insert(args.begin(),
                        {"/usr/bin/setpriv", "--inh-caps=-all", "--bounding-set=-all", "--"});
        }
        return args;
    };
    auto child = std::make_unique<ChildProcess>(
        asOrdinaryUser(cli({"unlock", "--no-mount", "--password-stdin"})), env());
    child->write(kPassword + "\n");
    child->closeInput();
    ASSERT_TRUE(child->waitForOutput("/\n")) << child->out() << child->err();
    ChildProcess read(asOrdinaryUser(
        {"/bin/sh", "-c", "exec 3</proc/" + std::to_string(child->pid()) + "/mem && echo opened"}));
    EXPECT_NE(read.wait(), 0);
    EXPECT_EQ(read.out(), "") << "another process opened the serving process's memory";
    child->terminate();
    EXPECT_EQ(child->wait(), 0) << child->err();
}

TEST_F(CliServedVaultAccessTest,
       AReaderOfTheOutputThatGoesAwayOrStallsNeitherEndsNorHoldsUpServing) {
    createVault(1, kPassword);
    // As `quillvex-cli --verbose unlock | head -c 100`, the reader takes the address and
    // leaves; or it stays and reads no more. Every request is a line of output that nobody
    // reads, far more than a pipe holds.
    for (const bool readerLeaves : {true, false}) {
        SCOPED_TRACE(readerLeaves ? "the reader left" : "the reader stalls");
        auto [child, url] =
            serve({"--verbose", "unlock", "--no-mount", "--password-stdin"}, kPassword + "\n");
        ASSERT_FALSE(url.empty()) << child->out() << child->err();
        if (readerLeaves) child->closeOutput();
        constexpr int kFiles = 40;
        std::promise<std::string> done;
        std::thread requests([&, url = url] {
            std::string failure;
            for (int i = 0; i < kFiles && failure.empty(); ++i) {
                const auto name = "f" + std::to_string(i) + ".txt";
                if (upload(url, name, "content " + std::to_string(i)) != 201u)
                    failure = "upload of " + name + " failed";
            }
            for (int round = 0; round < 40 && failure.empty(); ++round) {
                for (int i = 0; i < kFiles && failure.empty(); ++i) {
                    const auto name = "f" + std::to_string(i) + ".txt";
                    if (download(url, name) != "content " + std::to_string(i))
                        failure = "download of " + name + " failed";
                }
            }
            done.set_value(failure);
        });
        auto result = done.get_future();
        if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            child->kill();  // ends the requests that wait for it
            requests.join();
            FAIL() << "requests stalled";
        }
        requests.join();
        EXPECT_EQ(result.get(), "");
        EXPECT_TRUE(child->running());
        child->terminate();
        EXPECT_EQ(child->wait(), 0) << child->err();
        // Said once, not per line.
        const std::string note = "Standard output is not being read";
        const auto first = child->err().find(note);
        EXPECT_NE(first, std::string::npos) << child->err();
        EXPECT_EQ(child->err().find(note, first + 1), std::string::npos) << child->err();
    }
}

std::string firstLineOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

TEST_F(CliServedVaultAccessTest, ACrashWhileServingWritesNoCoreFile) {
    // Only a core file that the kernel writes into the working folder is seen here; a core
    // handler program, or suid_dumpable set, takes them elsewhere.
    const std::string pattern = firstLineOf("/proc/sys/kernel/core_pattern");
    if (pattern.empty() || pattern[0] == '|' || pattern.find('/') != std::string::npos ||
        firstLineOf("/proc/sys/fs/suid_dumpable") != "0") {
        GTEST_SKIP() << "core files are not written into the working folder here: " << pattern;
    }
    createVault(1, kPassword);
    const auto folder = home.path() / "cwd";
    std::filesystem::create_directories(folder);
    std::string command = "cd '" + folder.string() + "' && ulimit -c unlimited && exec";
    for (const auto& arg : cli({"unlock", "--no-mount", "--password-stdin"})) {
        command += " '" + arg + "'";
    }
    auto child =
        std::make_unique<ChildProcess>(std::vector<std::string>{"/bin/sh", "-c", command}, env());
    child->write(kPassword + "\n");
    child->closeInput();
    ASSERT_TRUE(child->waitForOutput("/\n")) << child->out() << child->err();
    child->signal(SIGSEGV);
    EXPECT_EQ(child->wait(), 128 + SIGSEGV);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        ADD_FAILURE() << "a core file: " << entry.path();
    }
}

/// Runs `args` and says whether it ended within `limit` (the process is ended when not).
bool endsWithin(ChildProcess& child, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (child.running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            child.kill();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST_F(CliServedVaultAccessTest, AHostileVaultDescriptionFailsAtOnceWithAClearError) {
    createVault(1, kPassword);
    const auto description = vault / "vault.json";
    struct Case {
        std::string name;
        std::function<void()> plant;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(description.c_str(), 0600), 0); },
         "is not a regular file"},
        {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", description); },
         "is not a regular file"},
        {"a file of 200 MB",
         [&] {
             std::ofstream(description).close();
             std::filesystem::resize_file(description, 200u << 20);
         },
         "is larger than"},
    };
    const std::string original = [&] {
        std::ifstream in(description);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(description);
        c.plant();
        ChildProcess unlock(cli({"unlock", "--no-mount", "--password-stdin"}), env());
        unlock.write(kPassword + "\n");
        unlock.closeInput();
        ASSERT_TRUE(endsWithin(unlock, std::chrono::seconds(20))) << "unlock hangs";
        EXPECT_EQ(unlock.wait(), 1);
        EXPECT_NE(unlock.err().find("vault.json"), std::string::npos) << unlock.err();
        EXPECT_NE(unlock.err().find(c.error), std::string::npos) << unlock.err();
    }
    // The real description back: the vault opens as before.
    std::filesystem::remove(description);
    std::ofstream(description) << original;
    auto [child, url] = serve({"unlock", "--no-mount", "--password-stdin"}, kPassword + "\n");
    EXPECT_FALSE(url.empty()) << child->err();
    child->terminate();
    EXPECT_EQ(child->wait(), 0) << child->err();
}

}  // namespace
}  // namespace quillvex
