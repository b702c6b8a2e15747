#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

namespace quillvex {

/// Keeps the desktop application to one instance per user. The first launch takes a lock
/// file and listens on a local socket beside it, both in the user's private runtime folder;
/// a later launch finds the lock taken, tells the running instance to come forward through
/// the socket, and is expected to exit. The lock goes with the process, so a crashed instance
/// never blocks the next launch.
class SingleInstance : public QObject {
    Q_OBJECT

  public:
    enum class Role {
        kPrimary,       // this process is the one instance
        kSecondary,     // the running instance was asked to come forward
        kUnresponsive,  // an instance holds the lock but does not answer
    };

    /// `folder`: where the lock file and the socket live; by default the per-user runtime
    /// folder (XDG_RUNTIME_DIR on Linux).
    explicit SingleInstance(QString folder = defaultFolder(), QObject* parent = nullptr);
    ~SingleInstance() override;

    /// Becomes the one instance, or hands over to the running one. Throws std::runtime_error
    /// when the folder cannot hold the lock or the socket.
    Role claim();

    static QString defaultFolder();

  signals:
    /// Another launch asked this instance to bring its window forward.
    void activationRequested();

  private:
    bool askRunningInstance() const;
    void listen();

    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};

}  // namespace quillvex
