#pragma once

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace quillvex::testing {

/// A private system bus and a private session bus (two dbus-daemons), with a fake logind and
/// fake screen savers on them (tests/support/fake_session_services.py). Every process is
/// started here and ended by its id when this goes away.
class SessionBuses {
  public:
    SessionBuses() {
        system_ = startBus("system");
        session_ = startBus("session");
        fake_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/python3",
                                     QUILLVEX_SOURCE_DIR "/tests/support/fake_session_services.py"},
            environment());
        ready_ = fake_->waitForOutput("ready\n", std::chrono::seconds(20));
    }

    /// Whether both buses and the fake services came up.
    bool ready() const { return ready_; }
    /// What the fake services said so far.
    std::string log() const { return fake_->out() + fake_->err(); }

    /// The variables that point a program at these buses.
    std::map<std::string, std::string> environment() const {
        return {{"DBUS_SYSTEM_BUS_ADDRESS", systemAddress_},
                {"DBUS_SESSION_BUS_ADDRESS", sessionAddress_}};
    }
    const std::string& systemAddress() const { return systemAddress_; }
    const std::string& sessionAddress() const { return sessionAddress_; }

    /// Has the fake send a signal (a command of the fake) and waits until it has.
    bool send(const std::string& command) {
        const std::string done = "done " + command + "\n";
        const int before = count(done);
        fake_->write(command + "\n");
        return waitFor(done, before + 1);
    }
    /// Waits until the fake has said `line` (counted from the start of its output) `times`
    /// times.
    bool waitFor(const std::string& line, int times = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (count(line) < times) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            // Reads at least once more; the needle cannot be there yet, so it waits.
            fake_->waitForOutput("\x01", std::min(left, std::chrono::milliseconds(50)));
        }
        return true;
    }
    int count(const std::string& line) const {
        int found = 0;
        for (auto at = fake_->out().find(line); at != std::string::npos;
             at = fake_->out().find(line, at + line.size()))
            ++found;
        return found;
    }

  private:
    std::unique_ptr<ChildProcess> startBus(const std::string& name) {
        const std::string socket = (dir_.path() / name).string();
        auto bus = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork",
                                     "--print-address=1", "--address=unix:path=" + socket});
        if (bus->waitForOutput("\n", std::chrono::seconds(10))) {
            const std::string out = bus->out();
            (name == "system" ? systemAddress_ : sessionAddress_) = out.substr(0, out.find('\n'));
        }
        return bus;
    }

    TempDir dir_;
    std::string systemAddress_;
    std::string sessionAddress_;
    std::unique_ptr<ChildProcess> system_;
    std::unique_ptr<ChildProcess> session_;
    std::unique_ptr<ChildProcess> fake_;
    bool ready_ = false;
};

/// Points this process at the given buses while it lives (an empty session address: none),
/// then puts back what was set before.
class BusEnvironment {
  public:
    BusEnvironment(const std::string& system, const std::string& session)
        : system_(set("DBUS_SYSTEM_BUS_ADDRESS", system)),
          session_(set("DBUS_SESSION_BUS_ADDRESS", session)) {}
    ~BusEnvironment() {
        set("DBUS_SYSTEM_BUS_ADDRESS", system_);
        set("DBUS_SESSION_BUS_ADDRESS", session_);
    }
    BusEnvironment(const BusEnvironment&) = delete;
    BusEnvironment& operator=(const BusEnvironment&) = delete;

  private:
    /// Sets or (empty) removes a variable; what it held before.
    static std::string set(const char* name, const std::string& value) {
        const char* before = std::getenv(name);
        std::string previous = before ? before : "";
        if (value.empty()) {
            ::unsetenv(name);
        } else {
            ::setenv(name, value.c_str(), 1);
        }
        return previous;
    }

    std::string system_;
    std::string session_;
};

}  // namespace quillvex::testing
