/*
 * Carries out the subcommands of the program. runCommand picks the handler by name; a handler
 * first checks its options, then in most cases builds the long-lived services on the profile
 * folder and works through them, either by direct calls or by controller events that settle waits
 * out. Results go to console.out and refusals to console.err, and the return value is the exit
 * code; wrong usage is thrown as UsageError instead. Unlock and recover end in serveUnlocked,
 * while create and join lock the vault once they have succeeded.
 */
#include "cli/Commands.h"

#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "biometrics/FingerprintFactor.h"
#include "biometrics/ui/VoiceFactorDialogModel.h"
#include "cli/CheckProgressLine.h"
#include "cli/CliServices.h"
#include "cli/EventWait.h"
#include "cli/FactorChecks.h"
#include "cli/LockRequest.h"
#include "cli/SecretInput.h"
#include "cli/TerminationRequests.h"
#include "cli/ShieldGuard.h"
#include "cli/UnlockedSession.h"
#include "controller/SystemSessionWatcher.h"
#include "controller/WalkAwayLock.h"
#include "mount/VaultBackendFactory.h"
#include "platform/DriveMounter.h"
#include "profile/PreferenceKeys.h"
#include "profile/ServingRecord.h"
#include "recovery/NormalizeMnemonic.h"
#include "settings/SettingsChoices.h"
#include "store/VaultCheck.h"
#include "store/ftp/FtpStorageBackend.h"
#include "vault/PasswordPolicy.h"
#include "vault/ProfileSeenIndex.h"
#include "vault/UnlockMessages.h"
#include "vault/VaultFolder.h"

namespace quillvex::cli {
namespace {

using Kind = VaultState::Kind;

std::filesystem::path configDirectory(const CommandLine& line) {
    return line.configDir() ? std::filesystem::path(*line.configDir())
                            : PreferencesStore::defaultDirectory();
}

/// Adds the event and turns the event loop until its handler has published its last state.
const VaultState& settle(VaultController& controller, VaultEvent event) {
    bool done = false;
    // Connected before the event is added, so a state published during add is not missed. Working
    // sets the flag back to false, so only a state that is not Working ends the wait.
    auto connection = QObject::connect(&controller, &VaultController::stateChanged,
                                       [&] { done = controller.state().kind != Kind::Working; });
    controller.add(std::move(event));
    waitUntil([&] { return done; });
    // The handler refers to locals of this function, so it must not stay connected after the
    // return.
    QObject::disconnect(connection);
    return controller.state();
}

std::string driveOption(const CommandLine& line, const PreferencesStore& preferences) {
    const std::string drive = line.value("drive").value_or(preferences.driveLetter());
    DriveLetter::parse(drive);  // refuses anything but a letter and a colon
    return drive;
}

// Returns the exit code so a command can print and leave in one statement; passwordWithFactors
// uses it for the message alone.
int failWith(Console& console, const std::string& message) {
    console.err << message << '\n';
    return kFailure;
}

/// Asks for "yes" on a terminal before something is deleted for good. Off a terminal nobody
/// can answer: the command is refused with `offTerminalRefusal`, or, when there is none, the
/// flag that led here already stands for the consent.
bool confirmed(Console& console, const std::string& what, const char* offTerminalRefusal) {
    if (!isatty(STDIN_FILENO)) {
        if (offTerminalRefusal) throw UsageError(offTerminalRefusal);
        return true;
    }
    // The question goes to the error stream, so it is seen even when the output is redirected.
    console.err << what << "\nType yes to go on: " << std::flush;
    std::string answer;
    // At the end of input the answer stays empty, which counts as no; only the exact word yes goes
    // on.
    std::getline(console.in, answer);
    return answer == "yes";
}

// Fits a prompt into a sentence: "New vault password" is asked again as "Confirm new vault
// password". The empty check guards the write to the first character.
std::string lowerFirst(std::string text) {
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

SecretString readNewPassword(SecretInput& input, bool fromStdin,
                             const std::string& prompt = "Vault password") {
    SecretString password = input.read(prompt);
    // The policy is applied before the confirmation is asked for, so nobody retypes a password
    // that will be refused.
    if (auto error = passwordpolicy::passwordError(password)) throw std::runtime_error(*error);
    // Repeating guards against a typing slip, which a password from standard input does not risk,
    // so there it is read only once.
    if (!fromStdin) {
        const SecretString confirmation = input.read("Confirm " + lowerFirst(prompt));
        if (auto error = passwordpolicy::confirmationError(password, confirmation))
            throw std::runtime_error(*error);
    }
    return password;
}

// The caller must have made sure that --ftp-host is present, since its value is dereferenced
// unchecked; create and join both do.
FtpSettings ftpSettings(const CommandLine& line, SecretInput& input) {
    FtpSettings ftp;
    ftp.host = *line.value("ftp-host");
    ftp.port = static_cast<int>(line.integer("ftp-port", 1, 65535).value_or(21));
    ftp.username = line.value("ftp-user").value_or("");
    ftp.remotePath = line.value("ftp-path").value_or("");
    // Tested before the password is read, so a missing option does not cost a prompt.
    if (ftp.username.empty() || ftp.remotePath.empty())
        throw UsageError("--ftp-user and --ftp-path are needed");
    ftp.password = SecureBytes(input.read("FTP password").view());
    return ftp;
}

void printBackups(Console& console, const std::vector<SecretString>& backups) {
    console.out << "Backup phrases (any two rebuild the master key; they are shown only now):\n";
    for (std::size_t i = 0; i < backups.size(); ++i)
        console.out << i + 1 << ". " << backups[i] << '\n';
    console.out << std::flush;
}

// ---------------------------------------------------------------------------------------

int status(CommandLine& line, Console& console) {
    // The braces list value options, repeatable options and switches in that order. Both
    // positional limits keep their default of 0, so a stray word is refused.
    line.validate({{}, {}, {"json"}});
    const auto folder = configDirectory(line);
    CliServices services(folder, true);
    VaultService& service = services.service();
    const bool ftp = service.storageType() == "ftp";
    std::string vault = service.vaultPath().string();
    if (ftp) {
        auto& p = services.preferences();
        vault = "ftp://" + p.ftpUsername() + '@' + p.ftpHost() + ':' + std::to_string(p.ftpPort()) +
                '/' + p.ftpRemotePath();
    }
    const auto served = ServingRecord::current(folder);
    // No serving record means locked; a record tells mounted from unlocked by whether it has a
    // mount point, which a vault served over WebDAV alone lacks.
    const char* state = !served ? "locked" : served->mountPoint ? "mounted" : "unlocked";
    if (line.has("json")) {
        nlohmann::ordered_json json{
            {"storage", service.storageType()}, {"vault", vault},
            {"drive", service.driveLetter()},   {"created", service.isVaultCreated()},
            {"level", service.authLevel()},     {"state", state}};
        // These keys are absent while the vault is locked, so a reader of the JSON must test state
        // first. A vault served without a drive has mountPoint present but null.
        if (served) {
            json["pid"] = served->pid;
            json["program"] = served->program;
            json["since"] = served->since;
            json["address"] = served->address;
            json["mountPoint"] = served->mountPoint ? nlohmann::ordered_json(*served->mountPoint)
                                                    : nlohmann::ordered_json();
        }
        console.out << json.dump() << '\n';
        return kSuccess;
    }
    console.out << "storage: " << service.storageType() << '\n';
    console.out << "vault: " << vault << '\n';
    console.out << "drive: " << service.driveLetter() << '\n';
    console.out << "created: " << (service.isVaultCreated() ? "yes" : "no") << '\n';
    console.out << "level: " << service.authLevel() << '\n';
    console.out << "state: " << state << '\n';
    if (served) {
        console.out << "served by: " << served->program << " (process " << served->pid << ") since "
                    << served->since << '\n';
        console.out << "webdav: " << served->address << '\n';
        if (served->mountPoint) console.out << "mounted at: " << *served->mountPoint << '\n';
    }
    return kSuccess;
}

/// Asks the profile's serving process to lock, waiting at most `timeout`; false (with the
/// reason printed) when the vault stayed unlocked.
bool lockServingProcess(const std::filesystem::path& folder, bool force,
                        std::chrono::seconds timeout, Console& console) {
    LockRequest request(folder);
    switch (request.send(force, timeout)) {
        case LockRequest::Outcome::kNotServed:
            console.out << "The vault is locked.\n";
            return true;
        case LockRequest::Outcome::kLocked:
            console.out << "Vault locked.\n";
            return true;
        case LockRequest::Outcome::kStillUnlocked:
            break;
    }
    console.err << request.detail() << '\n';
    return false;
}

int lock(CommandLine& line, Console& console) {
    line.validate({{"timeout"}, {}, {"force"}});
    const auto timeout = std::chrono::seconds(line.integer("timeout", 1, 86400).value_or(120));
    return lockServingProcess(configDirectory(line), line.has("force"), timeout, console)
               ? kSuccess
               : kFailure;
}

int open(CommandLine& line, Console& console) {
    line.validate({{"vault", "drive"}, {}, {}});
    const auto folder = line.value("vault");
    if (!folder) throw UsageError("--vault is needed");
    CliServices services(configDirectory(line), true);
    // Made absolute so that the stored path does not depend on the working directory of a later
    // run: "vault" typed in /srv becomes /srv/vault.
    const auto path = std::filesystem::absolute(*folder);
    // Refused before the location is stored, so the profile keeps its earlier vault.
    if (const auto refusal = vaultfolder::openRefusal(path)) return failWith(console, *refusal);
    services.service().setLocalVaultLocation(path, driveOption(line, services.preferences()));
    settle(services.controller(), vaultevent::CheckVaultStatus{});
    console.out << "Vault folder set to " << path.string() << '\n';
    return kSuccess;
}

int create(CommandLine& line, Console& console) {
    line.validate({{"vault", "level", "drive", "ftp-host", "ftp-port", "ftp-user", "ftp-path"},
                   {},
                   {"password-stdin", "force"}});
    const int level = static_cast<int>(line.integer("level", 1, 4).value_or(defaultVaultLevel()));
    const bool fromStdin = line.has("password-stdin");
    SecretInput input(fromStdin, STDIN_FILENO);
    CliServices services(configDirectory(line), true);
    VaultService& service = services.service();
    const std::string drive = driveOption(line, services.preferences());

    const bool force = line.has("force");
    if (line.has("ftp-host")) {
        if (line.has("vault")) throw UsageError("--vault and --ftp-host exclude each other");
        // Asked for any --force, since nothing here has looked into the FTP directory yet; the
        // local branch can look first and asks only when a vault is there to be replaced.
        if (force && !confirmed(console,
                                "This deletes any vault in the FTP directory, with its index "
                                "and every stored file.",
                                nullptr)) {
            return failWith(console, "Create cancelled.");
        }
        // The vault password is read before the FTP password; input fed through --password-stdin
        // must keep that order, here and in join.
        const SecretString password = readNewPassword(input, fromStdin);
        const FtpSettings ftp = ftpSettings(line, input);
        std::vector<SecretString> backups;
        try {
            backups = service.createFtpVault(password, level, drive, ftp, force);
        } catch (const VaultAlreadyExists&) {
            return failWith(console, "The FTP directory " + ftp.remotePath +
                                         " already holds a vault; use --force to replace it");
        } catch (const VaultCreatedButNotMounted& e) {
            // The vault exists and these phrases are its only backup: they must be shown.
            printBackups(console, e.backupMnemonics);
            return failWith(console, e.what());
        }
        printBackups(console, backups);
    } else {
        const auto folder = line.value("vault");
        if (!folder) throw UsageError("--vault or --ftp-host is needed");
        const auto path = std::filesystem::absolute(*folder);
        const bool replacing = vaultfolder::holdsVault(path);
        // Without --force an existing vault ends the command here, before any password is read or
        // the profile is changed.
        if (replacing && !force) {
            return failWith(console, "The folder " + path.string() +
                                         " already holds a vault; use --force to replace it");
        }
        if (replacing && !confirmed(console,
                                    "This deletes the vault in " + path.string() +
                                        ": vault.json, metadata.json.enc and every file in data/.",
                                    nullptr)) {
            return failWith(console, "Create cancelled.");
        }
        // Read before anything is stored or erased: a password the policy refuses throws and
        // leaves the old vault as it was. Not const, because it is moved into the event.
        SecretString password = readNewPassword(input, fromStdin);
        // Must come before the erasure, which takes no path and works on the vault the service
        // points at.
        service.setLocalVaultLocation(path, drive);
        // The old index and blobs go, or the new key would find an index it cannot open.
        if (replacing) service.eraseStoredVault();
        const VaultState& state =
            settle(services.controller(), vaultevent::CreateVault{std::move(password), level});
        // The event reports failure through the state, where the FTP branch above gets an
        // exception.
        if (state.kind != Kind::Unlocked) {
            // A failed mount leaves a vault whose only backup is on the error state.
            if (!state.backupMnemonics.empty()) printBackups(console, state.backupMnemonics);
            return failWith(console, state.message);
        }
        printBackups(console, state.backupMnemonics);
    }
    // Both branches end with a lock, so the command does not leave the new vault open after its
    // phrases are printed.
    settle(services.controller(), vaultevent::LockVault{});
    return kSuccess;
}

int join(CommandLine& line, Console& console) {
    line.validate(
        {{"drive", "ftp-host", "ftp-port", "ftp-user", "ftp-path"}, {}, {"password-stdin"}});
    if (!line.has("ftp-host")) throw UsageError("--ftp-host is needed");
    SecretInput input(line.has("password-stdin"), STDIN_FILENO);
    CliServices services(configDirectory(line), true);
    const std::string drive = driveOption(line, services.preferences());
    const SecretString password = input.read("Vault password");
    const FtpSettings ftp = ftpSettings(line, input);
    // The service gives only a boolean, so the message lists the possible causes.
    if (!services.service().joinFtpVault(password, drive, ftp)) {
        return failWith(console,
                        "Could not adopt the FTP vault: unreachable server, no vault there, or a "
                        "wrong password.");
    }
    settle(services.controller(), vaultevent::LockVault{});
    console.out << "FTP vault adopted.\n";
    return kSuccess;
}

int serveUnlocked(CliServices& services, Console& console, const VaultState& state,
                  CommandLine& line) {
    // Shared end of unlock and recover: a failed event arrives here as a state that is not
    // Unlocked, and its message becomes the output.
    if (state.kind != Kind::Unlocked) return failWith(console, state.message);
    std::unique_ptr<ShieldGuard> shield;
    if (const auto shieldFolder = line.value("shield"))
        shield = std::make_unique<ShieldGuard>(*shieldFolder, services.controller(),
                                               services.preferences(), console.out);
    // The screen lock, sleep and the session's end lock the vault, as in the desktop
    // application; a server has none of them and may say so with --no-lock-on-sleep.
    std::unique_ptr<SessionWatcher> watcher;
    // The walk-away lock is given the watcher by reference, so the watcher is declared first and
    // destroyed after it. Both pointers stay empty with --no-lock-on-sleep.
    std::unique_ptr<WalkAwayLock> walkAway;
    if (!line.has("no-lock-on-sleep")) {
        watcher = makeSystemSessionWatcher();
        walkAway =
            std::make_unique<WalkAwayLock>(services.controller(), services.preferences(), *watcher);
    }
    UnlockedSession session(services.controller(), services.service(), console.out);
    session.run(services.mountLocation(), configDirectory(line));
    return kSuccess;
}

// Throws instead of returning false, so a mistyped path is reported as such and not as a factor
// that failed. A directory can open as a stream on some systems, hence the test for a regular
// file.
void requireReadable(const std::filesystem::path& file, const char* what) {
    // Opening it asks what access(R_OK) would, and also takes Windows' wide file names.
    if (!std::filesystem::is_regular_file(file) || !std::ifstream(file, std::ios::binary)) {
        throw std::runtime_error(std::string("Cannot read the ") + what + " file " + file.string());
    }
}

/// A --voice file that is no recording is refused before any password is read.
void refuseNonRecording(CommandLine& line) {
    if (const auto audio = line.value("voice");
        audio && !VoiceFactorDialogModel::isRecording(*audio)) {
        throw UsageError("--voice takes a .wav, .mp3 or .m4a recording, not " + *audio);
    }
}

/// The password, once every factor of the vault's level has passed; none (the reason printed)
/// otherwise.
std::optional<SecretString> passwordWithFactors(CommandLine& line, Console& console,
                                                CliServices& services) {
    SecretInput input(line.has("password-stdin"), STDIN_FILENO);
    VaultService& service = services.service();
    // Tested before the prompt, so nobody types a password for a vault that is not there.
    if (!service.isVaultCreated()) {
        failWith(console, "No vault is recorded for this profile.");
        return std::nullopt;
    }
    const int level = service.authLevel();

    SecretString password = input.read("Vault password");
    if (password.empty()) {
        failWith(console, unlockmessages::kPasswordMissing);
        return std::nullopt;
    }

    FactorChecks factors(services.sharedPreferences(), services.nativeHost(), console.out,
                         services.verbose());
    // Failures are collected, not returned at the first one, so one run names all that is lacking.
    // At level 3 with a passing fingerprint and no --face, the list holds just kFace.
    std::vector<std::string> missing;
    // The level is tested first, so a level 1 vault starts no fingerprint check.
    if (level >= 2 && !factors.fingerprint()) missing.push_back(unlockmessages::kFingerprint);
    if (level >= 3) {
        const auto image = line.value("face");
        if (image) requireReadable(*image, "face image");
        // A face that was not given counts as missing; the order of the test also keeps an empty
        // option from being dereferenced.
        if (!image || !factors.face(*image)) missing.push_back(unlockmessages::kFace);
    }
    if (level >= 4) {
        const auto audio = line.value("voice");
        if (audio) requireReadable(*audio, "voice recording");
        if (!audio || !factors.voice(*audio)) missing.push_back(unlockmessages::kVoice);
    }
    if (!missing.empty()) {
        failWith(console, unlockmessages::missingFactors(missing, level));
        return std::nullopt;
    }
    // The password itself has not been tried yet: unlock does so through its event, check through
    // masterKeyForPassword.
    return password;
}

int unlock(CommandLine& line, Console& console) {
    line.validate(
        {{"face", "voice", "shield"}, {}, {"password-stdin", "no-mount", "no-lock-on-sleep"}});
    refuseNonRecording(line);
    // Only unlock and recover let the services mount a drive, and --no-mount turns that off; the
    // other commands that build them pass true.
    CliServices services(configDirectory(line), line.has("no-mount"), line.verbose());
    auto password = passwordWithFactors(line, console, services);
    if (!password) return kFailure;
    const VaultState& state =
        settle(services.controller(), vaultevent::UnlockWithPassword{std::move(*password)});
    return serveUnlocked(services, console, state, line);
}

void printCheck(Console& console, const VaultCheckReport& report) {
    using Index = VaultCheckReport::Index;
    switch (report.index) {
        case Index::kOpened:
            console.out << "Index: opens; " << report.files << " files checked\n";
            break;
        case Index::kAbsent:
            console.out << "Index: missing\n";
            break;
        case Index::kNotOpenable:
            console.out << "Index: does not open with this vault's key\n";
            break;
    }
    for (const auto& path : report.missingBlobs) console.out << "Missing content: " << path << '\n';
    for (const auto& path : report.damagedBlobs) console.out << "Damaged content: " << path << '\n';
    for (const auto& uuid : report.unreferencedBlobs) {
        console.out << "Unreferenced sealed file: data/" << uuid << '\n';
    }
    for (const auto& name : report.leftovers)
        console.out << "Leftover temporary file: " << name << '\n';
    for (const auto& name : report.damagedJournals)
        console.out << "Damaged journal (not read whole): " << name << '\n';
    if (!report.listed) console.out << "The storage cannot list its files; they were not checked\n";
    // healthy() decides both this closing line and the exit code of check, so the two agree.
    if (report.healthy()) {
        console.out << "The vault is healthy.\n";
    } else {
        console.out << "Problems found. \"" << kRepairCommand
                    << "\" recovers unreferenced sealed files and rebuilds a missing index.\n";
    }
}

int check(CommandLine& line, Console& console) {
    line.validate({{"face", "voice"}, {}, {"password-stdin", "repair"}});
    refuseNonRecording(line);
    CliServices services(configDirectory(line), true);
    const auto password = passwordWithFactors(line, console, services);
    if (!password) return kFailure;
    // From here on, Ctrl+C ends the check at its next piece (changing nothing), not the
    // process at once.
    TerminationRequests interrupts;
    const auto key = services.service().masterKeyForPassword(*password);
    // This is where check finds a wrong password: no key comes back, and the command ends before
    // the storage backend is made.
    if (!key) return failWith(console, "The password does not open this vault.");
    const auto backend = VaultBackendFactory::fromProfile(services.preferences());
    VaultCheck vaultCheck(*backend, *key);
    // A terminal sees how far the check has come.
    CheckProgressLine progressLine(console.err, isatty(STDERR_FILENO) != 0);
    // Called by the check as it goes: the return value is its permission to continue, false once a
    // termination request is pending, and check() then leaves with CheckInterrupted.
    vaultCheck.setProgress([&](std::size_t done, std::size_t files, std::uint64_t bytes) {
        progressLine.show(done, files, bytes);
        return !TerminationRequests::pending();
    });
    // Repair runs before the check, so the report and the exit code describe the vault as the
    // repair left it.
    if (line.has("repair")) {
        const VaultRepairReport repaired = vaultCheck.repair();
        // The index kept is the vault's from now on, even one older than this device has seen.
        ProfileSeenIndex(services.sharedPreferences()).forget();
        if (repaired.indexRebuilt) console.out << "Index rebuilt\n";
        for (const auto& path : repaired.recovered)
            console.out << "Recovered under its name: " << path << '\n';
        for (const auto& path : repaired.adopted) console.out << "Recovered: " << path << '\n';
        for (const auto& uuid : repaired.notAdopted) {
            console.out << "Left alone (does not open with this vault's key): data/" << uuid
                        << '\n';
        }
        for (const auto& name : repaired.removedLeftovers)
            console.out << "Removed: " << name << '\n';
        for (const auto& name : repaired.removedJournals)
            console.out << "Read and removed: " << name << '\n';
    }
    VaultCheckReport report;
    try {
        report = vaultCheck.check();
    } catch (const CheckInterrupted& e) {
        // The progress line shares this stream, so it is cleared before the message is written.
        progressLine.end();
        console.err << e.what() << '\n';
        return kInterrupted;
    }
    progressLine.end();
    printCheck(console, report);
    return report.healthy() ? kSuccess : kFailure;
}

int passwd(CommandLine& line, Console& console) {
    line.validate({{}, {}, {"password-stdin"}});
    const bool fromStdin = line.has("password-stdin");
    SecretInput input(fromStdin, STDIN_FILENO);
    CliServices services(configDirectory(line), true);
    VaultService& service = services.service();
    if (!service.isVaultCreated())
        return failWith(console, "No vault is recorded for this profile.");
    // Current first, then new: with --password-stdin the input must hold them in that order. The
    // new one is held to the policy before the service is asked to change anything.
    const SecretString current = input.read("Current vault password");
    const SecretString next = readNewPassword(input, fromStdin, "New vault password");
    if (!service.changePassword(current, next))
        return failWith(console, passwordpolicy::kCurrentDoesNotOpen);
    console.out << passwordpolicy::kChanged << '\n';
    return kSuccess;
}

int recover(CommandLine& line, Console& console) {
    line.validate({{"shield"}, {}, {"phrases-stdin", "no-mount", "no-lock-on-sleep"}});
    const bool serveOnly = line.has("no-mount");
    // Read like passwords: an argument would sit in the process's memory and in its
    // command line, readable by every user, for as long as the vault is served.
    SecretInput input(line.has("phrases-stdin"), STDIN_FILENO, "--phrases-stdin");
    std::vector<SecretString> phrases;
    // Two prompts, matching the two phrases that rebuild the master key; both answers are
    // normalized before they are tested or used.
    for (const char* prompt : {"Backup phrase 1", "Backup phrase 2"})
        phrases.push_back(normalizeMnemonic(input.read(prompt)));
    // Both phrases are read before either is judged, and the services are built only when neither
    // is empty.
    if (std::any_of(phrases.begin(), phrases.end(), [](auto& p) { return p.empty(); })) {
        return failWith(console, "Please enter at least 2 recovery mnemonics.");
    }
    CliServices services(configDirectory(line), serveOnly, line.verbose());
    settle(services.controller(), vaultevent::CheckVaultStatus{});
    const VaultState& state =
        settle(services.controller(), vaultevent::RecoverWithMnemonics{std::move(phrases)});
    return serveUnlocked(services, console, state, line);
}

int reset(CommandLine& line, Console& console) {
    line.validate({{}, {}, {"yes", "force"}});
    const auto folder = configDirectory(line);
    // A serving process is dealt with before the services are built: without --force the command
    // stops here, with it the process is asked to lock.
    if (const auto served = ServingRecord::current(folder)) {
        if (!line.has("force")) {
            return failWith(console, "The vault is unlocked: " + served->program + " (process " +
                                         std::to_string(served->pid) +
                                         ") serves it. Lock it first (\"quillvex-cli lock\"), "
                                         "or give --force to lock it and reset.");
        }
        // The request is sent with force and waits at most 120 seconds. If the vault is still
        // unlocked after it, nothing is deleted.
        if (!lockServingProcess(folder, true, std::chrono::seconds(120), console))
            return failWith(console, "Reset cancelled: the vault stayed unlocked.");
    }
    CliServices services(folder, true);
    VaultService& service = services.service();
    const std::string what = service.resetDescription();
    // --yes answers the question in advance; --force does not, as it only concerns the serving
    // process. Off a terminal the refusal text makes a missing --yes a usage error.
    if (!line.has("yes") &&
        !confirmed(console, what, "reset needs --yes when not run on a terminal")) {
        return failWith(console, "Reset cancelled.");
    }
    settle(services.controller(), vaultevent::ResetVault{});
    console.out << "Vault reset.\n";
    return kSuccess;
}

/// The user settings a command line may change, each checked as the settings screen checks it.
struct SettingRule {
    std::function<std::string(const PreferencesStore&)> get;
    // Checks the text and throws UsageError before it stores anything, so a refused value leaves
    // the setting as it was.
    std::function<void(PreferencesStore&, const std::string&)> set;
    const char* allowed;
};

/// An on/off setting, read with its default applied.
SettingRule switchRule(std::string_view key, bool (PreferencesStore::*read)() const) {
    // The key is captured as a view, not a copy, so it must name text that outlives the rule
    // table, such as a constant. The member pointer lets one rule shape read different switches.
    return {
        [read](const PreferencesStore& p) { return std::string((p.*read)() ? "true" : "false"); },
        [key](PreferencesStore& p, const std::string& v) {
            if (v != "true" && v != "false")
                throw UsageError(std::string(key) + " must be true or false");
            p.setBool(key, v == "true");
        },
        "true false"};
}

const std::map<std::string, SettingRule>& settingRules() {
    using namespace settingschoices;
    // Built on the first call and kept for the run, so config may hold an iterator into it. The
    // map key is the name typed on the command line; the preference key is given separately in the
    // rule.
    static const std::map<std::string, SettingRule> kRules = {
        {"drive_letter",
         {[](const PreferencesStore& p) { return p.driveLetter(); },
          [](PreferencesStore& p, const std::string& v) {
              if (!isDriveLetterChoice(v))
                  throw UsageError("drive_letter must be one of D: E: F: G: H: V: W: X: Y: Z:");
              p.setText(prefkeys::kDriveLetter, v);
          },
          "D: E: F: G: H: V: W: X: Y: Z:"}},
        {"auto_lock_minutes",
         {[](const PreferencesStore& p) { return std::to_string(p.autoLockMinutes()); },
          [](PreferencesStore& p, const std::string& v) {
              std::size_t used = 0;
              // Starts as a value outside the choices, for text that stoll rejects: an empty
              // string leaves used at 0, equal to its size, and only the -1 gets it refused.
              long long minutes = -1;
              try {
                  minutes = std::stoll(v, &used);
              } catch (const std::exception&) {
              }
              // "15m" parses to 15 with used at 2, but the text has 3 characters, so it is
              // refused.
              if (used != v.size() || !isAutoLockChoice(minutes)) {
                  throw UsageError("auto_lock_minutes must be one of 0 (never), 5, 15, 30, 60");
              }
              p.setInt(prefkeys::kAutoLockMinutes, minutes);
          },
          "0 5 15 30 60"}},
        {"monitor_sensitivity",
         {[](const PreferencesStore& p) {
              char text[16];
              std::snprintf(text, sizeof text, "%.2f", p.monitorSensitivity());
              return std::string(text);
          },
          [](PreferencesStore& p, const std::string& v) {
              std::size_t used = 0;
              double value = -1;
              try {
                  value = std::stod(v, &used);
              } catch (const std::exception&) {
              }
              // As for the minutes, the whole text must be consumed: "0.5x" stops after 3 of 4
              // characters. Text that is no number leaves -1, which is out of range.
              if (used != v.size() || !isSensitivityInRange(value)) {
                  throw UsageError("monitor_sensitivity must be a number from 0.30 to 0.90");
              }
              p.setReal(prefkeys::kMonitorSensitivity, value);
          },
          "0.30 to 0.90"}},
        {"minimize_to_tray",
         switchRule(prefkeys::kMinimizeToTray, &PreferencesStore::minimizeToTray)},
        {"lock_on_screen_lock",
         switchRule(prefkeys::kLockOnScreenLock, &PreferencesStore::lockOnScreenLock)},
        {"lock_on_sleep", switchRule(prefkeys::kLockOnSleep, &PreferencesStore::lockOnSleep)},
        {"lock_on_session_end",
         switchRule(prefkeys::kLockOnSessionEnd, &PreferencesStore::lockOnSessionEnd)},
    };
    return kRules;
}

int config(CommandLine& line, Console& console) {
    // No options, and two or three positionals, so args[0] and args[1] exist below; args[2] is
    // used only after the size is tested.
    line.validate({{}, {}, {}, 2, 3});
    const auto& args = line.positionals();
    const auto rule = settingRules().find(args[1]);
    if (rule == settingRules().end()) {
        throw UsageError(
            "Unknown setting " + args[1] +
            "; settings: drive_letter, auto_lock_minutes, monitor_sensitivity, minimize_to_tray, "
            "lock_on_screen_lock, lock_on_sleep, lock_on_session_end");
    }
    auto preferences = PreferencesStore::open(configDirectory(line));
    if (args[0] == "get" && args.size() == 2) {
        console.out << rule->second.get(*preferences) << '\n';
    } else if (args[0] == "set" && args.size() == 3) {
        rule->second.set(*preferences, args[2]);
    } else {
        // Also reached by a known verb with the wrong count, such as "config set drive_letter"
        // with its 2 positionals.
        throw UsageError("Use: config get KEY, or config set KEY VALUE");
    }
    return kSuccess;
}

}  // namespace

int runCommand(CommandLine& line, Console& console) {
    // A name added here needs a handler that validates its own options, since nothing checks them
    // before the call.
    static const std::map<std::string, std::function<int(CommandLine&, Console&)>> kCommands = {
        {"status", status}, {"open", open},       {"create", create}, {"join", join},
        {"unlock", unlock}, {"recover", recover}, {"reset", reset},   {"config", config},
        {"check", check},   {"lock", lock},       {"passwd", passwd},
    };
    const auto it = kCommands.find(line.command());
    // A line without a command has an empty name, which is not in the table and is refused here
    // too.
    if (it == kCommands.end()) throw UsageError("Unknown command: " + line.command());
    // Exceptions a handler throws pass through to the caller; the return value covers only the
    // outcomes it handled itself.
    return it->second(line, console);
}

}  // namespace quillvex::cli
