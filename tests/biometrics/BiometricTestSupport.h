#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "biometrics/LogSink.h"
#include "biometrics/ui/FactorDialogModel.h"
#include "biometrics/ui/StepScheduler.h"
#include "platform/LocalAuthentication.h"
#include "platform/NativeHost.h"
#include "platform/SecretProtector.h"
#include "profile/PreferencesStore.h"
#include "support/TempDir.h"

namespace quillvex::testing {

inline void writeBytes(const std::filesystem::path& file, std::string_view bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

struct Rgb {
    std::uint8_t r, g, b;
};

/// A binary PPM image (stb_image reads PNM) whose pixel at (x, y) is `colour(x, y)`.
inline void writePpm(const std::filesystem::path& file, int width, int height,
                     const std::function<Rgb(int, int)>& colour) {
    std::string bytes = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb c = colour(x, y);
            bytes += static_cast<char>(c.r);
            bytes += static_cast<char>(c.g);
            bytes += static_cast<char>(c.b);
        }
    }
    writeBytes(file, bytes);
}

/// Collects diagnostic lines instead of printing them.
struct LogRecorder {
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();

    LogSink sink() const {
        return [lines = lines](const std::string& line) { lines->push_back(line); };
    }
    bool contains(std::string_view line) const {
        return std::find(lines->begin(), lines->end(), line) != lines->end();
    }
    bool containsPrefix(std::string_view prefix) const {
        return std::any_of(lines->begin(), lines->end(),
                           [&](const std::string& line) { return line.starts_with(prefix); });
    }
};

/// Runs background work and pauses only when told, on the test's thread, with a clock that
/// moves only by advance().
class ManualScheduler : public StepScheduler {
  public:
    using Clock = std::chrono::milliseconds;

    void runOffUiThread(std::function<UiStep()> work) override { work_.push_back(std::move(work)); }
    void runAfter(Clock delay, UiStep step) override {
        timers_.push_back({now_ + delay, sequence_++, std::move(step)});
    }

    /// Runs queued work (with the steps it returns) and every pause already over.
    void runReady() {
        while (runOneWork() || runOneTimerDueBy(now_)) {
        }
    }

    /// Moves the clock forward by `delay`, running everything that falls due on the way.
    void advance(Clock delay) {
        const Clock target = now_ + delay;
        runReady();
        for (;;) {
            auto next = earliestTimer();
            if (next == timers_.end() || next->due > target) break;
            now_ = next->due;
            runOneTimerDueBy(now_);
            runReady();
        }
        now_ = target;
        runReady();
    }

    std::size_t pendingWork() const { return work_.size(); }
    std::size_t pendingTimers() const { return timers_.size(); }

  private:
    struct Timer {
        Clock due;
        std::uint64_t sequence;
        UiStep step;
    };

    bool runOneWork() {
        if (work_.empty()) return false;
        auto work = std::move(work_.front());
        work_.pop_front();
        if (auto step = work()) step();
        return true;
    }

    std::vector<Timer>::iterator earliestTimer() {
        return std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
            return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
        });
    }

    bool runOneTimerDueBy(Clock time) {
        auto next = earliestTimer();
        if (next == timers_.end() || next->due > time) return false;
        auto step = std::move(next->step);
        timers_.erase(next);
        step();
        return true;
    }

    std::deque<std::function<UiStep()>> work_;
    std::vector<Timer> timers_;
    Clock now_{0};
    std::uint64_t sequence_ = 0;
};

/// A native host whose "authenticate" answer the test chooses; records what was asked.
class FakeNativeHost : public NativeHost {
  public:
    std::function<nlohmann::json()> answer = [] { return nullptr; };
    std::vector<std::pair<std::string, std::string>> requests;

    nlohmann::json invokeMethod(std::string_view channel, std::string_view method,
                                const nlohmann::json&) override {
        requests.emplace_back(channel, method);
        return answer();
    }
};

/// A local-authentication facility whose answers, or errors, the test sets.
class FakeLocalAuthentication : public LocalAuthentication {
  public:
    std::function<bool()> deviceSupported = [] { return false; };
    std::function<bool()> biometrics = [] { return false; };
    std::function<bool()> prompt = [] { return false; };
    int biometricQueries = 0;
    std::vector<std::string> reasons;

    bool isDeviceSupported() override { return deviceSupported(); }
    bool canCheckBiometrics() override {
        ++biometricQueries;
        return biometrics();
    }
    bool authenticate(std::string_view reason) override {
        reasons.emplace_back(reason);
        return prompt();
    }
};

inline std::function<bool()> answer(bool value) {
    return [value] { return value; };
}
inline std::function<bool()> failure(const char* text) {
    return [text]() -> bool { throw std::runtime_error(text); };
}

/// Stores secrets as they are: the biometric keys are not secrets, and tests need no keyring.
class PlainSecretProtector : public SecretProtector {
  public:
    std::string protect(std::string_view secret) override { return std::string(secret); }
    SecureBytes unprotect(std::string_view text) override { return SecureBytes(text); }
};

/// A preferences store in a temporary folder whose writes can be made to fail.
struct TestPreferences {
    TempDir folder;
    std::shared_ptr<bool> failWrites = std::make_shared<bool>(false);
    std::shared_ptr<PreferencesStore> store = std::make_shared<PreferencesStore>(
        folder.path() / "preferences.json", std::make_shared<PlainSecretProtector>(),
        [fail = failWrites](const std::filesystem::path& file, std::string_view content) {
            if (*fail) throw std::runtime_error("No space left on device");
            writeBytes(file, content);
        });
};

/// Counts what a dialog asked of its view and its opener.
struct DialogProbe {
    int verified = 0;
    int closeRequests = 0;
    int pickerRequests = 0;

    explicit DialogProbe(FactorDialogModel& dialog) {
        QObject::connect(&dialog, &FactorDialogModel::verified, [this] { ++verified; });
        QObject::connect(&dialog, &FactorDialogModel::closeRequested, [this] { ++closeRequests; });
        QObject::connect(&dialog, &FactorDialogModel::filePickerRequested,
                         [this] { ++pickerRequests; });
    }
};

}  // namespace quillvex::testing
