/*
 * Finds the QML file of a screen by its type name inside one module folder, and describes a
 * placeholder for a name. Looking up a source goes through the name check and the file's existence
 * first.
 */
#include "shell/ui/ScreenCatalog.h"

#include <QFile>

#include "shell/ui/ScreenPlaceholder.h"
#include "shell/ui/ShellTexts.h"

namespace quillvex {

ScreenCatalog::ScreenCatalog(QString moduleFolder, QObject* parent)
    : QObject(parent), moduleFolder_(std::move(moduleFolder)) {}

QString ScreenCatalog::filePath(const QString& name) const {
    return moduleFolder_ + QLatin1Char('/') + name + ".qml";
}

// "SetupScreen" passes if its file exists, while "../SetupScreen" and "SetupScreen.qml" are
// refused; filePath adds the extension itself.
bool ScreenCatalog::contains(const QString& name) const {
    // Type names only: a name with a separator could point outside the module.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QLatin1Char('.'))) {
        return false;
    }
    return QFile::exists(filePath(name));
}

QUrl ScreenCatalog::source(const QString& name) const {
    // An unknown or refused name gives an empty address.
    if (!contains(name)) return {};
    const QString path = filePath(name);
    // Resource paths (":/...") become qrc: addresses, others file addresses.
    if (path.startsWith(QLatin1String(":/"))) return QUrl(QStringLiteral("qrc") + path);
    return QUrl::fromLocalFile(path);
}

// Does not look for a file, so it answers for names that contains refuses.
QVariantMap ScreenCatalog::placeholder(const QString& name) const {
    const ScreenPlaceholder p = placeholderFor(name.toStdString());
    return {{"title", QString::fromStdString(p.title)},
            {"icon", QString::fromStdString(p.icon)},
            {"line", QString::fromStdString(p.line)},
            {"danger", p.danger},
            {"closeLabel", QString::fromUtf8(shelltexts::kCloseLabel)}};
}

}  // namespace quillvex
