#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ProcessRunner.h"

namespace quillvex {

/// A process runner that runs nothing: it writes every run, start and terminate into a
/// shared log of steps, and answers runs with the exit code that `exitCode` picks.
class RecordingProcessRunner : public ProcessRunner {
  public:
    struct Step {
        enum class Kind { Run, Start, Terminate, Pause } kind;
        ProcessCommand command;  // for Terminate: the command of the ended process
        long long detail = 0;    // for Pause: milliseconds

        bool operator==(const Step&) const = default;
    };

    static Step ran(ProcessCommand command) { return {Step::Kind::Run, std::move(command)}; }
    static Step started(ProcessCommand command) { return {Step::Kind::Start, std::move(command)}; }
    static Step terminated(ProcessCommand command) {
        return {Step::Kind::Terminate, std::move(command)};
    }
    static Step paused(long long milliseconds) { return {Step::Kind::Pause, {}, milliseconds}; }

    /// Exit code for a run; may throw ProcessStartError to act as a program that is missing.
    std::function<int(const ProcessCommand&)> exitCode = [](const ProcessCommand&) { return 0; };
    /// Called before a start is recorded; may throw to act as a failed start.
    std::function<void(const ProcessCommand&)> onStart = [](const ProcessCommand&) {};
    /// Called for each run after it is recorded (a fetch can leave a file behind).
    std::function<void(const ProcessCommand&)> onRun = [](const ProcessCommand&) {};

    std::vector<Step> steps;

    int run(const ProcessCommand& command) override {
        steps.push_back(ran(command));
        onRun(command);
        return exitCode(command);
    }

    std::unique_ptr<ProcessHandle> start(const ProcessCommand& command) override {
        onStart(command);
        steps.push_back(started(command));
        return std::make_unique<Handle>(*this, command);
    }

  private:
    class Handle : public ProcessHandle {
      public:
        Handle(RecordingProcessRunner& runner, ProcessCommand command)
            : runner_(runner), command_(std::move(command)) {}
        bool isRunning() override { return running_; }
        int wait() override { return 0; }
        std::optional<int> waitFor(std::chrono::milliseconds) override {
            return running_ ? std::nullopt : std::optional<int>(0);
        }
        void terminate() noexcept override {
            if (running_) {
                running_ = false;
                runner_.steps.push_back(RecordingProcessRunner::terminated(command_));
            }
        }
        // Recorded as a termination: the plans tested here only care that the process ended.
        void kill() noexcept override { terminate(); }

      private:
        RecordingProcessRunner& runner_;
        ProcessCommand command_;
        bool running_ = true;
    };
};

inline void PrintTo(const ProcessCommand& command, std::ostream* out) {
    *out << "{" << command.program;
    for (const auto& arg : command.args) {
        *out << " [" << arg << "]";
    }
    *out << "}";
}

inline void PrintTo(const RecordingProcessRunner::Step& step, std::ostream* out) {
    using Kind = RecordingProcessRunner::Step::Kind;
    static const char* const kNames[] = {"run", "start", "terminate", "pause"};
    *out << kNames[static_cast<int>(step.kind)] << " ";
    if (step.kind == Kind::Pause) {
        *out << step.detail << " ms";
    } else {
        PrintTo(step.command, out);
    }
}

}  // namespace quillvex
