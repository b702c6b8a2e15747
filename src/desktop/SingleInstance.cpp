#include "desktop/SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <stdexcept>

namespace quillvex {
namespace {

constexpr const char* kLockName = "quillvex-instance.lock";
constexpr const char* kSocketName = "quillvex-instance.socket";
constexpr char kActivate[] = "activate\n";
constexpr int kAnswerWaitMs = 2000;
// A running instance takes its lock before it listens: a launch in that moment retries for
// a while instead of taking the silence for a dead instance.
constexpr int kConnectAttempts = 25;
constexpr unsigned long kConnectPauseMs = 200;

}  // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine()) return;
                if (socket->readLine() == kActivate) emit activationRequested();
                socket->write("ok\n");
                socket->flush();
            });
        }
    });
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

SingleInstance::Role SingleInstance::claim() {
    if (folder_.isEmpty() || !QDir().mkpath(folder_)) {
        throw std::runtime_error("No private runtime folder for the single-instance lock");
    }
    lock_ = std::make_unique<QLockFile>(QDir(folder_).filePath(QString::fromLatin1(kLockName)));
    // Stale only when its process is gone (checked by process id), never by age: the one
    // instance may run for weeks.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        listen();
        return Role::kPrimary;
    }
    if (lock_->error() != QLockFile::LockFailedError) {
        throw std::runtime_error("Cannot create the single-instance lock in " +
                                 folder_.toStdString());
    }
    lock_.reset();
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        if (askRunningInstance()) return Role::kSecondary;
        QThread::msleep(kConnectPauseMs);
    }
    return Role::kUnresponsive;
}

bool SingleInstance::askRunningInstance() const {
    QLocalSocket socket;
    socket.connectToServer(QDir(folder_).filePath(QString::fromLatin1(kSocketName)));
    if (!socket.waitForConnected(kAnswerWaitMs)) return false;
    socket.write(kActivate);
    if (!socket.waitForBytesWritten(kAnswerWaitMs)) return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(kAnswerWaitMs)) return false;
    }
    return socket.readLine() == "ok\n";
}

void SingleInstance::listen() {
    const QString path = QDir(folder_).filePath(QString::fromLatin1(kSocketName));
    // Only the lock holder gets here, so a socket file found now was left by a dead instance.
    QLocalServer::removeServer(path);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(path)) {
        throw std::runtime_error("Cannot listen for other launches at " + path.toStdString() +
                                 ": " + server_.errorString().toStdString());
    }
}

}  // namespace quillvex
