/*
 * Holds the help text of each command and gives it out at two lengths. commandUsage() owns the
 * texts, keyed by command name; usageText() returns one of them whole, or all of them after the
 * program's own lines, and shortUsage() takes only the synopsis from the top of a text. Both add
 * the "Usage: " label themselves, and both fall back to the program's usage for a name that is not
 * in the map.
 */
#include "cli/Usage.h"

#include <map>

namespace quillvex::cli {
namespace {

// Ends in a line break, so both functions below can append straight to it.
constexpr const char* kProgramUsage =
    "Usage: quillvex-cli [--config-dir DIR] [--verbose] COMMAND [options]\n";

// A text has its synopsis lines first, which start with the program's name or are indented by at
// least three spaces, then description lines indented by two. shortUsage() depends on that layout:
// a first description line with three spaces would be shown as part of the synopsis, and a
// synopsis continuation with only two would end it early. The last line of a text needs its line
// break too, since usageText() joins the texts without a separator.
const std::map<std::string, std::string>& commandUsage() {
    // Built once, at the first call, and then shared. The functions below keep references and
    // iterators into it, which stay valid because the map is const and lives until the program
    // ends.
    static const std::map<std::string, std::string> kUsage = {
        {"status",
         "quillvex-cli status [--json]\n"
         "  Prints the profile and its state as \"key: value\" lines: storage, vault, drive,\n"
         "  created, level, state (locked, unlocked or mounted) and, while unlocked, the process\n"
         "  that serves it, its WebDAV address (without its login) and where it is mounted.\n"
         "  --json prints the same as one JSON object.\n"},
        {"lock",
         "quillvex-cli lock [--force] [--timeout SECONDS]\n"
         "  Asks the process that serves the profile's unlocked vault (a quillvex-cli unlock or\n"
         "  recover, or the desktop app) to lock it, and waits until it has (120 s by default).\n"
         "  The lock first saves what the drive still holds; --force locks even when that\n"
         "  cannot be saved, as a second Ctrl+C does. Exits with 0 once locked (also when it\n"
         "  was), 1 when the vault stayed unlocked.\n"},
        {"create",
         "quillvex-cli create --vault DIR [--level N] [--drive L] [--password-stdin] [--force]\n"
         "quillvex-cli create --ftp-host H [--ftp-port P] --ftp-user U --ftp-path PATH [--level "
         "N]\n"
         "                    [--drive L] [--password-stdin] [--force]\n"
         "  Creates a vault (level 1-4; default 4 where a fingerprint sensor can be checked,\n"
         "  else 1, the fingerprint being only simulated there) in the local folder DIR, or in\n"
         "  the FTP directory PATH. Prints the three backup phrases once, then locks. Refuses a\n"
         "  place that already holds a vault unless --force is given, which deletes that vault\n"
         "  (vault.json, index, every file in data/) first, after a \"yes\" when run on a\n"
         "  terminal. Passwords are asked without echo, or read as lines of standard input\n"
         "  with --password-stdin (vault password, then FTP password).\n"},
        {"join",
         "quillvex-cli join --ftp-host H [--ftp-port P] --ftp-user U --ftp-path PATH [--drive L]\n"
         "                  [--password-stdin]\n"
         "  Adopts the vault in an FTP directory by proving its password, then locks.\n"},
        {"open",
         "quillvex-cli open --vault DIR [--drive L]\n"
         "  Points the profile at an existing local vault folder; refuses a folder without a\n"
         "  readable vault.json.\n"},
        {"unlock",
         "quillvex-cli unlock [--password-stdin] [--face IMAGE] [--voice AUDIO] [--no-mount]\n"
         "                    [--shield DIR] [--no-lock-on-sleep]\n"
         "  Checks every factor of the vault's level (fingerprint through the platform check, "
         "face\n"
         "  and voice from the given files, enrolled on first use), unlocks and mounts the vault\n"
         "  (only serves it with --no-mount), and runs until interrupted (SIGINT or SIGTERM),\n"
         "  \"quillvex-cli lock\", auto-lock or a shield alarm on DIR; then locks. It also locks\n"
         "  when the screen locks, before the computer sleeps and at log-out or shutdown, as\n"
         "  the lock_on_* settings say, where the session can be followed (D-Bus);\n"
         "  --no-lock-on-sleep turns all of that off, for servers. With --verbose it prints a\n"
         "  line per file request.\n"},
        {"check",
         "quillvex-cli check [--repair] [--password-stdin] [--face IMAGE] [--voice AUDIO]\n"
         "  Opens the vault's key as unlock does and checks the vault without changing it: the\n"
         "  index opens, every file's sealed content is there and opens, and which sealed files\n"
         "  nothing names, which leftover temporary files lie around and whether a journal of\n"
         "  changes could not be read whole. Exits with 0 when healthy, 1 when problems were\n"
         "  found, 130 when Ctrl+C stopped it (a terminal sees its progress). --repair first\n"
         "  gives the files that the journals name their names back, then adds every other\n"
         "  unreferenced sealed file that opens with the vault's key to\n"
         "  the index as \"/Recovered/DATE UUID\" (making an index when there is none),\n"
         "  removes the journals and deletes leftovers older than a day; it deletes no sealed\n"
         "  file.\n"},
        {"passwd",
         "quillvex-cli passwd [--password-stdin]\n"
         "  Changes the vault's password: asks for the current one, then the new one twice (or\n"
         "  reads both as lines of standard input with --password-stdin). The master key, the\n"
         "  other factors and the backup phrases stay as they are; every device that shares\n"
         "  an FTP vault takes the new password at its next unlock.\n"},
        {"recover",
         "quillvex-cli recover [--phrases-stdin] [--no-mount] [--shield DIR] [--no-lock-on-sleep]\n"
         "  Unlocks with two of the three backup phrases, then runs as unlock does. The phrases "
         "are\n"
         "  asked without echo, or read as two lines of standard input with --phrases-stdin.\n"},
        {"reset",
         "quillvex-cli reset [--yes] [--force]\n"
         "  Wipes the vault files of the profile's folder and forgets its keys. Asks for\n"
         "  confirmation on a terminal; needs --yes otherwise. Refuses while another process\n"
         "  serves the vault, unless --force is given, which locks it first.\n"},
        {"config",
         "quillvex-cli config get KEY\n"
         "quillvex-cli config set KEY VALUE\n"
         "  Reads or changes a user setting: drive_letter, auto_lock_minutes, "
         "monitor_sensitivity,\n"
         "  minimize_to_tray, lock_on_screen_lock, lock_on_sleep, lock_on_session_end (true or\n"
         "  false: whether unlock locks when the screen locks, before the computer sleeps, and\n"
         "  at log-out, user switch or shutdown).\n"},
    };
    return kUsage;
}

}  // namespace

std::string usageText(const std::string& command) {
    const auto& usage = commandUsage();
    // For "lock" the result starts with "Usage: quillvex-cli lock [--force]". The empty name is
    // not a key, so it falls through to the text for the whole program.
    if (const auto it = usage.find(command); it != usage.end()) return "Usage: " + it->second;
    std::string text =
        std::string(kProgramUsage) +
        "  DIR overrides QUILLVEX_CONFIG_DIR. Commands: status, create, join, open,\n"
        "  unlock, recover, lock, passwd, check, reset, config. --verbose prints a line per\n"
        "  file request and the libraries' own notes; --version prints the version.\n"
        "  \"quillvex-cli COMMAND --help\" describes one command.\n\n";
    // A std::map iterates in key order, so the commands come out alphabetically, check first and
    // unlock last, whatever their order above.
    for (const auto& [name, lines] : usage) text += lines;
    return text;
}

// For "config" the result is "Usage: quillvex-cli config get KEY", then "quillvex-cli config set
// KEY VALUE" moved in by seven spaces, then the pointer to --help. The description never gets in,
// because the loop ends at its first line.
std::string shortUsage(const std::string& command) {
    const auto& usage = commandUsage();
    const auto it = usage.find(command);
    if (it == usage.end()) {
        return std::string(kProgramUsage) +
               "Try \"quillvex-cli --help\" for the commands and their options.\n";
    }
    // The synopsis is the lines that start with the program's name and their continuations,
    // which are indented further than the description's two spaces.
    std::string synopsis;
    std::size_t start = 0;
    while (start < it->second.size()) {
        const std::size_t end = it->second.find('\n', start);
        const std::string line = it->second.substr(start, end - start);
        // Leaves at the first line of description, so deeper indented lines further down could not
        // be mistaken for synopsis.
        if (!line.starts_with("quillvex-cli") && !line.starts_with("   ")) break;
        // The seven spaces are as wide as "Usage: ", so a second form or a continuation keeps its
        // column under the first line. For "create" this gives three lines: two forms and the
        // continuation of the second.
        synopsis += (synopsis.empty() ? "Usage: " : "       ") + line + '\n';
        // Steps past the line break. For a last line without one, end is npos: substr() has then
        // taken the rest of the text, and start at npos ends the loop.
        start = end == std::string::npos ? end : end + 1;
    }
    return synopsis + "Try \"quillvex-cli " + command + " --help\" for more.\n";
}

}  // namespace quillvex::cli
