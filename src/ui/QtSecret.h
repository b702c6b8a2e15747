#pragma once

#include <QString>
#include <QStringList>

#include "crypto/SecretString.h"

namespace quillvex {

// Secrets typed into a screen arrive as QStrings. These helpers take their UTF-8 bytes
// without a temporary std::string or QByteArray, and overwrite a QString's own characters
// before it is dropped, so the screen's copy leaves nothing behind in freed memory.

/// The UTF-8 text of `text`, straight into a wiping buffer.
SecretString secretUtf8(const QString& text);

/// A QString of a secret's UTF-8 text (to show it, or hand it to a view).
QString qsSecret(std::string_view utf8);

/// Overwrites the characters this QString holds (after detaching it from any other holder,
/// whose copy is that holder's to wipe) and empties it.
void wipe(QString& text);
void wipe(QStringList& texts);

}  // namespace quillvex
