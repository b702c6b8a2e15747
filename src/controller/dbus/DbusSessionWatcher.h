#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>
#include <optional>

#include "platform/SessionWatcher.h"

namespace quillvex {

/// Follows the session over D-Bus: logind on the system bus (the machine about to sleep or
/// shut down, the user's session locked or no longer active) and the screen saver on the
/// session bus (freedesktop's and GNOME's). The sleep and shutdown delay is a logind "delay"
/// inhibitor: a file descriptor logind waits on until it is closed.
///
/// It lives in the controller layer, the lowest one that links Qt: the platform layer is
/// plain C++, and Qt D-Bus is how the program speaks D-Bus.
class DbusSessionWatcher : public QObject, public SessionWatcher {
    Q_OBJECT

  public:
    /// The buses of DBUS_SYSTEM_BUS_ADDRESS (or the standard system bus) and
    /// DBUS_SESSION_BUS_ADDRESS (none when it is unset), read when started.
    DbusSessionWatcher();
    ~DbusSessionWatcher() override;

    void start(Listener listener) override;
    void stop() override;
    void holdDelay(bool sleep, bool shutdown) override;
    void releaseDelay() override;

    /// Whether an inhibitor's file descriptor is held now.
    bool holdsDelay() const { return inhibitor_.has_value(); }

  private slots:
    void onPrepareForSleep(bool starting);
    void onPrepareForShutdown(bool starting);
    void onSessionLock();
    void onSessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                    const QStringList& invalidated);
    void onScreenSaverActiveChanged(bool active);

  private:
    /// Connects to logind; empty when it worked, else why not.
    QString followLogind();
    /// The object of the user's logind session: this process's own, else the user's graphical
    /// one; empty (and `why` set) when there is none.
    QString sessionPath(QString& why);
    void report(SessionEvent event, const char* reason);

    Listener listener_;
    QString systemName_;
    QString sessionName_;
    std::optional<QDBusConnection> system_;
    std::optional<QDBusConnection> session_;
    std::optional<QDBusUnixFileDescriptor> inhibitor_;
    // Counts hold and release requests, so that an inhibitor arriving after its release (or
    // after a newer request) is closed at once.
    std::uint64_t delayRequests_ = 0;
};

}  // namespace quillvex
