#!/usr/bin/env python3
"""Writes the manual page of quillvex-cli from the program's own "--help" text, so the page and
the program cannot tell different stories, followed by the hand-written sections of
quillvex-cli.1.tail. The page is gzip-compressed without a time stamp, so builds are repeatable.

Usage: make_cli_manpage.py QUILLVEX_CLI VERSION TAIL OUTPUT.1.gz"""

import gzip
import re
import subprocess
import sys


def roff(text):
    """Text as roff reads it literally: backslashes and minus signs escaped, and a line that
    would start with a control character guarded."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text[:1] in (".", "'") else text


def parse(help_text):
    """(synopsis, description lines, [(usage lines, description lines)]) of the help text:
    "Usage: ..." and its indented description, then one block per command whose usage lines
    start with the program's name (or continue one, indented further) and whose description is
    indented by two spaces."""
    lines = help_text.rstrip("\n").split("\n")
    if not lines or not lines[0].startswith("Usage: "):
        raise ValueError("the help text does not start with \"Usage: \"")
    synopsis = lines[0][len("Usage: "):]
    description = []
    index = 1
    while index < len(lines) and lines[index].startswith("  "):
        description.append(lines[index].strip())
        index += 1
    commands = []
    for line in lines[index:]:
        if not line.strip():
            continue
        if re.match(r"^  \S", line):
            if not commands:
                raise ValueError("a description before any command: " + line)
            commands[-1][1].append(line.strip())
        elif line.startswith("quillvex-cli ") or line.startswith("   "):
            if not commands or commands[-1][1]:
                if line.startswith(" "):
                    raise ValueError("a continued usage line without a command: " + line)
                commands.append(([], []))
            commands[-1][0].append(line)
        else:
            raise ValueError("a line of unknown shape: " + line)
    if not commands or any(not usage or not text for usage, text in commands):
        raise ValueError("the help text lists no command, or one without a description")
    return synopsis, description, commands


def page(version, help_text, tail):
    synopsis, description, commands = parse(help_text)
    out = [
        '.TH QUILLVEX\\-CLI 1 "" "Quillvex %s" "User Commands"' % roff(version),
        ".SH NAME",
        "quillvex\\-cli \\- keep files in an encrypted vault, from the command line",
        ".SH SYNOPSIS",
        ".nf",
        roff(synopsis),
        ".fi",
        ".SH DESCRIPTION",
    ]
    out += [roff(line) for line in description]
    out.append(".SH COMMANDS")
    for usage, text in commands:
        out += [".PP", ".nf"]
        out += ["\\fB" + roff(line) + "\\fR" for line in usage]
        out += [".fi", ".RS 4"]
        out += [roff(line) for line in text]
        out.append(".RE")
    return "\n".join(out) + "\n" + tail


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    program, version, tail_file, output = sys.argv[1:]
    help_text = subprocess.run([program, "--help"], check=True, capture_output=True,
                               text=True).stdout
    with open(tail_file, encoding="utf-8") as tail:
        text = page(version, help_text, tail.read())
    with open(output, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=raw, mtime=0) as out:
            out.write(text.encode("utf-8"))


if __name__ == "__main__":
    main()
