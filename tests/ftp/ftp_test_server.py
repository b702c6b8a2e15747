#!/usr/bin/python3
"""A real FTP server (pyftpdlib) for the FTP backend's tests and benchmarks.

Serves one user with full rights on a root folder, on 127.0.0.1. Prints the port it listens
on as the first line of its output, then serves until it is killed. Every command received
is appended to the command log (the password replaced by "****").

--fault makes a command misbehave, to show how the client reports a broken server:
  CMD=ACTION     on every arrival of CMD
  CMD@N=ACTION   on the N-th arrival only
ACTION is one of
  exit           the server process ends at once, without answering
  accept-exit    answers "150" (transfer starting), then the process ends
  silent         never answers that command
  reply:TEXT     answers the line TEXT instead of doing the command
"""
import argparse
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def parse_faults(specs):
    faults = {}
    for spec in specs:
        key, action = spec.split("=", 1)
        command, _, nth = key.partition("@")
        faults[command.upper()] = (int(nth) if nth else None, action)
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--log", required=True)
    parser.add_argument("--fault", action="append", default=[])
    args = parser.parse_args()

    faults = parse_faults(args.fault)
    arrivals = {}
    log = open(args.log, "a", buffering=1)

    class Handler(FTPHandler):
        auth_failed_timeout = 0  # answer a refused login at once

        def pre_process_command(self, line, cmd, arg):
            log.write(("PASS ****" if cmd == "PASS" else line) + "\n")
            arrivals[cmd] = arrivals.get(cmd, 0) + 1
            fault = faults.get(cmd)
            if fault and (fault[0] is None or fault[0] == arrivals[cmd]):
                action = fault[1]
                if action == "exit":
                    os._exit(1)
                if action == "accept-exit":
                    self.socket.sendall(b"150 File status okay. About to open data connection.\r\n")
                    os._exit(1)
                if action == "silent":
                    return
                if action.startswith("reply:"):
                    self.socket.sendall(action[len("reply:"):].encode() + b"\r\n")
                    return
            return super().pre_process_command(line, cmd, arg)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    Handler.authorizer = authorizer
    logging.getLogger("pyftpdlib").setLevel(logging.WARNING)

    server = FTPServer(("127.0.0.1", args.port), Handler)
    print(server.address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
