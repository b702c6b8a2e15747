#include "platform/windows/WindowsMicrophoneHardwareProbe.h"

#include <algorithm>
#include <array>
#include <string>

namespace quillvex {
namespace {

// "microphone" contains "mic"; it is kept so the list reads as the rule is stated.
constexpr std::array<std::string_view, 3> kMicrophoneWords = {"microphone", "mic", "input"};

}  // namespace

WindowsMicrophoneHardwareProbe::WindowsMicrophoneHardwareProbe(
    std::shared_ptr<HardwareCommandRunner> runner)
    : runner_(std::move(runner)) {}

ProcessCommand WindowsMicrophoneHardwareProbe::command() {
    return {"powershell",
            {"-Command",
             "Get-CimInstance -ClassName Win32_PnPEntity | Where-Object { $_.PNPClass -eq "
             "'AudioEndpoint' } | Select-Object -ExpandProperty Name"}};
}

bool WindowsMicrophoneHardwareProbe::namesIncludeMicrophone(std::string_view listing) {
    // The three words are ASCII, so ASCII lower-casing finds every spelling of them.
    std::string lower(listing);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return std::any_of(
        kMicrophoneWords.begin(), kMicrophoneWords.end(),
        [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

bool WindowsMicrophoneHardwareProbe::present() {
    const HardwareCommandOutput output = runner_->run(command());
    return output.exitCode == 0 && namesIncludeMicrophone(output.standardOutput);
}

}  // namespace quillvex
