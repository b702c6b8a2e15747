#pragma once

#include <memory>
#include <string_view>

#include "platform/HardwareCommandRunner.h"
#include "platform/HardwareProbe.h"

namespace quillvex {

/// A microphone on Windows: PowerShell lists the names of the audio end points (playback and
/// recording alike, one per line), and a name that speaks of a microphone or an input counts.
class WindowsMicrophoneHardwareProbe : public HardwareProbe {
  public:
    explicit WindowsMicrophoneHardwareProbe(std::shared_ptr<HardwareCommandRunner> runner);

    /// powershell -Command "Get-CimInstance ... AudioEndpoint ... Name".
    static ProcessCommand command();
    /// Whether the listing, lower-cased, contains "microphone", "mic" or "input" anywhere.
    /// Plain substrings: "Dynamic" counts, loudspeakers alone do not.
    static bool namesIncludeMicrophone(std::string_view listing);

    /// False when PowerShell ends with an error, whatever it printed; throws when it cannot
    /// be run.
    bool present() override;

  private:
    std::shared_ptr<HardwareCommandRunner> runner_;
};

}  // namespace quillvex
