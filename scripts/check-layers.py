#!/usr/bin/env python3
"""Checks the includes of the engine and the tool against ARCHITECTURE.md.

    scripts/check-layers.py BUILD_DIR

Reads BUILD_DIR/compile_commands.json, preprocesses every source file of the
engine and the tool with the compiler's -H (which prints each header it opens,
one dot per level of nesting), rebuilds from that the direct includes of every
project file, and checks that
  - no include runs back up the layers of the table below;
  - no file includes one of a folder above its own (a folder's files build on
    its subfolders, never the other way round);
  - no two files include each other, directly or through others: a file and
    its header count as one (read_file.cpp and read_file.hpp), so a header
    included by a header that includes it back is a cycle as well.
Prints every include that breaks a rule and exits 1 if there is any.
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
    ("lib/internal/hueloom/internal/", 0),  # the engine's CPU check, open to the tool in the build tree
    ("lib/src/color/", 1),        # color records, texts, nearest search
    ("lib/src/lib/", 2),          # clustering
    ("src/utils/", 3),            # shared by every part of the tool
    ("src/library/include/hueloom/", 3),  # the library's interface for programs
    ("src/main/options/", 4),
    ("src/main/term/", 4),
    ("src/main/intake/image/", 4),
    ("src/main/intake/decode/", 5),
    ("src/main/intake/source/", 5),
    ("src/main/intake/resample/", 5),
    ("src/main/intake/sandbox/", 6),  # the decoder child process
    ("src/main/intake/", 7),      # the intake pipeline itself
    ("src/library/", 8),          # the library's records and palettes
    ("src/main/report/", 9),
    ("src/main/cli/", 10),
    ("src/main/main.cpp", 11),
    ("src/main/decoder_main.cpp", 11),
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


def include_dirs(args):
    """The folders of -iquote, -isystem and -I, in order."""
    dirs = []
    for i, arg in enumerate(args):
        for flag in ("-iquote", "-isystem", "-I"):
            if arg.startswith(flag):
                dirs.append(arg[len(flag):] or (args[i + 1] if i + 1 < len(args) else ""))
                break
    return [d for d in dirs if d]


def direct_includes(path, dirs):
    """The files that the #include lines of `path` name, where they exist."""
    with open(path, errors="replace") as f:
        names = re.findall(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', f.read(), re.MULTILINE)
    found = []
    for quote, name in names:
        for d in ([os.path.dirname(path)] if quote == '"' else []) + dirs:
            candidate = os.path.join(d, name)
            if os.path.isfile(candidate):
                found.append(os.path.realpath(candidate))
                break
    return found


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
    # -H shows a header only where it is first opened: an include guard hides
    # every later include of it, such as the one that closes a cycle. So the
    # #include lines of every project file opened are read as well, and
    # resolved as the compiler does, against the file's folder and then the
    # include path.
    dirs = [os.path.join(entry["directory"], d) for d in include_dirs(args)]
    opened = {p for pair in pairs for p in pair} | {stack[0]}
    for path in opened:
        if path.startswith(root + os.sep):
            pairs += [(path, header) for header in direct_includes(path, dirs)]
    rel = lambda p: os.path.relpath(p, root)
    return [(rel(a), rel(b)) for a, b in pairs if a.startswith(root + os.sep) and b.startswith(root + os.sep)]


def layered(path):
    return path.startswith(("lib/", "src/"))


def broken(includer, included):
    """Why the include breaks a rule of its own, or None."""
    if includer.startswith(TOOL) and included.startswith(ENGINE_PRIVATE):
        return "the tool includes an engine-private header"
    here, there = os.path.dirname(includer), os.path.dirname(included)
    if layered(includer) and layered(included) and here.startswith(there + "/"):
        return f"{here}/ includes a file of {there}/, a folder above it"
    a, b = module_of(includer), module_of(included)
    if a is None or b is None:
        return None  # generated files, tests and benchmarks are not layered
    if a[0] == b[0]:
        return None
    if b[1] < a[1]:
        return None
    return f"layer {a[1]} ({a[0]}) includes layer {b[1]} ({b[0]})"


def unit(path):
    """A file, its header and its `_for_tests.hpp` (the seams that only the
    tests reach) are one unit: the path without its extension and suffix."""
    stem = os.path.splitext(path)[0]
    return stem[: -len("_for_tests")] if stem.endswith("_for_tests") else stem


def cycles(pairs):
    """The includes that close a cycle between units, each with its cycle.

    Tarjan's algorithm finds the strongly connected components of the graph
    of units; every include between two units of one component is part of a
    cycle."""
    graph = {}
    for a, b in pairs:
        if layered(a) and layered(b) and unit(a) != unit(b):
            graph.setdefault(unit(a), set()).add(unit(b))
    index, low, on_stack, stack, components = {}, {}, set(), [], {}

    def visit(node):  # recursion depth is bounded by the number of units
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for next_node in sorted(graph.get(node, ())):
            if next_node not in index:
                visit(next_node)
                low[node] = min(low[node], low[next_node])
            elif next_node in on_stack:
                low[node] = min(low[node], index[next_node])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            for member in component:
                components[member] = sorted(component)

    for node in sorted(graph):
        if node not in index:
            visit(node)
    faults = []
    for a, b in pairs:
        if layered(a) and layered(b) and unit(a) != unit(b):
            component = components[unit(a)]
            if len(component) > 1 and unit(b) in component:
                faults.append((a, b, "includes run in a cycle between " + ", ".join(component)))
    return faults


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
    faults = sorted([(a, b, why) for a, b in pairs if (why := broken(a, b))] + cycles(pairs))
    for a, b, why in faults:
        print(f"{a} includes {b}: {why}")
    print(f"check-layers: {len(pairs)} includes between project files, {len(faults)} against the rules")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
