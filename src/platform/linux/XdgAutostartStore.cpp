/*
 * Stores each autostart entry as a small desktop file, and reads back the command it holds.
 * Reading, writing and deleting all get their file path from entryPath, which rejects unusable
 * names before the disk is touched. Writing encodes the program as a single Exec argument, and
 * reading decodes it again, so a plain program path comes back exactly as it was given.
 */
#include "platform/linux/XdgAutostartStore.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/linux/XdgAutostartExec.h"

namespace quillvex {
namespace {

constexpr std::string_view kGroup = "[Desktop Entry]";
constexpr std::string_view kExecKey = "Exec";

// The result is a view into the caller's text and is valid only as long as that text. Carriage
// returns are trimmed because getline leaves them on lines that end in CR LF.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

/// The raw Exec value of the main group, none when the entry has none.
std::optional<std::string> execValue(std::istream& in) {
    std::string line;
    bool inMainGroup = false;
    while (std::getline(in, line)) {
        const auto text = trim(line);
        if (text.empty() || text.front() == '#') continue;
        if (text.front() == '[') {
            // Any other group header switches matching off again, so an Exec key in a later action
            // group is not taken for the main command.
            inMainGroup = text == kGroup;
            continue;
        }
        if (!inMainGroup) continue;
        // Splitting at the first equals sign keeps later ones in the value: Exec=/opt/a --x=1
        // gives /opt/a --x=1.
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        // The whole key is compared, so TryExec does not match. The first match ends the search.
        if (trim(text.substr(0, equals)) == kExecKey)
            return std::string(trim(text.substr(equals + 1)));
    }
    return std::nullopt;
}

}  // namespace

XdgAutostartStore::XdgAutostartStore(std::filesystem::path directory)
    : directory_(std::move(directory)) {}

std::filesystem::path XdgAutostartStore::defaultDirectory() {
    // An empty variable counts as unset, here and for HOME below.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) {
        return std::filesystem::path(config) / "autostart";
    }
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        throw std::runtime_error("HOME is not set; the autostart folder is unknown");
    return std::filesystem::path(home) / ".config" / "autostart";
}

std::filesystem::path XdgAutostartStore::entryPath(std::string_view name) const {
    // The name becomes a file name: nothing in it may lead out of the autostart folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        throw std::invalid_argument("Invalid autostart entry name: " + std::string(name));
    }
    return directory_ / (std::string(name) + ".desktop");
}

std::optional<std::string> XdgAutostartStore::command(std::string_view name) {
    const auto path = entryPath(name);
    std::error_code error;
    // A file that is not there leaves error clear. It is set only when the check itself failed,
    // which must not be reported as a missing entry.
    if (!std::filesystem::exists(path, error)) {
        if (error)
            throw std::runtime_error("Cannot read " + path.string() + ": " + error.message());
        return std::nullopt;
    }
    std::ifstream in(path);
    if (!in) throw std::runtime_error("Cannot read " + path.string());
    const auto exec = execValue(in);
    // An empty string means that the entry exists without an Exec key, as opposed to no entry at
    // all.
    if (!exec) return std::string();
    const auto arguments = xdgexec::decode(*exec);
    // A command with arguments is reported as written, so it never equals a bare path.
    if (arguments.size() == 1) return arguments.front();
    // This is the raw value, with its quotes and escapes still in place. A blank Exec value
    // decodes to no arguments and also ends here, as an empty string.
    return *exec;
}

void XdgAutostartStore::write(std::string_view name, std::string_view program) {
    const auto path = entryPath(name);
    std::error_code error;
    // A folder that already exists is not an error.
    std::filesystem::create_directories(directory_, error);
    if (error)
        throw std::runtime_error("Cannot create " + directory_.string() + ": " + error.message());
    std::ostringstream entry;
    // The group header has to come first, since execValue skips keys that stand before it.
    entry << kGroup << '\n'
          << "Type=Application\n"
          << "Name=" << xdgexec::escapeString(name) << '\n'
          << kExecKey << '=' << xdgexec::encode({std::string(program)}) << '\n'
          << "Terminal=false\n"
          << "X-GNOME-Autostart-enabled=true\n";
    writeFileAtomically(path, entry.str());
}

void XdgAutostartStore::remove(std::string_view name) {
    const auto path = entryPath(name);
    std::error_code error;
    // Deleting an entry that does not exist sets no error and so counts as success.
    std::filesystem::remove(path, error);
    if (error) throw std::runtime_error("Cannot delete " + path.string() + ": " + error.message());
}

}  // namespace quillvex
