/*
 * Takes whole vaults through their life with the command-line program running as child processes:
 * creation, unlocking with the factors of each level, recovery, replacement, repair and reset.
 * serve() starts a run and returns it with the address for uploads and downloads, while run() is
 * for commands expected to end by themselves. Tests that alter or compare vault files end the
 * serving run first, so the files are not in use. Results are read from exit codes, output and the
 * files on disk.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "CliTestFixture.h"

namespace quillvex {
namespace {

TEST_F(CliEndToEndTest, CreateUnlockServeAndLockOnSigterm) {
    createVault(1);
    EXPECT_TRUE(std::filesystem::exists(vault / "vault.json"));
    auto status = run({"status"});
    EXPECT_NE(status->out().find("created: yes\nlevel: 1\n"), std::string::npos) << status->out();

    auto [child, url] = serve({"unlock", "--no-mount", "--password-stdin"}, "correct horse 1\n");
    ASSERT_FALSE(url.empty());
    EXPECT_EQ(upload(url, "hello.txt", "hello vault"), 201u);
    // The listing and the download are separate checks: one shows that the name is recorded, the
    // other that the content comes back as it was sent.
    const auto files = listing(url);
    EXPECT_NE(files.find("hello.txt"), std::string::npos) << files;
    EXPECT_EQ(download(url, "hello.txt"), "hello vault");

    child->terminate();
    EXPECT_EQ(child->wait(), 0) << child->err();
    EXPECT_NE(child->out().find("Vault locked."), std::string::npos);
    // 0 is no HTTP status; it stands for a request that got no answer at all.
    EXPECT_EQ(statusOf("GET", url), 0u) << "the port is closed";
    // Only sealed items on disk.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(vault)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // Looks for the uploaded text in every regular file of the vault folder, at any depth and
        // not just under "data", so a plain copy anywhere in it is found.
        EXPECT_EQ(bytes.find("hello vault"), std::string::npos) << entry.path();
    }
}

TEST_F(CliEndToEndTest, WrongPasswordAndRefusalsExitWithOne) {
    createVault(1);
    // A refused unlock ends by itself, so run() is enough. One that opened the vault would keep
    // serving.
    auto wrong = run({"unlock", "--no-mount", "--password-stdin"}, "not the password\n");
    EXPECT_EQ(wrong->wait(), 1);
    EXPECT_NE(wrong->err().find("Incorrect password or decryption failure."), std::string::npos) << wrong->err();

    auto again = run({"create", "--vault", vault.string(), "--password-stdin"}, "another password\n");
    EXPECT_EQ(again->wait(), 1) << "an existing vault is not wiped without --force";
    EXPECT_NE(again->err().find("already holds a vault"), std::string::npos);

    // Aimed at a folder of its own: in the existing vault's folder, the refusal could come from
    // that vault instead of the five-character password.
    auto shortPassword = run({"create", "--vault", (home.path() / "v2").string(), "--password-stdin"}, "short\n");
    EXPECT_EQ(shortPassword->wait(), 1);
    EXPECT_NE(shortPassword->err().find("Password must be at least 8 characters"), std::string::npos);

    EXPECT_EQ(run({"unlock", "--bogus"})->wait(), 2);
    EXPECT_EQ(run({"frobnicate"})->wait(), 2);
    // 7 is a number but not an accepted one for this setting, which counts as wrong usage (2) and
    // not as a refusal (1).
    EXPECT_EQ(run({"config", "set", "auto_lock_minutes", "7"})->wait(), 2);
}

TEST_F(CliEndToEndTest, RecoveryWithTwoPrintedPhrases) {
    const auto phrases = createVault(2);
    ASSERT_EQ(phrases.size(), 3u);
    const std::vector<std::string> recover = {"recover", "--no-mount", "--phrases-stdin"};
    // The second line has a number and no words after it, so it counts as left empty and only one
    // phrase remains.
    auto one = run(recover, phrases[0] + "\n3. \n");
    EXPECT_EQ(one->wait(), 1);
    EXPECT_NE(one->err().find("Please enter at least 2 recovery mnemonics."), std::string::npos);

    // Here the input ends instead of giving an empty line. The message names the phrase that was
    // being read, so the two situations can be told apart.
    auto ended = run(recover, phrases[0] + "\n");
    EXPECT_EQ(ended->wait(), 1);
    EXPECT_NE(ended->err().find("Standard input ended before Backup phrase 2"), std::string::npos) << ended->err();

    // Two lines satisfy the count, but the same phrase twice brings only one share, so the failure
    // comes from the threshold and has another message.
    auto same = run(recover, phrases[0] + "\n" + phrases[0] + "\n");
    EXPECT_EQ(same->wait(), 1);
    EXPECT_NE(same->err().find("Invalid recovery phrases or insufficient threshold."), std::string::npos);

    EXPECT_EQ(run({"recover", "--no-mount", "--phrase", phrases[0]})->wait(), 2) << "phrases are never arguments";

    // The third phrase comes first, behind the number 1 and with a Windows line end. Neither the
    // order, the number in front nor the carriage return may matter.
    auto [child, url] = serve(recover, "1. " + phrases[2] + "\r\n" + phrases[0] + "\n");
    EXPECT_FALSE(url.empty()) << child->err();
    // An interrupt has to end the run as properly as a termination request does, with exit code 0.
    child->interrupt();
    EXPECT_EQ(child->wait(), 0);
}

TEST_F(CliEndToEndTest, CreationWhoseMountFailsStillPrintsTheBackupPhrases) {
    // A broken link where the vault's data folder belongs: the vault is recorded, its mount
    // fails when the store cannot make that folder. (Any other item named "data" makes the
    // folder read as a vault already.)
    std::filesystem::create_directories(vault);
    std::error_code noLink;
    // The link's target does not exist. The form with an error code is used so that a system that
    // allows no link leads to the skip below instead of an exception.
    std::filesystem::create_symlink(home.path() / "nowhere", vault / "data", noLink);
    if (noLink)
        GTEST_SKIP() << "no symbolic link can be made here (" << noLink.message()
                     << "); Windows lets only a privileged user make one, Wine nobody";
    auto child = run({"create", "--vault", vault.string(), "--level", "1", "--password-stdin"},
                     "correct horse 1\n");
    EXPECT_EQ(child->wait(), 1);
    EXPECT_NE(child->err().find("Failed to create vault: "), std::string::npos) << child->err();
    // The command has failed, yet the phrases must be complete on standard output, since the vault
    // has already been recorded.
    const auto phrases = printedPhrases(child->out());
    ASSERT_EQ(phrases.size(), 3u) << child->out();

    // They are the vault's only backup, and they open it.
    std::filesystem::remove(vault / "data");
    // With the link removed nothing blocks the data folder any more. The second and third phrase
    // then open what the failed creation had recorded, without the password.
    auto [recovered, url] = serve({"recover", "--no-mount", "--phrases-stdin"}, phrases[1] + "\n" + phrases[2] + "\n");
    EXPECT_FALSE(url.empty()) << recovered->err();
    recovered->terminate();
    EXPECT_EQ(recovered->wait(), 0);
}

TEST_F(CliEndToEndTest, LevelTwoPassesFingerprintWithoutHardware) {
    createVault(2);
    // No option for the fingerprint is given. Without hardware the factor passes with a notice, so
    // the password alone opens a level 2 vault here.
    auto [child, url] = serve({"unlock", "--no-mount", "--password-stdin"}, "correct horse 1\n");
    EXPECT_FALSE(url.empty()) << child->out() << child->err();
    EXPECT_NE(child->out().find("Biometric hardware unavailable. Simulating share verification..."),
              std::string::npos);
    child->terminate();
    EXPECT_EQ(child->wait(), 0);
}

TEST_F(CliEndToEndTest, LevelFourEnrollsThenVerifiesFaceAndVoice) {
    createVault(4);
    const auto face = home.path() / "face.png", otherFace = home.path() / "other.png";
    const auto voice = home.path() / "voice.wav";
    // Each stream is a temporary and closes at the end of its statement, so the files are complete
    // before a child reads them. Their content is only hashed and need not be a real image or
    // recording.
    std::ofstream(face) << "not really a png, but bytes to hash";
    std::ofstream(otherFace) << "someone else";
    std::ofstream(voice) << "RIFF voice sample";

    // Password and fingerprint need no file, so of the four factors only face and voice are given
    // by path. Leaving out one of them has to name it and refuse the unlock.
    auto missing = run({"unlock", "--no-mount", "--password-stdin", "--face", face.string()}, "correct horse 1\n");
    EXPECT_EQ(missing->wait(), 1);
    EXPECT_NE(missing->err().find("Missing factors: Voice. All 4 configured factors required."), std::string::npos)
        << missing->err();

    {
        // The first unlock with both files has nothing to compare them with and enrolls them. The
        // unlocks that follow are checked against what is stored here.
        auto [child, url] = serve({"unlock", "--no-mount", "--password-stdin", "--face", face.string(), "--voice",
                                   voice.string()},
                                  "correct horse 1\n");
        EXPECT_FALSE(url.empty()) << child->out() << child->err();
        EXPECT_NE(child->out().find("Voice Enrollment Successful!"), std::string::npos) << child->out();
        child->terminate();
        EXPECT_EQ(child->wait(), 0);
    }
    // Has to come after the enrollment, for the first face shown is the one that gets enrolled.
    auto wrongFace = run({"unlock", "--no-mount", "--password-stdin", "--face", otherFace.string(), "--voice",
                          voice.string()},
                         "correct horse 1\n");
    EXPECT_EQ(wrongFace->wait(), 1);
    EXPECT_NE(wrongFace->out().find("Face verification failed."), std::string::npos) << wrongFace->out();

    // The enrolled files are used again after the failed attempt, which shows that the other face
    // did not take the place of the first.
    auto [child, url] = serve({"unlock", "--no-mount", "--password-stdin", "--face", face.string(), "--voice",
                               voice.string()},
                              "correct horse 1\n");
    EXPECT_FALSE(url.empty()) << child->out() << child->err();
    EXPECT_NE(child->out().find("Face Verified!"), std::string::npos) << child->out();
    EXPECT_NE(child->out().find("Voice Signature Verified!"), std::string::npos) << child->out();
    child->terminate();
    EXPECT_EQ(child->wait(), 0);
}

TEST_F(CliEndToEndTest, AVoiceFileOfAnotherTypeIsRefusedAtOnce) {
    createVault(4);
    const auto face = home.path() / "face.png";
    std::ofstream(face) << "face bytes";
    // Only the last extension counts, so "voice.wav.exe" is refused although it contains .wav. A
    // name without any extension is refused too.
    for (const char* name : {"voice.txt", "voice", "voice.wav.exe"}) {
        SCOPED_TRACE(name);
        const auto voice = home.path() / name;
        std::ofstream(voice) << "RIFF voice sample";
        // Started directly, since the test needs to limit how long the child may run and to stop
        // it if it goes on.
        ChildProcess child(cli({"unlock", "--no-mount", "--password-stdin", "--face", face.string(),
                                "--voice", voice.string()}),
                           env());
        child.write("correct horse 1\n");
        child.closeInput();
        // It ends by itself, at once; one that still runs after this was waiting for nothing.
        child.waitForOutput("(never printed)", std::chrono::seconds(10));
        child.kill();
        // A child that had to be killed cannot give this code. A wrong type is an error in the
        // command line (2), unlike a recording that does not match (1).
        EXPECT_EQ(child.wait(), 2) << child.err();
        EXPECT_NE(
            child.err().find("--voice takes a .wav, .mp3 or .m4a recording, not " + voice.string()),
            std::string::npos)
            << child.err();
    }
}

TEST_F(CliEndToEndTest, ConfigSettingsAreTypedAndChecked) {
    EXPECT_EQ(run({"config", "get", "monitor_sensitivity"})->out(), "0.65\n");
    EXPECT_EQ(run({"config", "set", "monitor_sensitivity", "0.8"})->wait(), 0);
    // Each command is a process of its own, so the value read back has been through the stored
    // profile. It is printed with two decimals: 0.8 comes back as 0.80.
    EXPECT_EQ(run({"config", "get", "monitor_sensitivity"})->out(), "0.80\n");
    // Well formed but outside the accepted range. Likewise "Q:" below has the form of a drive
    // letter and is still refused, while "Y:" is taken.
    EXPECT_EQ(run({"config", "set", "monitor_sensitivity", "0.95"})->wait(), 2);
    EXPECT_EQ(run({"config", "set", "drive_letter", "Q:"})->wait(), 2);
    EXPECT_EQ(run({"config", "set", "drive_letter", "Y:"})->wait(), 0);
    EXPECT_EQ(run({"config", "get", "drive_letter"})->out(), "Y:\n");
    EXPECT_EQ(run({"config", "set", "minimize_to_tray", "false"})->wait(), 0);
    EXPECT_EQ(run({"config", "get", "minimize_to_tray"})->out(), "false\n");
}

TEST_F(CliEndToEndTest, CreateForceReplacesAVaultWithFilesByOneThatWorksAtOnce) {
    createVault(1, "old password 1");
    {
        auto [child, url] = serve({"unlock", "--no-mount", "--password-stdin"}, "old password 1\n");
        ASSERT_FALSE(url.empty());
        EXPECT_EQ(upload(url, "old.txt", "old secret"), 201u);
        child->terminate();
        ASSERT_EQ(child->wait(), 0) << child->err();
    }
    // The paths are noted while no run uses the vault, to be looked for one by one after the
    // replacement.
    std::vector<std::filesystem::path> oldBlobs;
    for (const auto& entry : std::filesystem::directory_iterator(vault / "data"))
        oldBlobs.push_back(entry.path());
    // With an empty list the loop that expects the old files to be gone would pass without
    // checking anything.
    ASSERT_FALSE(oldBlobs.empty());
    std::ofstream(vault / "notes.txt") << "not the vault's";

    // The vault holds a file by now, and --force replaces it without asking for the old password:
    // the input has only the new one.
    auto replaced =
        run({"create", "--vault", vault.string(), "--level", "1", "--password-stdin", "--force"},
            "new password 2\n");
    ASSERT_EQ(replaced->wait(), 0) << replaced->err();
    for (const auto& blob : oldBlobs) EXPECT_FALSE(std::filesystem::exists(blob)) << blob;
    EXPECT_TRUE(std::filesystem::exists(vault / "notes.txt")) << "only the vault's own files go";

    auto old = run({"unlock", "--no-mount", "--password-stdin"}, "old password 1\n");
    EXPECT_EQ(old->wait(), 1);
    auto [child, url] = serve({"unlock", "--no-mount", "--password-stdin"}, "new password 2\n");
    ASSERT_FALSE(url.empty());
    EXPECT_EQ(upload(url, "new.txt", "new secret"), 201u);
    EXPECT_EQ(download(url, "new.txt"), "new secret");
    // The new vault starts with an index of its own, so the old name is unknown. The URL ends in a
    // slash, which is why names are appended to it directly.
    EXPECT_EQ(statusOf("GET", url + "old.txt"), 404u);
    child->terminate();
    EXPECT_EQ(child->wait(), 0) << child->err();
}

TEST_F(CliEndToEndTest, OpenRefusesAFolderWithoutAVault) {
    const auto notes = home.path() / "notes";
    std::filesystem::create_directories(notes);
    std::ofstream(notes / "notes.txt") << "shopping list";
    // The folder exists and has something in it; what decides is that it holds no vault.json.
    auto refused = run({"open", "--vault", notes.string()});
    EXPECT_EQ(refused->wait(), 1);
    EXPECT_NE(refused->err().find("holds no vault.json, so it is not a vault folder"),
              std::string::npos)
        << refused->err();
    EXPECT_EQ(run({"status"})->out().find(notes.string()), std::string::npos)
        << "the profile did not move";
}

TEST_F(CliEndToEndTest, CheckFindsAMissingIndexAndRepairBringsEveryFileBack) {
    createVault(1);
    // Files are compared by content, not by name, as repair need not give them their old names.
    // The texts must differ from each other, or the set would merge two of them and hide a lost
    // file.
    const std::set<std::string> texts = {"first file", "second file", "third, in a folder"};
    {
        auto [child, url] =
            serve({"unlock", "--no-mount", "--password-stdin"}, "correct horse 1\n");
        ASSERT_FALSE(url.empty());
        EXPECT_EQ(upload(url, "one.txt", "first file"), 201u);
        EXPECT_EQ(upload(url, "two.txt", "second file"), 201u);
        // The folder has to exist before the upload into it: WebDAV does not create missing
        // parents for a PUT.
        EXPECT_EQ(statusOf("MKCOL", url + "docs"), 201u);
        EXPECT_EQ(upload(url, "docs/three.txt", "third, in a folder"), 201u);
        child->terminate();
        ASSERT_EQ(child->wait(), 0) << child->err();
    }
    auto healthy = run({"check", "--password-stdin"}, "correct horse 1\n");
    EXPECT_EQ(healthy->wait(), 0) << healthy->out() << healthy->err();
    EXPECT_NE(healthy->out().find("The vault is healthy."), std::string::npos) << healthy->out();

    // Only the index goes. The sealed files under "data" stay, and the repair has to work from
    // those.
    std::filesystem::remove(vault / "metadata.json.enc");
    auto refused = run({"unlock", "--no-mount", "--password-stdin"}, "correct horse 1\n");
    EXPECT_EQ(refused->wait(), 1);
    EXPECT_NE(refused->err().find("quillvex-cli check --repair"), std::string::npos)
        << refused->err();
    // Without --repair the command only reports, and a problem found gives exit code 1, so a
    // script can tell it from the healthy result above.
    auto missing = run({"check", "--password-stdin"}, "correct horse 1\n");
    EXPECT_EQ(missing->wait(), 1);
    EXPECT_NE(missing->out().find("Index: missing"), std::string::npos) << missing->out();
    EXPECT_FALSE(std::filesystem::exists(vault / "metadata.json.enc")) << "check changes nothing";

    auto repaired = run({"check", "--repair", "--password-stdin"}, "correct horse 1\n");
    EXPECT_EQ(repaired->wait(), 0) << repaired->out() << repaired->err();
    EXPECT_NE(repaired->out().find("Index rebuilt"), std::string::npos) << repaired->out();
    auto [child, url] = serve({"unlock", "--no-mount", "--password-stdin"}, "correct horse 1\n");
    ASSERT_FALSE(url.empty());
    const std::string found = listing(url + "Recovered/");
    std::set<std::string> recovered;
    // Captures the path without its leading slash, ready to append to the URL:
    // "href>/Recovered/a.txt<" gives "Recovered/a.txt". The last character may not be a slash, so
    // the entry of the folder "/Recovered/" itself is passed over.
    const std::regex href(R"(href>/(Recovered/[^<]*[^/<])<)");
    for (std::sregex_iterator it(found.begin(), found.end(), href), end; it != end; ++it)
        recovered.insert(download(url, (*it)[1].str()));
    EXPECT_EQ(recovered, texts) << found;
    child->terminate();
    EXPECT_EQ(child->wait(), 0) << child->err();
}

// An index that does not open would be served as an empty vault, which reads as every file
// lost: the unlock fails instead, names the check, and the stored index stays as it was.
TEST_F(CliEndToEndTest, DamagedIndexFailsTheUnlockAndIsLeftAsItIs) {
    createVault(1);
    {
        auto [child, url] =
            serve({"unlock", "--no-mount", "--password-stdin"}, "correct horse 1\n");
        ASSERT_FALSE(url.empty());
        EXPECT_EQ(upload(url, "kept.txt", "kept"), 201u);
        child->terminate();
        ASSERT_EQ(child->wait(), 0) << child->err();
    }
    const auto index = vault / "metadata.json.enc";
    std::string damaged = contentOf(index);
    ASSERT_GT(damaged.size(), 40u);
    // Flips one bit in the middle and keeps the length, so the file looks whole and fails only
    // when it is opened. The size check above makes sure the position lies well inside: 41 bytes
    // give position 20.
    damaged[damaged.size() / 2] ^= 0x01;
    std::ofstream(index, std::ios::binary | std::ios::trunc) << damaged;

    auto child =
        std::make_unique<ChildProcess>(cli({"unlock", "--no-mount", "--password-stdin"}), env());
    child->write("correct horse 1\n");
    child->closeInput();
    // No address may appear within 20 s. A longer wait would not change the result but only slow
    // the test down.
    EXPECT_FALSE(child->waitForOutput("WebDAV: ", std::chrono::seconds(20)))
        << "served: " << child->out();
    child->terminate();
    // A run that had served the vault would end with 0 after the termination request, so the 1
    // shows that the unlock itself failed.
    EXPECT_EQ(child->wait(), 1) << child->out();
    EXPECT_NE(child->err().find("run \"quillvex-cli check\""), std::string::npos) << child->err();
    EXPECT_EQ(contentOf(index), damaged) << "the stored index is never written over";
}

// An index of before the last unlock is put back (a backup, a sync tool's conflict copy): the
// unlock refuses it and says why, deleting nothing; check --repair keeps it on purpose and
// brings the file written since back under /Recovered.
TEST_F(CliEndToEndTest, AnOldIndexPutBackIsRefusedAtUnlockAndRepairKeepsIt) {
    createVault(1);
    // One complete run for each file, which must be over before the index is copied or replaced.
    // The assertions return only from this lambda, so the test goes on after a failure in it.
    const auto writeOne = [&](const std::string& name, const std::string& text) {
        auto [child, url] =
            serve({"unlock", "--no-mount", "--password-stdin"}, "correct horse 1\n");
        ASSERT_FALSE(url.empty());
        EXPECT_EQ(upload(url, name, text), 201u);
        child->terminate();
        ASSERT_EQ(child->wait(), 0) << child->err();
    };
    writeOne("early.txt", "early");
    // Copied between the two runs, so this index knows early.txt but nothing of later.txt.
    const auto old = home.path() / "metadata.json.enc.backup";
    std::filesystem::copy_file(vault / "metadata.json.enc", old);
    writeOne("later.txt", "later");
    // Counts the entries directly under "data". The old index does not know the one for later.txt,
    // so an equal count after the refusal shows that it was not cleared away as left over.
    const auto blobCount = [&] {
        return std::distance(std::filesystem::directory_iterator(vault / "data"),
                             std::filesystem::directory_iterator());
    };
    const auto blobs = blobCount();
    // Removed first: MinGW's copy_file refuses to overwrite under Wine.
    std::filesystem::remove(vault / "metadata.json.enc");
    std::filesystem::copy_file(old, vault / "metadata.json.enc");

    // Not run(): an unlock that opened the vault would serve it until ended.
    auto refused =
        std::make_unique<ChildProcess>(cli({"unlock", "--no-mount", "--password-stdin"}), env());
    refused->write("correct horse 1\n");
    // Polls every 50 ms for up to 600 rounds, about 30 s, and stops as soon as the child has
    // ended.
    for (int waited = 0; refused->running() && waited < 600; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A child that still runs has opened the vault. It is ended here so that the wait below can
    // return, and the failure is recorded separately.
    if (refused->running()) {
        refused->terminate();
        ADD_FAILURE() << "the old index was opened";
    }
    EXPECT_EQ(refused->wait(), 1);
    EXPECT_NE(refused->err().find("The vault index is older than one this device has seen"),
              std::string::npos)
        << refused->err();
    EXPECT_EQ(blobCount(), blobs);

    auto repaired = run({"check", "--repair", "--password-stdin"}, "correct horse 1\n");
    EXPECT_EQ(repaired->wait(), 0) << repaired->out() << repaired->err();
    EXPECT_NE(repaired->out().find("Recovered: /Recovered/"), std::string::npos) << repaired->out();
    // After the repair the same index is no longer refused as too old, and early.txt is still
    // found under its own name because that index lists it.
    auto [child, url] = serve({"unlock", "--no-mount", "--password-stdin"}, "correct horse 1\n");
    ASSERT_FALSE(url.empty());
    EXPECT_EQ(download(url, "early.txt"), "early");
    EXPECT_NE(listing(url + "Recovered/").find("Recovered/"), std::string::npos);
    child->terminate();
    EXPECT_EQ(child->wait(), 0) << child->err();
}

TEST_F(CliEndToEndTest, ResetNeedsConfirmationOffTerminal) {
    createVault(1);
    // The child has no terminal on which to ask, so a missing --yes counts as wrong usage and the
    // vault stays.
    EXPECT_EQ(run({"reset"})->wait(), 2);
    EXPECT_TRUE(std::filesystem::exists(vault / "vault.json"));
    EXPECT_EQ(run({"reset", "--yes"})->wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(vault / "vault.json"));
    EXPECT_NE(run({"status"})->out().find("created: no"), std::string::npos);
}

}  // namespace
}  // namespace quillvex
