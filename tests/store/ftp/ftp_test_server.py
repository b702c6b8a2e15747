#!/usr/bin/python3
"""A real FTP server (pyftpdlib) for the FTP backend's tests and benchmarks.

Serves one user with full rights on a root folder, on 127.0.0.1. Prints the port it listens
on as the first line of its output, then serves until it is killed. Every command received
is appended to the command log (the password replaced by "****").

--lifeline PORT ties the server to the test that started it instead: the server connects to
that loopback port, sends the port it listens on as a line, and ends as soon as the test
closes the connection (or ends). A test needs no process handle for this, which a test built
for Windows and run under Wine does not get for a Linux program.
--error-log FILE appends the server's error output to FILE.

--fault makes a command misbehave, to show how the client reports a broken server:
  CMD=ACTION     on every arrival of CMD ("*" for every command)
  CMD@N=ACTION   on the N-th arrival only
ACTION is one of
  exit           the server process ends at once, without answering
  exit-mid-transfer
                 starts the transfer (an upload's target is already truncated), then the
                 process ends once data flows: before storing any of an upload's bytes, or
                 after sending half of the first block of a download
  silent         never answers that command
  reply:TEXT     answers the line TEXT instead of doing the command
  delay:SECONDS  waits that long, then does the command: the whole server waits (it serves
                 every connection in one thread), as a slow or busy server would
"""
import argparse
import logging
import os
import socket
import sys
import threading
import time

# Plain FTP only: keeping pyOpenSSL out saves most of the start-up time.
sys.modules["OpenSSL"] = None


def parse_faults(rules):
    faults = {}
    for rule in rules:
        key, action = rule.split("=", 1)
        command, _, nth = key.partition("@")
        faults[command.upper()] = (int(nth) if nth else None, action)
    return faults


def exit_with_parent():
    """Ends the server when the test that started it has gone, even if it crashed."""
    parent = os.getppid()

    def watch():
        while os.getppid() == parent:
            time.sleep(0.5)
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()


def exit_with_lifeline(port, server):
    """Reports the server's port on the lifeline and ends the server when it closes."""
    line = socket.create_connection(("127.0.0.1", port))
    line.sendall(b"%d\n" % server.address[1])

    def watch():
        try:
            while line.recv(64):
                pass
        except OSError:
            pass
        end_now(server, 0)

    threading.Thread(target=watch, daemon=True).start()


def end_now(server, code):
    """Ends the process at once. The listening socket is closed first: the test sees the end
    when the lifeline closes, and may at once start a server on the same port."""
    server.socket.close()
    os._exit(code)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--log", required=True)
    parser.add_argument("--fault", action="append", default=[])
    # Bytes per second each upload may take: a slow server, as over a thin line.
    parser.add_argument("--upload-limit", type=int, default=0)
    parser.add_argument("--lifeline", type=int, default=0)
    parser.add_argument("--error-log")
    args = parser.parse_args()
    if args.error_log:
        os.dup2(os.open(args.error_log, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600), 2)

    # Imported once the error output is in place, so a missing pyftpdlib is reported there.
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
    from pyftpdlib.servers import FTPServer

    faults = parse_faults(args.fault)
    arrivals = {}
    log = open(args.log, "a", buffering=1)

    class DataHandler(ThrottledDTPHandler if args.upload_limit else DTPHandler):
        read_limit = args.upload_limit

        def handle_read_event(self):
            if self.cmd_channel.exit_mid_transfer:
                end_now(server, 1)
            return super().handle_read_event()

        def send(self, data):
            if self.cmd_channel.exit_mid_transfer:
                self.socket.sendall(data[: len(data) // 2])
                end_now(server, 1)
            return super().send(data)

    class Handler(FTPHandler):
        auth_failed_timeout = 0  # answer a refused login at once
        dtp_handler = DataHandler
        exit_mid_transfer = False

        def pre_process_command(self, line, cmd, arg):
            log.write(("PASS ****" if cmd == "PASS" else line) + "\n")
            arrivals[cmd] = arrivals.get(cmd, 0) + 1
            fault = faults.get(cmd) or faults.get("*")
            if fault and (fault[0] is None or fault[0] == arrivals[cmd]):
                action = fault[1]
                if action == "exit":
                    end_now(server, 1)
                if action == "exit-mid-transfer":
                    self.exit_mid_transfer = True
                if action == "silent":
                    return
                if action.startswith("delay:"):
                    time.sleep(float(action[len("delay:"):]))
                if action.startswith("reply:"):
                    self.socket.sendall(action[len("reply:"):].encode() + b"\r\n")
                    return
            return super().pre_process_command(line, cmd, arg)

    if any(action == "exit-mid-transfer" for _, action in faults.values()):
        Handler.use_sendfile = False  # downloads must go through DataHandler.send

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    Handler.authorizer = authorizer
    logging.getLogger("pyftpdlib").setLevel(logging.WARNING)

    server = FTPServer(("127.0.0.1", args.port), Handler)
    if args.lifeline:
        exit_with_lifeline(args.lifeline, server)
    else:
        exit_with_parent()
        print(server.address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
