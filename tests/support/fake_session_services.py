#!/usr/bin/python3
"""A fake logind on the system bus and fake screen savers on the session bus, for tests.

The buses are those of DBUS_SYSTEM_BUS_ADDRESS and DBUS_SESSION_BUS_ADDRESS. Commands come
as lines on standard input; what happens is written as lines on standard output:

  sleep | wake | shutdown | lock | inactive | saver | gnome-saver   emit that signal
  inhibitors                                                         print "held N"
  outside      this client is in no session: GetSession and GetSessionByPID fail, and only
               the user's graphical session (GetUser, then its Display property) is found

Output: "ready" once both names are owned; "inhibit WHAT WHO WHY MODE" when an inhibitor is
taken; "released" when a client closes its inhibitor's descriptor. Standard input closed: exit.
"""
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

MANAGER = "org.freedesktop.login1.Manager"
SESSION = "org.freedesktop.login1.Session"
SESSION_PATH = "/org/freedesktop/login1/session/_31"
USER_PATH = "/org/freedesktop/login1/user/_0"
NO_SESSION = "org.freedesktop.login1.NoSessionForPID"


class NoSession(dbus.DBusException):
    _dbus_error_name = NO_SESSION


def say(line):
    print(line, flush=True)


class Manager(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/login1")
        self.held = []  # read ends of the inhibitors' pipes
        self.outside = False

    @dbus.service.method(MANAGER, in_signature="s", out_signature="o")
    def GetSession(self, session_id):
        if self.outside:
            raise NoSession(f"No session '{session_id}' known")
        return dbus.ObjectPath(SESSION_PATH)

    @dbus.service.method(MANAGER, in_signature="u", out_signature="o")
    def GetSessionByPID(self, pid):
        if self.outside:
            raise NoSession(f"PID {pid} does not belong to any known session")
        return dbus.ObjectPath(SESSION_PATH)

    @dbus.service.method(MANAGER, in_signature="u", out_signature="o")
    def GetUser(self, uid):
        return dbus.ObjectPath(USER_PATH)

    @dbus.service.method(MANAGER, in_signature="ssss", out_signature="h")
    def Inhibit(self, what, who, why, mode):
        # As logind does: the client gets one end of a pipe, the other end tells when it closed.
        read_end, write_end = os.pipe()
        self.held.append(read_end)
        GLib.io_add_watch(read_end, GLib.IO_HUP | GLib.IO_ERR, self._closed)
        say(f"inhibit {what} {who} {why} {mode}")
        fd = dbus.types.UnixFd(write_end)
        os.close(write_end)
        return fd

    def _closed(self, read_end, condition):
        self.held.remove(read_end)
        os.close(read_end)
        say("released")
        return False

    @dbus.service.signal(MANAGER, signature="b")
    def PrepareForSleep(self, starting):
        pass

    @dbus.service.signal(MANAGER, signature="b")
    def PrepareForShutdown(self, starting):
        pass


class User(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, USER_PATH)

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface != "org.freedesktop.login1.User" or name != "Display":
            raise dbus.DBusException("org.freedesktop.DBus.Error.UnknownProperty")
        return dbus.Struct(("31", dbus.ObjectPath(SESSION_PATH)), signature="so")


class Session(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, SESSION_PATH)

    @dbus.service.signal(SESSION, signature="")
    def Lock(self):
        pass

    @dbus.service.signal("org.freedesktop.DBus.Properties", signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass


def screen_saver(bus, name, path):
    class ScreenSaver(dbus.service.Object):
        @dbus.service.signal(name, signature="b")
        def ActiveChanged(self, active):
            pass

    return ScreenSaver(bus, path)


def main():
    DBusGMainLoop(set_as_default=True)
    system = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
    session = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
    names = [
        dbus.service.BusName("org.freedesktop.login1", system),
        dbus.service.BusName("org.freedesktop.ScreenSaver", session),
        dbus.service.BusName("org.gnome.ScreenSaver", session),
    ]
    manager = Manager(system)
    user_session = Session(system)
    user = User(system)
    savers = {
        "saver": screen_saver(session, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"),
        "gnome-saver": screen_saver(session, "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"),
    }
    loop = GLib.MainLoop()
    commands = {
        "sleep": lambda: manager.PrepareForSleep(True),
        "wake": lambda: manager.PrepareForSleep(False),
        "shutdown": lambda: manager.PrepareForShutdown(True),
        "lock": user_session.Lock,
        "inactive": lambda: user_session.PropertiesChanged(
            SESSION, {"Active": dbus.Boolean(False)}, dbus.Array([], signature="s")),
        "saver": lambda: savers["saver"].ActiveChanged(True),
        "gnome-saver": lambda: savers["gnome-saver"].ActiveChanged(True),
        "inhibitors": lambda: say(f"held {len(manager.held)}"),
        "outside": lambda: setattr(manager, "outside", True),
    }

    def on_input(fd, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        command = line.strip()
        if command in commands:
            commands[command]()
            say(f"done {command}")
        else:
            say(f"unknown {command}")
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)
    say("ready")
    loop.run()
    del names, user


if __name__ == "__main__":
    main()
