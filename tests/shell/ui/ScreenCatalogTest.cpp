/*
 * Checks how the catalog resolves a screen name to a QML file in its folder, and what it describes
 * when there is none. Existence is decided by the file, but names that are not plain are refused
 * first.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "shell/ui/ScreenCatalog.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

TEST(ScreenCatalogTest, AScreenIsThereWhenItsFileIs) {
    TempDir dir;
    std::ofstream(dir.path() / "SetupScreen.qml") << "import QtQuick\nItem {}\n";
    // This file really exists, so "Secret.txt" is refused below for its dot and not because
    // nothing is there.
    std::ofstream(dir.path() / "Secret.txt.qml") << "Item {}\n";
    ScreenCatalog catalog(QString::fromStdString(dir.path().string()));

    EXPECT_TRUE(catalog.contains("SetupScreen"));
    EXPECT_EQ(
        catalog.source("SetupScreen"),
        QUrl::fromLocalFile(QString::fromStdString((dir.path() / "SetupScreen.qml").string())));
    EXPECT_FALSE(catalog.contains("UnlockScreen"));
    EXPECT_TRUE(catalog.source("UnlockScreen").isEmpty());
    // Only plain type names: nothing reaches beyond the module's folder.
    for (const char* name : {"", "../SetupScreen", "Secret.txt", "sub/SetupScreen"}) {
        EXPECT_FALSE(catalog.contains(name)) << name;
    }
}

TEST(ScreenCatalogTest, PlaceholdersNameTheMissingScreen) {
    ScreenCatalog catalog(":/nowhere");
    const QVariantMap unlock = catalog.placeholder("UnlockScreen");
    EXPECT_EQ(unlock["title"], "Vault Locked");
    EXPECT_EQ(unlock["line"], "Unlocking is not available in this build of Quillvex.");
    EXPECT_EQ(catalog.placeholder("FtpVaultDialog")["title"], "Add FTP Drive");
    EXPECT_TRUE(catalog.placeholder("AlarmOverlay")["danger"].toBool());
    EXPECT_FALSE(unlock["danger"].toBool());
    // An unknown name becomes its own title and still gets an icon, so a new screen has a usable
    // placeholder without an entry.
    EXPECT_EQ(catalog.placeholder("SomethingNew")["title"], "SomethingNew");
    EXPECT_FALSE(catalog.placeholder("SomethingNew")["icon"].toString().isEmpty());
}

}  // namespace
}  // namespace quillvex
