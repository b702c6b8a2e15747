/*
 * Listens on the system and session buses for sleep, shutdown, session and screen saver signals,
 * and passes them to a single listener as session events. `start` opens both connections under
 * fresh names, and a source that cannot be followed is only reported, so the others still work.
 * The delay is a descriptor obtained from logind over the system bus, so it can be held only
 * between `start` and `stop`. Stopping drops the descriptor, the listener and both connections,
 * which also lets `start` be called again.
 */
#include "controller/dbus/DbusSessionWatcher.h"

#include <unistd.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <atomic>
#include <iostream>

namespace quillvex {
namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kStandardSystemBus = QStringLiteral("unix:path=/run/dbus/system_bus_socket");
// A silent logind must not hold up an unlock.
constexpr int kCallTimeoutMs = 2000;

struct ScreenSaver {
    const char* service;
    const char* path;
};
constexpr ScreenSaver kScreenSavers[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
    {"org.freedesktop.ScreenSaver", "/ScreenSaver"},  // KDE's path
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
};

// An unset and an empty variable are treated alike. The session bus passes an empty fallback,
// which `connectTo` then reports as "no session bus".
QString busAddress(const char* variable, const QString& fallback) {
    const QByteArray value = qgetenv(variable);
    return value.isEmpty() ? fallback : QString::fromLocal8Bit(value);
}

QString connectionName(const char* bus) {
    static std::atomic<int> made{0};
    // Qt keeps connections by name for the whole process, and a name in use would return the
    // existing connection. The shared counter prevents that: a first start makes
    // "quillvex-session-system-1" and "quillvex-session-session-2".
    return QStringLiteral("quillvex-session-%1-%2").arg(QLatin1String(bus)).arg(++made);
}

std::optional<QDBusConnection> connectTo(const QString& address, const QString& name,
                                         QString& why) {
    if (address.isEmpty()) {
        why = QStringLiteral("no session bus");
        return std::nullopt;
    }
    QDBusConnection connection = QDBusConnection::connectToBus(address, name);
    if (connection.isConnected()) return connection;
    why = connection.lastError().message();
    // Qt keeps even a failed connection registered under its name until it is removed here. The
    // error text is read first.
    QDBusConnection::disconnectFromBus(name);
    return std::nullopt;
}

}  // namespace

DbusSessionWatcher::DbusSessionWatcher() = default;

DbusSessionWatcher::~DbusSessionWatcher() {
    stop();
}

void DbusSessionWatcher::start(Listener listener) {
    // Clears an earlier start, so its connections do not stay open under names that are about to
    // be overwritten.
    stop();
    listener_ = std::move(listener);
    QStringList unfollowed;
    QString why;
    systemName_ = connectionName("system");
    system_ =
        connectTo(busAddress("DBUS_SYSTEM_BUS_ADDRESS", kStandardSystemBus), systemName_, why);
    if (!system_) {
        unfollowed << QStringLiteral("sleep, shutdown and the session's lock (no system bus: %1)")
                          .arg(why);
    } else if (const QString missing = followLogind(); !missing.isEmpty()) {
        unfollowed << missing;
    }
    sessionName_ = connectionName("session");
    session_ = connectTo(busAddress("DBUS_SESSION_BUS_ADDRESS", {}), sessionName_, why);
    if (!session_) {
        unfollowed << QStringLiteral("the screen saver (%1)").arg(why);
    } else {
        for (const auto& saver : kScreenSavers) {
            // Each service and path is subscribed to without asking whether it exists. One lock
            // may therefore arrive more than once, also through logind, and the listener has to
            // tolerate repeats.
            session_->connect(QString::fromLatin1(saver.service), QString::fromLatin1(saver.path),
                              QString::fromLatin1(saver.service), QStringLiteral("ActiveChanged"),
                              this, SLOT(onScreenSaverActiveChanged(bool)));
        }
    }
    // Said once: a server without logind or a desktop is no error, the vault still locks
    // by every other way.
    if (!unfollowed.isEmpty()) {
        std::cout << "Screen locks cannot be followed here: "
                  << unfollowed.join(QStringLiteral("; ")).toStdString() << "." << std::endl;
    }
}

// Returns an empty string when everything is followed, otherwise what is missing. It needs
// `system_` to be set.
QString DbusSessionWatcher::followLogind() {
    system_->connect(kLogind, kLogindPath, kManager, QStringLiteral("PrepareForSleep"), this,
                     SLOT(onPrepareForSleep(bool)));
    system_->connect(kLogind, kLogindPath, kManager, QStringLiteral("PrepareForShutdown"), this,
                     SLOT(onPrepareForShutdown(bool)));

    QString why;
    const QString path = sessionPath(why);
    // Sleep and shutdown are already connected at this point, so failing to find the session costs
    // only its lock and activity signals.
    if (path.isEmpty()) return QStringLiteral("the session's lock (logind: %1)").arg(why);
    system_->connect(kLogind, path, kSession, QStringLiteral("Lock"), this, SLOT(onSessionLock()));
    system_->connect(kLogind, path, kProperties, QStringLiteral("PropertiesChanged"), this,
                     SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
    return {};
}

// Finds the session by its id in the environment, then by this process, then through the user's
// display session. An empty result means none was found, and `why` then holds the last failure. At
// worst four calls run one after another, each blocking for up to 2 seconds.
QString DbusSessionWatcher::sessionPath(QString& why) {
    const auto call = [&](QDBusMessage message) -> std::optional<QVariant> {
        const QDBusMessage reply = system_->call(message, QDBus::Block, kCallTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            return reply.arguments().constFirst();
        why = reply.errorMessage();
        return std::nullopt;
    };
    const auto manager = [](const char* method) {
        return QDBusMessage::createMethodCall(kLogind, kLogindPath, kManager,
                                              QString::fromLatin1(method));
    };
    // A stale or unknown id is not final: when the call fails, the search goes on with the process
    // id.
    if (const QByteArray id = qgetenv("XDG_SESSION_ID"); !id.isEmpty()) {
        if (const auto path = call(manager("GetSession") << QString::fromLocal8Bit(id)))
            return path->value<QDBusObjectPath>().path();
    }
    if (const auto path = call(manager("GetSessionByPID") << static_cast<quint32>(::getpid())))
        return path->value<QDBusObjectPath>().path();
    // Started outside the session (a desktop that runs its programs as units of the user's
    // service manager): the user's graphical session is the one to follow.
    const auto user = call(manager("GetUser") << static_cast<quint32>(::getuid()));
    if (!user) return {};
    const auto display =
        call(QDBusMessage::createMethodCall(kLogind, user->value<QDBusObjectPath>().path(),
                                            kProperties, QStringLiteral("Get"))
             << QStringLiteral("org.freedesktop.login1.User") << QStringLiteral("Display"));
    if (!display) return {};
    // `Get` wraps the property in a variant, and the property is itself a structure of session id
    // and object path. Both layers are unwrapped, and the fields must be read in that order.
    const QDBusArgument session = display->value<QDBusVariant>().variant().value<QDBusArgument>();
    QString id;
    QDBusObjectPath path;
    session.beginStructure();
    session >> id >> path;
    session.endStructure();
    // The path "/" stands for no session. The call itself succeeded, so `why` has to be set here.
    if (path.path().isEmpty() || path.path() == QStringLiteral("/")) {
        why = QStringLiteral("the user has no graphical session");
        return {};
    }
    return path.path();
}

void DbusSessionWatcher::stop() {
    releaseDelay();
    // Cleared before the connections go, so `report` drops whatever still comes in.
    listener_ = nullptr;
    if (system_) {
        // Our own copy goes first, because Qt closes a connection only once no object refers to it
        // any more.
        system_.reset();
        QDBusConnection::disconnectFromBus(systemName_);
    }
    if (session_) {
        session_.reset();
        QDBusConnection::disconnectFromBus(sessionName_);
    }
}

void DbusSessionWatcher::holdDelay(bool sleep, bool shutdown) {
    // The old delay goes first, so a call replaces the kinds held instead of adding to them. With
    // both arguments false, nothing is held afterwards.
    releaseDelay();
    if (!system_ || (!sleep && !shutdown)) return;
    const QString what = sleep && shutdown ? QStringLiteral("sleep:shutdown")
                         : sleep           ? QStringLiteral("sleep")
                                           : QStringLiteral("shutdown");
    QDBusMessage inhibit =
        QDBusMessage::createMethodCall(kLogind, kLogindPath, kManager, QStringLiteral("Inhibit"));
    // The mode "delay" only postpones sleep or shutdown for a limited time set by logind, whereas
    // "block" would forbid it. The lock has to finish within that time.
    inhibit << what << QStringLiteral("Quillvex") << QStringLiteral("Locking the vault")
            << QStringLiteral("delay");
    // Blocking, so that the reply (which holds a copy of the descriptor) is gone once this
    // returns and only `inhibitor_` keeps it open.
    const QDBusMessage reply = system_->call(inhibit, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        std::cout << "The computer will not wait for the vault to lock before it sleeps or shuts "
                     "down: "
                  << reply.errorMessage().toStdString() << std::endl;
        // `inhibitor_` stays empty, and the vault remains usable without a delay.
        return;
    }
    const auto descriptor = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
    // The delay lasts as long as this descriptor is open, so keeping the object is all that holds
    // it.
    if (descriptor.isValid()) inhibitor_ = descriptor;
}

void DbusSessionWatcher::releaseDelay() {
    // Closing the last copy of the descriptor tells logind to go on, with no call needed. Doing so
    // when nothing is held is harmless.
    inhibitor_.reset();
}

void DbusSessionWatcher::report(SessionEvent event, const char* reason) {
    if (listener_) listener_(event, reason);
}

void DbusSessionWatcher::onPrepareForSleep(bool starting) {
    // logind sends true before sleeping and false after waking; only the first is a reason to
    // lock.
    if (starting) report(SessionEvent::kSleeping, sessionreasons::kSleeping);
}

void DbusSessionWatcher::onPrepareForShutdown(bool starting) {
    if (starting) report(SessionEvent::kSessionEnding, sessionreasons::kShuttingDown);
}

void DbusSessionWatcher::onSessionLock() {
    report(SessionEvent::kScreenLocked, sessionreasons::kScreenLocked);
}

void DbusSessionWatcher::onSessionPropertiesChanged(const QString& interface,
                                                    const QVariantMap& changed,
                                                    const QStringList&) {
    // The signal covers every interface of the session object, so changes to other interfaces are
    // skipped.
    if (interface != kSession) return;
    const auto active = changed.find(QStringLiteral("Active"));
    // `changed` holds just the properties that changed. {"Active": false}, as when another user's
    // session comes to the front, is reported as a session end and so follows that setting;
    // {"Active": true} or a map without "Active" reports nothing.
    if (active != changed.end() && !active->toBool()) {
        report(SessionEvent::kSessionEnding, sessionreasons::kSessionInactive);
    }
}

void DbusSessionWatcher::onScreenSaverActiveChanged(bool active) {
    // The signal also comes with false when the screen saver ends, which must not lock the vault.
    if (active) report(SessionEvent::kScreenLocked, sessionreasons::kScreenLocked);
}

}  // namespace quillvex
