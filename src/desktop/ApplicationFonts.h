#pragma once

#include <QString>

namespace quillvex {

/// The typefaces of the application: Outfit (weights 100 to 900) for all text and the
/// Material Icons font for icons, loaded from the asset folder at start.
struct ApplicationFonts {
    /// The text family: "Outfit", or the system's default when the files are missing.
    QString textFamily;
    QString iconFamily;

    /// Loads the fonts and makes the text family the application's default font.
    static ApplicationFonts load(const QString& assetsFolder);
};

}  // namespace quillvex
