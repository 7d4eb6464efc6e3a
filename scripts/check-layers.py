#!/usr/bin/env python3
"""Checks that no #include runs back up the layers of ARCHITECTURE.md.

    scripts/check-layers.py BUILD_DIR

Reads BUILD_DIR/compile_commands.json, preprocesses every source file of the
engine and the tool with the compiler's -H (which prints each header it opens,
one dot per level of nesting), rebuilds from that the direct includes of every
project file, and checks each against the table below. Prints every include
that breaks a rule and exits 1 if there is any.
"""
import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

# Layers from the bottom up: (path prefix, layer). A file may include files of
# its own module (the longest matching prefix) and of lower layers. Modules on
# the same layer are independent of one another.
LAYERS = [
    ("lib/include/hueloom/", 0),  # the engine's public interface
    ("lib/internal/hueloom/", 0),  # the engine's CPU check, open to the tool in the build tree
    ("lib/src/color/", 1),        # color records, texts, nearest search
    ("lib/src/lib/", 2),          # clustering
    ("src/utils/", 3),            # shared by every part of the tool
    ("src/main/run_options.hpp", 4),
    ("src/main/term/", 4),
    ("src/main/intake/image/", 4),
    ("src/main/intake/decode/", 5),
    ("src/main/intake/source/", 5),
    ("src/main/intake/resample/", 5),
    ("src/main/intake/", 6),      # the intake pipeline itself
    ("src/main/report/", 7),
    ("src/main/cli/", 8),
    ("src/main/main.cpp", 9),
]
# The tool reaches the engine only through its public interface.
TOOL = "src/"
ENGINE_PRIVATE = "lib/src/"


def module_of(path):
    best = None
    for prefix, layer in LAYERS:
        if path == prefix or (prefix.endswith("/") and path.startswith(prefix)):
            if best is None or len(prefix) > len(best[0]):
                best = (prefix, layer)
    return best


def includes_of(entry, root):
    """(includer, included) pairs of project files for one translation unit."""
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    # Keep the compiler and its flags; drop the output and the compile step.
    out, skip = [], False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg == "-o":
            skip = True
            continue
        if arg == "-c":
            continue
        out.append(arg)
    out += ["-E", "-H", "-o", os.devnull]
    run = subprocess.run(out, cwd=entry["directory"], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"check-layers: preprocessing {entry['file']} failed:\n{run.stderr}")
    stack = [os.path.realpath(entry["file"])]
    pairs = []
    for line in run.stderr.splitlines():
        m = re.match(r"^(\.+) (.*)$", line)
        if not m:
            continue
        depth = len(m.group(1))
        header = os.path.realpath(os.path.join(entry["directory"], m.group(2)))
        del stack[depth:]
        pairs.append((stack[-1], header))
        stack.append(header)
    rel = lambda p: os.path.relpath(p, root)
    return [(rel(a), rel(b)) for a, b in pairs if a.startswith(root + os.sep) and b.startswith(root + os.sep)]


def broken(includer, included):
    """Why the include breaks a rule, or None."""
    if includer.startswith(TOOL) and included.startswith(ENGINE_PRIVATE):
        return "the tool includes an engine-private header"
    a, b = module_of(includer), module_of(included)
    if a is None or b is None:
        return None  # generated files, tests and benchmarks are not layered
    if a[0] == b[0]:
        return None
    if b[1] < a[1]:
        return None
    return f"layer {a[1]} ({a[0]}) includes layer {b[1]} ({b[0]})"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))
    with open(os.path.join(sys.argv[1], "compile_commands.json")) as f:
        entries = json.load(f)
    entries = [e for e in entries
               if os.path.relpath(os.path.realpath(e["file"]), root).startswith(("lib/", "src/"))]
    with ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        pairs = sorted({p for ps in pool.map(lambda e: includes_of(e, root), entries) for p in ps})
    faults = [(a, b, why) for a, b in pairs if (why := broken(a, b))]
    for a, b, why in faults:
        print(f"{a} includes {b}: {why}")
    print(f"check-layers: {len(pairs)} includes between project files, {len(faults)} against the layers")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
