#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

namespace quillvex {

/// The modal dialog shown when the file-system driver that mounting needs is missing: WinFsp
/// on Windows, FUSE elsewhere. "CLOSE" closes it; the download button asks the view to open
/// the configured address in the browser and leaves the dialog open.
class DriverDialogModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString requirement READ requirement CONSTANT)
    Q_PROPERTY(QString consequence READ consequence CONSTANT)
    Q_PROPERTY(QString closeLabel READ closeLabel CONSTANT)
    Q_PROPERTY(QString downloadLabel READ downloadLabel CONSTANT)

  public:
    enum class Driver { WinFsp, Fuse };

    DriverDialogModel(Driver driver, QUrl downloadAddress, QObject* parent = nullptr);

    /// The driver this build mounts with.
    static Driver platformDriver();

    void show();
    Q_INVOKABLE void close();
    /// Asks for the download page; a browser that fails to open changes nothing.
    Q_INVOKABLE void download();

    bool isOpen() const { return open_; }
    QString title() const;
    QString requirement() const;
    QString consequence() const;
    QString closeLabel() const;
    QString downloadLabel() const;
    QUrl downloadAddress() const { return downloadAddress_; }

  signals:
    void openChanged();
    void openUrlRequested(const QUrl& address);

  private:
    Driver driver_;
    QUrl downloadAddress_;
    bool open_ = false;
};

}  // namespace quillvex
