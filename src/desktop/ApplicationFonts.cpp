/*
 * Registers the font files with Qt and records the family names they turn out to have. Text and
 * icons fall back separately, so a missing icon font does not affect the text font. The
 * application must exist before `load` runs, because the default font is read and replaced here.
 */
#include "desktop/ApplicationFonts.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <cstdio>

namespace quillvex {
namespace {

// Where Debian's fonts-material-design-icons-iconfont puts the font, for a build that did not
// copy it beside the executable.
constexpr const char* kSystemIconFont =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

// Returns the first family in the file, or an empty string when Qt rejects the file or finds no
// family in it.
QString addFont(const QString& file) {
    const int id = QFontDatabase::addApplicationFont(file);
    if (id < 0) return {};
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
}

}  // namespace

ApplicationFonts ApplicationFonts::load(const QString& assetsFolder) {
    ApplicationFonts fonts;
    const QDir folder(assetsFolder + "/fonts");
    for (const QString& file : folder.entryList({"Outfit-*.ttf"}, QDir::Files)) {
        const QString family = addFont(folder.filePath(file));
        // Each matching file is registered, not just the first; one that fails leaves the name
        // found earlier in place.
        if (!family.isEmpty()) fonts.textFamily = family;
    }
    if (fonts.textFamily.isEmpty()) {
        std::printf("Font loading error: Outfit not found in %s, using the system font\n",
                    qPrintable(folder.path()));
        std::fflush(stdout);
        fonts.textFamily = QGuiApplication::font().family();
    } else {
        // Starts from a copy of the default font, so its size and other attributes stay and only
        // the family changes.
        QFont font = QGuiApplication::font();
        font.setFamily(fonts.textFamily);
        QGuiApplication::setFont(font);
    }
    fonts.iconFamily = addFont(folder.filePath("MaterialIcons-Regular.ttf"));
    if (fonts.iconFamily.isEmpty()) fonts.iconFamily = addFont(kSystemIconFont);
    // Nothing was loaded here: the name only helps if the system has such a font installed.
    if (fonts.iconFamily.isEmpty()) fonts.iconFamily = QStringLiteral("Material Icons");
    return fonts;
}

}  // namespace quillvex
