#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/FingerprintHardwareProbe.h"
#include "platform/HardwareScanner.h"
#include "platform/windows/WindowsMicrophoneHardwareProbe.h"

namespace quillvex {
namespace {

/// Answers a fixed yes or no, or fails; records that it was asked.
class ScriptedProbe : public HardwareProbe {
  public:
    explicit ScriptedProbe(std::optional<bool> answer, std::vector<std::string>* log = nullptr,
                           std::string name = {})
        : answer_(answer), log_(log), name_(std::move(name)) {}
    bool present() override {
        if (log_) log_->push_back(name_);
        if (!answer_) throw std::runtime_error("device query failed");
        return *answer_;
    }

  private:
    std::optional<bool> answer_;
    std::vector<std::string>* log_;
    std::string name_;
};

TEST(HardwareScannerTest, AsksInOrderAndAFailingProbeReadsAsAbsentWithoutStoppingTheNext) {
    std::vector<std::string> asked;
    HardwareScanner scanner(std::make_shared<ScriptedProbe>(std::nullopt, &asked, "fingerprint"),
                            std::make_shared<ScriptedProbe>(true, &asked, "camera"),
                            std::make_shared<ScriptedProbe>(std::nullopt, &asked, "microphone"));
    EXPECT_EQ(scanner.scan(), (HardwareScanResult{false, true, false}));
    EXPECT_EQ(asked, (std::vector<std::string>{"fingerprint", "camera", "microphone"}));
}

TEST(HardwareScannerTest, AMissingProbeReadsAsAbsent) {
    HardwareScanner scanner(std::make_shared<ScriptedProbe>(true), nullptr,
                            std::make_shared<ScriptedProbe>(true));
    EXPECT_EQ(scanner.scan(), (HardwareScanResult{true, false, true}));
}

/// Local authentication whose two queries answer as set, recording the order of asking.
class ScriptedAuthentication : public LocalAuthentication {
  public:
    bool isDeviceSupported() override {
        asked.push_back("supported");
        if (fail) throw std::runtime_error("service unavailable");
        return supported;
    }
    bool canCheckBiometrics() override {
        asked.push_back("biometrics");
        if (fail) throw std::runtime_error("service unavailable");
        return biometrics;
    }
    bool authenticate(std::string_view) override { throw std::logic_error("never prompted"); }

    bool biometrics = false;
    bool supported = false;
    bool fail = false;
    std::vector<std::string> asked;
};

TEST(FingerprintHardwareProbeTest, EitherQueryAnsweringYesCountsAndTheSecondIsAskedOnlyAfterANo) {
    struct Case {
        bool biometrics;
        bool supported;
        bool expected;
        std::vector<std::string> asked;
    };
    const std::vector<Case> cases = {
        {true, false, true, {"biometrics"}},
        {false, true, true, {"biometrics", "supported"}},
        {false, false, false, {"biometrics", "supported"}},
    };
    for (const auto& c : cases) {
        auto authentication = std::make_shared<ScriptedAuthentication>();
        authentication->biometrics = c.biometrics;
        authentication->supported = c.supported;
        FingerprintHardwareProbe probe(authentication);
        EXPECT_EQ(probe.present(), c.expected) << c.biometrics << c.supported;
        EXPECT_EQ(authentication->asked, c.asked);
    }
}

TEST(FingerprintHardwareProbeTest, AFailingFacilityGivesNotDetectedInTheScan) {
    auto authentication = std::make_shared<ScriptedAuthentication>();
    authentication->fail = true;
    HardwareScanner scanner(std::make_shared<FingerprintHardwareProbe>(authentication),
                            std::make_shared<ScriptedProbe>(true),
                            std::make_shared<ScriptedProbe>(true));
    EXPECT_EQ(scanner.scan(), (HardwareScanResult{false, true, true}));
}

/// Hands back a captured PowerShell run, or cannot start it.
class CapturedCommandRunner : public HardwareCommandRunner {
  public:
    HardwareCommandOutput run(const ProcessCommand& command) override {
        commands.push_back(command);
        if (cannotStart) throw ProcessStartError("Cannot start powershell");
        return output;
    }

    HardwareCommandOutput output;
    bool cannotStart = false;
    std::vector<ProcessCommand> commands;
};

TEST(WindowsMicrophoneHardwareProbeTest, RunsTheAudioEndpointListingAsPlainArguments) {
    const ProcessCommand expected{
        "powershell",
        {"-Command",
         "Get-CimInstance -ClassName Win32_PnPEntity | Where-Object { $_.PNPClass -eq "
         "'AudioEndpoint' } | Select-Object -ExpandProperty Name"}};
    EXPECT_EQ(WindowsMicrophoneHardwareProbe::command(), expected);
}

TEST(WindowsMicrophoneHardwareProbeTest, SubstringRuleOnCapturedListings) {
    struct Case {
        const char* name;
        const char* listing;
        bool microphone;
    };
    const Case cases[] = {
        {"speakers only", "Speakers (Realtek(R) Audio)\r\nHeadphones (USB Audio)\r\n", false},
        {"digital output", "Digital Audio (S/PDIF) (High Definition Audio Device)\r\n", false},
        {"microphone array",
         "Speakers (Realtek(R) Audio)\r\nMicrophone Array (Intel Smart Sound)\r\n", true},
        {"upper-case short name", "HEADSET MIC (JABRA EVOLVE 65)\r\n", true},
        {"mic inside another word", "Dynamic Range Speakers (Contoso)\r\n", true},
        {"line input", "Line In (USB Audio CODEC)\r\nDigital Input (S/PDIF)\r\n", true},
        {"nothing printed", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WindowsMicrophoneHardwareProbe::namesIncludeMicrophone(c.listing), c.microphone)
            << c.name;
    }
}

TEST(WindowsMicrophoneHardwareProbeTest,
     AFailedPowerShellIsNotDetectedEvenWhenItsOutputWouldMatch) {
    auto runner = std::make_shared<CapturedCommandRunner>();
    WindowsMicrophoneHardwareProbe probe(runner);

    runner->output = {0, "Microphone (USB Audio)\r\n"};
    EXPECT_TRUE(probe.present());
    runner->output = {1, "Microphone (USB Audio)\r\n"};
    EXPECT_FALSE(probe.present());
    EXPECT_EQ(runner->commands.size(), 2u);
    EXPECT_EQ(runner->commands.front(), WindowsMicrophoneHardwareProbe::command());
}

TEST(WindowsMicrophoneHardwareProbeTest, APowerShellThatCannotStartGivesNotDetectedInTheScan) {
    auto runner = std::make_shared<CapturedCommandRunner>();
    runner->cannotStart = true;
    HardwareScanner scanner(std::make_shared<ScriptedProbe>(true),
                            std::make_shared<ScriptedProbe>(true),
                            std::make_shared<WindowsMicrophoneHardwareProbe>(runner));
    EXPECT_EQ(scanner.scan(), (HardwareScanResult{true, true, false}));
}

}  // namespace
}  // namespace quillvex
