/*
 * Checks which value under the Windows Run key counts as ours, using an in-memory map in place of
 * the registry. RunAtStartup makes the decisions and RunKeyValues only stores text, so each test
 * can plant values directly and inspect the map afterwards. Registering writes the bare path, and
 * unregistering deletes a value only if its data equals that path exactly. From the real registry
 * store only its two key constants are used.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/RunAtStartup.h"
#include "platform/windows/RegistryRunAtStartupStore.h"

namespace quillvex {
namespace {

/// The Run key as a map of value names to their string data.
class RunKeyValues : public RunAtStartupStore {
  public:
    // The transparent comparison lets find take a string_view without building a string.
    std::map<std::string, std::string, std::less<>> values;

    std::optional<std::string> command(std::string_view name) override {
        const auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    void write(std::string_view name, std::string_view program) override {
        // Overwrites an existing value, so registering twice does not fail here.
        values.insert_or_assign(std::string(name), std::string(program));
    }
    // Removing a name that is absent does nothing.
    void remove(std::string_view name) override { values.erase(std::string(name)); }
};

constexpr const char* kExe = "C:\\Program Files\\Quillvex\\quillvex.exe";

TEST(RunValueRuleTest, TheRunKeyIsTheCurrentUsersRunKey) {
    EXPECT_STREQ(RegistryRunAtStartupStore::kHive, "HKEY_CURRENT_USER");
    EXPECT_STREQ(RegistryRunAtStartupStore::kRunKey,
                 "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
}

TEST(RunValueRuleTest, RegisteringWritesThePlainPathAndUnregisteringDeletesIt) {
    auto key = std::make_shared<RunKeyValues>();
    // Belongs to another program. It must survive both calls, which the size check at the end
    // relies on.
    key->values["OneDrive"] = "C:\\OneDrive\\OneDrive.exe /background";
    RunAtStartup facility(key);
    facility.setup("Quillvex", kExe);

    facility.registerApplication();
    // No quotes and no arguments, although the path has spaces.
    EXPECT_EQ(key->values.at("Quillvex"), kExe);
    EXPECT_TRUE(facility.isRegistered());

    facility.unregisterApplication();
    EXPECT_FALSE(key->values.contains("Quillvex"));
    EXPECT_FALSE(facility.isRegistered());
    EXPECT_EQ(key->values.size(), 1u) << "another program's value was touched";
}

TEST(RunValueRuleTest, OnlyTheExactPathCountsAndAnyOtherValueOfOurNameIsLeftAlone) {
    // Each text comes close to kExe but differs in one respect: folder, quotes, argument, letter
    // case, trailing blank, or no content.
    const std::vector<std::string> notOurs = {
        "C:\\Program Files (x86)\\Quillvex\\quillvex.exe",  // another copy of the program
        "\"C:\\Program Files\\Quillvex\\quillvex.exe\"",    // quoted
        "C:\\Program Files\\Quillvex\\quillvex.exe --hidden",
        "c:\\program files\\quillvex\\quillvex.exe",  // exact match, not Windows' case folding
        "C:\\Program Files\\Quillvex\\quillvex.exe ",
        "",  // what the store reports for a value that is not a string
    };
    for (const auto& data : notOurs) {
        auto key = std::make_shared<RunKeyValues>();
        key->values["Quillvex"] = data;
        RunAtStartup facility(key);
        facility.setup("Quillvex", kExe);
        EXPECT_FALSE(facility.isRegistered()) << data;
        facility.unregisterApplication();
        // Fatal, because at() in the next check would throw if the value had been deleted.
        ASSERT_TRUE(key->values.contains("Quillvex")) << data;
        EXPECT_EQ(key->values.at("Quillvex"), data);
    }
}

}  // namespace
}  // namespace quillvex
