#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace quillvex {

/// Which screens and dialogs this build contains. The QML module holds every ui/*.qml file of
/// every subsystem under its own file name, so a screen is present when its file is; a view
/// loads `source(name)` and falls back to the placeholder when that is empty.
class ScreenCatalog : public QObject {
    Q_OBJECT

  public:
    /// `moduleFolder` is where the module's files are, e.g. ":/qt/qml/Quillvex".
    explicit ScreenCatalog(QString moduleFolder, QObject* parent = nullptr);

    /// The address of the QML file of `name`, empty when this build has none.
    Q_INVOKABLE QUrl source(const QString& name) const;
    Q_INVOKABLE bool contains(const QString& name) const;
    /// The placeholder's "title", "icon" and "line" for `name`.
    Q_INVOKABLE QVariantMap placeholder(const QString& name) const;

  private:
    QString filePath(const QString& name) const;

    QString moduleFolder_;
};

}  // namespace quillvex
