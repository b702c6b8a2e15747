#pragma once

// Work that a test runs in a process of its own, to end it there (a crash at a chosen point, a
// kill from outside), on every platform: the test binary starts itself again and runs one named
// scenario instead of its tests. Windows has no fork(), and a forked copy of a threaded test
// process is fragile anyway; a fresh process of the same binary is neither.
//
// A scenario is registered at namespace scope, beside the test that uses it, and gets what it
// needs as text (a folder, a key in hex, a case number). The binary's main must be
// ChildScenarioMain.cpp (quillvex_test_folder's MAIN_WITH_SCENARIOS).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "crypto/SecureBytes.h"

namespace quillvex::test {

using ScenarioArgs = std::vector<std::string>;
/// Returns the process's exit code, unless it ends the process itself.
using Scenario = std::function<int(const ScenarioArgs&)>;

inline constexpr const char* kScenarioOption = "--child-scenario";

inline std::map<std::string, Scenario>& scenarios() {
    static std::map<std::string, Scenario> registered;
    return registered;
}

struct ScenarioRegistration {
    ScenarioRegistration(const std::string& name, Scenario scenario) {
        if (!scenarios().emplace(name, std::move(scenario)).second)
            throw std::logic_error("scenario registered twice: " + name);
    }
};

/// This test binary, as a path another process can start.
inline std::filesystem::path thisProgram() {
#ifdef _WIN32
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = 0;
    while ((length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) ==
           path.size())
        path.resize(path.size() * 2);
    path.resize(length);
    return std::filesystem::path(path);
#else
    return std::filesystem::read_symlink("/proc/self/exe");
#endif
}

/// Starts the scenario `name` in a new process of this binary; its output is collected.
inline std::unique_ptr<ChildProcess> startScenario(const std::string& name,
                                                   const ScenarioArgs& args) {
    std::vector<std::string> argv = {thisProgram().string(), kScenarioOption, name};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<ChildProcess>(argv);
}

/// A key passed to a scenario as text, and taken back.
inline std::string keyText(const SecureBytes& key) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : key.span()) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 15]);
    }
    return text;
}
inline SecureBytes keyFromText(const std::string& text) {
    SecureBytes key(text.size() / 2);
    for (std::size_t i = 0; i < key.size(); ++i)
        key.data()[i] = static_cast<std::uint8_t>(std::stoi(text.substr(2 * i, 2), nullptr, 16));
    return key;
}

}  // namespace quillvex::test
