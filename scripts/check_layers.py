#!/usr/bin/env python3
"""Checks that every include in src/ runs down the layers of docs/architecture.md, never up.

Each folder of src/ belongs to a layer; a source may include its own folder, its own layer and
any layer below it. Folders of one layer do not include each other unless they share a group
(crypto and slip39 are one library). A subsystem's ui/ folder is the views layer, over every
core layer and over the common pieces in src/ui/.

Usage: scripts/check_layers.py [--list]   exit 0 when no include climbs, 1 otherwise
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SRC = ROOT / "src"

# Bottom first; folders of one layer stand side by side and do not include each other, except
# where SHARED says they are one library.
LAYERS = [
    ("crypto", "slip39"),
    ("platform",),
    ("profile",),
    ("store/index", "store/backend"),
    ("store/ftp",),
    ("store",),
    ("store/dav", "store/fuse"),
    ("vault",),
    ("mount",),
    ("shield", "biometrics", "recovery", "settings"),
    ("controller",),
    ("ui",),
    ("views",),  # every src/<subsystem>/ui/
    ("desktop", "cli"),
]
SHARED = {frozenset(("crypto", "slip39"))}
RANK = {folder: rank for rank, group in enumerate(LAYERS) for folder in group}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(relative: str):
    """The layer folder of a path relative to src/ (a file or an included name)."""
    parts = relative.split("/")[:-1]
    if len(parts) >= 2 and parts[-1] == "ui":
        return "views"
    if parts and parts[0] == "platform":
        return "platform"  # linux/ and windows/ implement the platform's own interfaces
    for depth in range(len(parts), 0, -1):
        folder = "/".join(parts[:depth])
        if folder in RANK:
            return folder
    return None


def main() -> int:
    climbs = []
    unknown = set()
    for path in sorted(SRC.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".inc"):
            continue
        relative = path.relative_to(SRC).as_posix()
        own = layer_of(relative)
        if own is None:
            unknown.add(relative)
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            included = match.group(1)
            if not (SRC / included).exists():
                continue  # a header of the same folder, named alone, or a generated one
            target = layer_of(included)
            if target is None or target == own:
                continue
            sideways = RANK[target] == RANK[own] and frozenset((own, target)) not in SHARED
            if RANK[target] > RANK[own] or sideways:
                climbs.append(f"src/{relative}:{number}: {own} includes {included} ({target})")
    for name in sorted(unknown):
        print(f"src/{name}: in no layer of scripts/check_layers.py")
    for climb in climbs:
        print(climb)
    if climbs or unknown:
        print(f"{len(climbs)} include(s) climb, {len(unknown)} file(s) in no layer")
        return 1
    print("every include runs down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
