#include "ui/QtSecret.h"

#include <openssl/crypto.h>

#include <QStringEncoder>

namespace quillvex {

SecretString secretUtf8(const QString& text) {
    QStringEncoder encoder(QStringEncoder::Utf8);
    SecretString utf8;
    utf8.resize(static_cast<std::size_t>(encoder.requiredSpace(text.size())));
    const char* end = encoder.appendToBuffer(utf8.data(), text);
    utf8.resize(static_cast<std::size_t>(end - utf8.data()));
    return utf8;
}

QString qsSecret(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

void wipe(QString& text) {
    if (text.isEmpty()) {
        text.clear();
        return;
    }
    // data() detaches: a buffer shared with another holder, or read-only, is copied first.
    OPENSSL_cleanse(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    text.clear();
}

void wipe(QStringList& texts) {
    for (QString& text : texts) wipe(text);
}

}  // namespace quillvex
