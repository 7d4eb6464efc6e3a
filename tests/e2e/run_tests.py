#!/usr/bin/env python3
"""End-to-end tests of the hueloom executable.

    run_tests.py --list
    run_tests.py HUELOOM SOURCE_DIR CASE

Each case runs the built executable with a controlled environment (TERM set
or unset on purpose) and checks its exit status and the exact bytes of its
standard output and standard error. Fixture images are written by the tests
themselves as PNG files (8-bit RGB, no filter). HUELOOM_VERSION in the
environment is the version of the build (ctest sets it from project()).
"""

import os
import pty
import re
import resource
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import tty
import zlib

ESC = "\x1b"
WHITE = ESC + "[38;5;7m"
BLUE = ESC + "[38;5;4m"
GREEN = ESC + "[38;5;2m"
RED = ESC + "[38;5;1m"
YELLOW = ESC + "[38;5;3m"
BOLD = ESC + "[1m"
RESET = ESC + "[m"
FRAMES = ["\u280b", "\u2819", "\u2839", "\u2838", "\u283c", "\u2834", "\u2826", "\u2827", "\u2807", "\u280f"]
TIMEOUT = 60  # seconds; a hang fails the test instead of blocking ctest
MAX_REFUSAL_MB = 150  # an image refused for its size: the program and its libraries, no pixels
VERSION = os.environ.get("HUELOOM_VERSION", "")  # checked in main()

CASES = {}


def case(function):
    CASES[function.__name__] = function
    return function


class Failure(Exception):
    pass


class Skipped(Exception):
    """The case cannot run here (a permission the runner lacks)."""


SKIPPED = 77  # ctest's SKIP_RETURN_CODE for these cases


def check(condition, message):
    if not condition:
        raise Failure(message)


def check_equal(actual, expected, what):
    if actual != expected:
        raise Failure(f"{what}:\n  expected {expected!r}\n  actual   {actual!r}")


# --- Running the executable ---------------------------------------------------


class Result:
    def __init__(self, status, stdout, stderr):
        self.status = status
        self.stdout = stdout  # text (UTF-8), or bytes when asked for
        self.stderr = stderr


def environment(term):
    env = {k: v for k, v in os.environ.items() if k != "TERM"}
    if term is not None:
        env["TERM"] = term
    return env


# Limits for the cases made near the bounds: streamed images of up to a
# billion pixels, and frames held within a budget of 200 MiB, which they
# must exceed to be refused.
CASE_LIMITS = ["--max-pixels", "1G", "--max-memory", "200M"]


def run(args, term=None, stdout=subprocess.PIPE, extra_env=None):
    """Runs hueloom with `args` (str or bytes each), TERM as given, and
    `extra_env` added to the environment."""
    completed = subprocess.run(
        [HUELOOM, *args], stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
        env=dict(environment(term), **(extra_env or {})), timeout=TIMEOUT)
    out = completed.stdout.decode("utf-8") if completed.stdout is not None else None
    return Result(completed.returncode, out, completed.stderr.decode("utf-8"))


def read_terminal(master):
    """Everything written to the pseudo-terminal of `master` until its last
    writer has gone; closes `master`."""
    chunks = []
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # EIO once the last writer has gone
            break
        if not chunk:
            break
        chunks.append(chunk)
    os.close(master)
    return b"".join(chunks)


def run_in_pty(args, term, extra_env=None):
    """Runs hueloom with its standard output on a raw pseudo-terminal."""
    master, slave = pty.openpty()
    tty.setraw(slave)  # no "\n" -> "\r\n" translation: the bytes arrive as written
    process = subprocess.Popen([HUELOOM, *args], stdin=subprocess.DEVNULL, stdout=slave,
                               stderr=subprocess.PIPE, env=dict(environment(term), **(extra_env or {})))
    os.close(slave)
    data = read_terminal(master)
    stderr = process.stderr.read()
    process.wait(timeout=TIMEOUT)
    return Result(process.returncode, data.decode("utf-8"), stderr.decode("utf-8"))


class FetchServer:
    """The fetch tests' local server (tests/tool/intake/source/fetch_server.py)
    on 127.0.0.1, for the runs inside a `with` block; it exits by itself
    after a minute."""

    def __enter__(self):
        script = os.path.join(SOURCE_DIR, "tests", "tool", "intake", "source", "fetch_server.py")
        self.process = subprocess.Popen([sys.executable, script], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.port = int(self.process.stdout.readline())
        return self

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def __exit__(self, *exception):
        self.process.kill()
        self.process.wait()


# Proxy variables a developer's shell may carry, cleared for runs against the local server.
NO_PROXY = {name: "" for name in ("http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY")}


def terminfo(term):
    """bold, setaf 7, sgr0, cr and el of `term` as Python's curses reads them."""
    import curses
    curses.setupterm(term, sys.stderr.fileno())
    names = {"bold": curses.tigetstr("bold"), "sgr0": curses.tigetstr("sgr0"),
             "cr": curses.tigetstr("cr"), "el": curses.tigetstr("el"),
             "setaf7": curses.tparm(curses.tigetstr("setaf"), 7)}
    return {k: v.decode("latin-1") for k, v in names.items()}


# --- Fixtures -------------------------------------------------------------------

# A 512 x 512 image of two colors: the left 384 columns A, the right 128 B.
# With more colors asked for than there are, the palette is exactly these two
# colors with shares 0.75 and 0.25.
COLOR_A = (200, 100, 50)
COLOR_B = (18, 52, 86)
# What the report makes of them: the LAB centroid read back to 8 bits.
ROW_A = {"hex": "#C76431", "rgb": "rgb(199, 100, 49)", "hsl": "hsl(20.39998, 60.48387%, 48.627453%)",
         "lab": "lab(57.698143, 46.391605, 54.31472)", "dominance": "75"}
ROW_B = {"hex": "#123355", "rgb": "rgb(18, 51, 85)", "hsl": "hsl(210.4478, 65.048546%, 20.19608%)",
         "lab": "lab(18.70232, -1.7728955, -28.247702)", "dominance": "25"}


def swatch(row):
    r, g, b = (int(row["rgb"][4:-1].split(", ")[i]) for i in range(3))
    return f"{ESC}[48;2;{r};{g};{b}m  {RESET}"


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def write_two_color_image(directory):
    path = os.path.join(directory, "two-colors.png")
    row = b"\0" + bytes(COLOR_A) * 384 + bytes(COLOR_B) * 128  # filter type 0, then the pixels
    header = struct.pack(">IIBBBBB", 512, 512, 8, 2, 0, 0, 0)  # 8-bit RGB
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib.compress(row * 512)) +
                png_chunk(b"IEND", b""))
    return path


def announcement(count, name):
    return f"{WHITE}{BOLD}Creating a palette of {BLUE}{count} {WHITE}colors from {BLUE}{name}{RESET}\n"


SUCCESS = re.escape(f"\n{GREEN}{BOLD}\u2713 Success!{RESET} Took ") + r"\d+ms\n"
NORMAL_MISSING = f"{RED}{BOLD}Problem creating palette:{RESET} No such file or directory (os error 2)\n"
QUIET_MISSING = "Problem creating palette: No such file or directory (os error 2)\n"


def table_hex_dominance(style=None):
    """The -d table of the two-color image, optionally styled (bold+white, reset)."""
    on, off = style if style else ("", "")
    header = f"  {on} {' '}{off}  " + f"  {on}  Hex  {off}  " + f"  {on}Dominance{off}  \n"
    lines = [header]
    for row in (ROW_A, ROW_B):
        lines.append(f"  {swatch(row)}{off}  " + f"  {row['hex']}{off}  " +
                     f"  {row['dominance']}%{off}  \n")
    return "".join(lines)


def spinner_line(term_caps):
    """A pattern for the spinner's line: any number of frames in order."""
    return "(?:" + re.escape(term_caps["cr"] + term_caps["el"]) + "[" + "".join(FRAMES) + "] )*"


# --- Cases ----------------------------------------------------------------------


@case
def version(tmp):
    for flag in ("-V", "--version"):
        r = run([flag])
        check_equal((r.status, r.stdout, r.stderr), (0, f"Hueloom {VERSION}\n", ""), flag)


@case
def help(tmp):
    for flag in ("-h", "--help"):
        r = run([flag])
        check_equal((r.status, r.stderr), (0, ""), flag)
        for text in (f"Hueloom {VERSION}", "Generate a color palette from an image right on the command line",
                     "Usage:", "COUNT", "FILE", "--silent", "Number of colors in the palette",
                     "Sets the input file to use", "Suppress the normal output",
                     "Enable Hex code output of colors", "Enable RGB output of colors",
                     "Enable HSL output of colors", "Enable L*AB output of colors",
                     "Enable dominance percentage of colors", "Enable nearest names of colors"):
            check(text in r.stdout, f"{flag}: {text!r} missing from help:\n{r.stdout}")


@case
def command_line_errors(tmp):
    for args in ([], ["-c"], ["a.png", "-c"], ["--bogus", "a.png"], ["-c", "3"], ["-z", "a.png"], ["-a", "256", "a.png"],
                 ["--alpha-threshold=x", "a.png"], ["a.png", "-a"]):
        r = run(args)
        check_equal((r.status, r.stdout), (1, ""), f"{args}")
        check("Usage:" in r.stderr, f"{args}: no usage on standard error:\n{r.stderr}")


@case
def missing_file(tmp):
    r = run(["missing.png"])
    check_equal((r.status, r.stdout, r.stderr), (1, announcement(5, "missing.png"), NORMAL_MISSING), "normal")
    for quiet in ("-q", "--quiet", "--silent"):
        r = run([quiet, "missing.png"])
        check_equal((r.status, r.stdout, r.stderr), (1, "", QUIET_MISSING), quiet)


@case
def control_characters_in_names_are_escaped(tmp):
    # A file name that would set the terminal's title, and one that would
    # clear the screen: both shown escaped, the palette made as for any name.
    image = write_two_color_image(tmp)
    for name, shown in (("\x1b]0;title\ax.png", "\\u{1b}]0;title\\u{7}x.png"), ("\x1b[2J.png", "\\u{1b}[2J.png")):
        path = os.path.join(tmp, name)
        os.symlink(image, path)
        r = run([path])
        check_equal((r.status, r.stderr), (0, ""), name)
        check(r.stdout.startswith(announcement(5, os.path.join(tmp, shown))), f"{r.stdout!r}")
        check(ESC + "]" not in r.stdout and ESC + "[2J" not in r.stdout, f"{r.stdout!r}")


@case
def exact_normal_output_to_file(tmp):
    image = write_two_color_image(tmp)
    out_path = os.path.join(tmp, "out.txt")
    with open(out_path, "wb") as out:
        r = run(["-c", "7", "-d", image], stdout=out)
    check_equal((r.status, r.stderr), (0, ""), "status")
    with open(out_path, encoding="utf-8", newline="") as f:
        output = f.read()
    # TERM is unset: no spinner frames, and a file gets no table styling.
    expected = re.escape(announcement(7, image) + "\n" + table_hex_dominance()) + SUCCESS
    check(re.fullmatch(expected, output), f"output:\n{output!r}\nexpected pattern:\n{expected}")


@case
def file_output_with_terminal_type(tmp):
    # A known TERM with standard output not a terminal: the spinner may draw,
    # but the table carries no attributes; the lines keep their colors.
    image = write_two_color_image(tmp)
    out_path = os.path.join(tmp, "out.txt")
    with open(out_path, "wb") as out:
        r = run(["-d", "-c", "3", image], term="xterm-256color", stdout=out)
    check_equal((r.status, r.stderr), (0, ""), "status")
    with open(out_path, encoding="utf-8", newline="") as f:
        output = f.read()
    caps = terminfo("xterm-256color")
    expected = (re.escape(announcement(3, image)) + spinner_line(caps) + re.escape("\n" + table_hex_dominance()) +
                SUCCESS)
    check(re.fullmatch(expected, output), f"output:\n{output!r}")


@case
def terminal_styling_and_spinner(tmp):
    caps = terminfo("xterm-256color")
    example = os.path.join(SOURCE_DIR, "examples", "astronaut.png")
    r = run_in_pty(["-c", "8", example], "xterm-256color")
    check_equal((r.status, r.stderr), (0, ""), "status")
    head = announcement(8, example)
    check(r.stdout.startswith(head), f"announcement:\n{r.stdout!r}")
    spinner, _, rest = r.stdout[len(head):].partition("\n")
    piece = caps["cr"] + caps["el"]
    check(spinner.startswith(piece), f"no spinner frame drawn: {spinner!r}")
    drawn = spinner.split(piece)[1:]
    check_equal(drawn, [FRAMES[i % 10] + " " for i in range(len(drawn))], "spinner frames")
    header = rest.split("\n")[0]
    on, off = caps["bold"] + caps["setaf7"], caps["sgr0"]
    check_equal(header, f"  {on} {' '}{off}  " + f"  {on}  Hex{off}  ", "styled header")
    data = rest.split("\n")[1]
    check(re.fullmatch(r"  \x1b\[48;2;\d+;\d+;\d+m  \x1b\[m" + re.escape(off) + "    #[0-9A-F]{6}" + re.escape(off) + "  ",
                       data), f"data line: {data!r}")

    image = write_two_color_image(tmp)
    r = run_in_pty(["-d", image], "xterm-256color")
    tail = r.stdout.split("\n", 2)[2]
    check(re.fullmatch(re.escape(table_hex_dominance((on, off))) + SUCCESS, tail), f"styled table:\n{tail!r}")


@case
def terminal_without_terminal_type(tmp):
    image = write_two_color_image(tmp)
    expected = re.escape(announcement(5, image) + "\n" + table_hex_dominance()) + SUCCESS
    for term in (None, "", "no-such-terminal"):
        r = run_in_pty(["-d", image], term)
        check_equal((r.status, r.stderr), (0, ""), f"TERM={term!r}")
        check(re.fullmatch(expected, r.stdout), f"TERM={term!r}, output:\n{r.stdout!r}")


@case
def quiet_lines_with_every_switch(tmp):
    image = write_two_color_image(tmp)
    outputs = set()
    for quiet in ("-q", "--quiet", "--silent"):
        r = run([quiet, "-x", "-r", "-s", "-l", "-d", "-n", image])
        check_equal((r.status, r.stderr), (0, ""), quiet)
        outputs.add(r.stdout)
    check_equal(len(outputs), 1, "-q, --quiet and --silent differ")
    lines = outputs.pop().split("\n")
    check_equal(len(lines), 3, "two lines")
    for line, row in zip(lines, (ROW_A, ROW_B)):
        fields = ":".join(row[k] for k in ("hex", "rgb", "hsl", "lab", "dominance"))
        check(re.fullmatch(re.escape(fields) + r":[^:\x1b]+", line), f"bare line {line!r}")
    r = run(["-q", "-r", "-d", image])
    check_equal(r.stdout, f"{ROW_A['rgb']}:75\n{ROW_B['rgb']}:25\n", "-r -d: no hex")


@case
def counts_pair_with_inputs(tmp):
    image = write_two_color_image(tmp)

    def line_counts(args):
        r = run(["-q", *args])
        check_equal((r.status, r.stderr), (0, ""), f"{args}")
        return len(r.stdout.splitlines())

    one_then_default = 1 + 2
    check_equal(line_counts(["-c", "1", image, image]), one_then_default, "-c 1 a b")
    check_equal(line_counts([image, "-c", "1", image]), one_then_default, "a -c 1 b")
    check_equal(line_counts(["-c", "1", "-c", "x", image, image]), 2 + 2, "a bad count drops all")
    check_equal(line_counts(["-c", "+1", image]), 1, "+1")
    check_equal(line_counts(["-c", "-1", image]), 2, "-1 is dropped")


@case
def empty_palette(tmp):
    image = write_two_color_image(tmp)
    r = run(["-q", "-c", "0", image])
    check_equal((r.status, r.stdout, r.stderr), (0, "", ""), "quiet")
    r = run(["-c", "0", image])
    check_equal(r.status, 0, "status")
    check(re.fullmatch(re.escape(announcement(0, image) + "\n\n") + SUCCESS, r.stdout), f"normal: {r.stdout!r}")


def write_transparent_image(directory, name, bottom):
    """A 512 x 512 RGBA PNG: the top three quarters transparent white, the bottom quarter `bottom` (RGBA)."""
    path = os.path.join(directory, name)
    rows = (b"\0" + bytes((255, 255, 255, 0)) * 512) * 384 + (b"\0" + bytes(bottom) * 512) * 128
    header = struct.pack(">IIBBBBB", 512, 512, 8, 6, 0, 0, 0)  # 8-bit RGBA
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib.compress(rows)) +
                png_chunk(b"IEND", b""))
    return path


@case
def alpha_threshold_leaves_out_transparent_pixels(tmp):
    image = write_transparent_image(tmp, "logo.png", (0x12, 0x33, 0x55, 255))
    r = run(["-q", "-d", "-c", "2", image])
    check_equal((r.status, r.stdout, r.stderr), (0, "#FEFFFE:75\n#123254:25\n", ""), "alpha ignored by default")
    r = run(["-q", "-d", "-c", "2", "-a", "1", image])
    check_equal((r.status, r.stdout, r.stderr), (0, "#123254:100\n", ""), "-a 1")
    clear = write_transparent_image(tmp, "clear.png", (0x12, 0x33, 0x55, 0))
    r = run(["-q", "--alpha-threshold=1", clear])
    check_equal((r.status, r.stdout, r.stderr),
                (1, "", "Problem creating palette: Every pixel is below the alpha threshold\n"), "nothing left")


@case
def second_input_fails(tmp):
    image = write_two_color_image(tmp)
    r = run(["-d", image, "missing.png"])
    check_equal((r.status, r.stderr), (1, NORMAL_MISSING), "status and message")
    expected = (re.escape(announcement(5, image) + "\n" + table_hex_dominance()) + SUCCESS +
                re.escape(announcement(5, "missing.png")))
    check(re.fullmatch(expected, r.stdout), f"output:\n{r.stdout!r}")
    r = run(["-q", image, "missing.png"])
    check_equal((r.status, r.stdout, r.stderr), (1, "#C76431\n#123355\n", QUIET_MISSING), "quiet")


@case
def invalid_utf8_arguments(tmp):
    message = "unexpected invalid UTF-8 code point\n"
    image = write_two_color_image(tmp).encode()
    r = run([b"-q", image, b"bad-\xff.png", image])
    check(r.status != 0, "status")
    check_equal((r.stdout, r.stderr), ("#C76431\n#123355\n", message), "input: reported at its turn")
    r = run([b"-q", b"-c", b"\xff", image])
    check(r.status != 0, "status")
    check_equal((r.stdout, r.stderr), ("", message), "count: before any input")
    r = run([b"bad-\xff.png"])
    check(r.status != 0, "status")
    check_equal((r.stdout, r.stderr), ("", message), "normal mode: no announcement")


def run_with_closed_pipe(args):
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        return run(args, stdout=write_end)
    finally:
        os.close(write_end)


@case
def broken_pipe(tmp):
    image = write_two_color_image(tmp)
    broken = "Cannot write to standard output: Broken pipe (os error 32)\n"
    for args in (["-q", image], [image], ["missing.png"]):
        r = run_with_closed_pipe(args)
        check_equal((r.status, r.stderr), (1, broken), f"{args}")
    # A reader that leaves early: no death by signal, no hang.
    shell = subprocess.run(["bash", "-c", '"$0" -q "$1" "$1" "$1" | head -n1; exit "${PIPESTATUS[0]}"',
                            HUELOOM, image], capture_output=True, timeout=TIMEOUT, text=True, env=environment(None))
    check_equal(shell.stdout, "#C76431\n", "head -n1")
    check(shell.returncode in (0, 1), f"status {shell.returncode}")
    check(shell.stderr in ("", broken), f"stderr {shell.stderr!r}")


@case
def closed_stdout(tmp):
    image = write_two_color_image(tmp)
    closed = "Cannot write to standard output: Bad file descriptor (os error 9)\n"
    for args in (["-q", image], [image], ["-V"], ["--help"]):
        r = subprocess.run(["bash", "-c", '"$0" "$@" >&-', HUELOOM, *args], stdin=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, env=environment(None), timeout=TIMEOUT)
        check_equal((r.returncode, r.stderr.decode("utf-8")), (1, closed), f"{args}")


def huge_headers():
    """Tiny files whose headers declare 60000 x 60000 pixels, by extension."""
    side = 60000
    le16, le32 = (lambda v: struct.pack("<H", v)), (lambda v: struct.pack("<I", v))
    png = (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0))
           + png_chunk(b"IDAT", zlib.compress(b"")) + png_chunk(b"IEND", b""))
    gif = b"GIF89a" + le16(side) + le16(side) + bytes([0xF1, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255])
    entries = [(256, 4, side), (257, 4, side), (258, 3, 8), (259, 3, 1), (262, 3, 2), (273, 4, 0), (277, 3, 3),
               (278, 4, side), (279, 4, 1)]
    tiff = b"II*\0" + le32(8) + le16(len(entries))
    tiff += b"".join(le16(tag) + le16(kind) + le32(1) + le32(value) for tag, kind, value in entries) + le32(0)
    vp8x = bytes([0x02, 0, 0, 0]) + (side - 1).to_bytes(3, "little") * 2
    webp = b"RIFF" + le32(4 + 8 + len(vp8x)) + b"WEBPVP8X" + le32(len(vp8x)) + vp8x
    bmp = b"BM" + le32(54) + le32(0) + le32(54) + le32(40) + le32(side) + le32(side) + le16(1) + le16(24) + le32(0) * 6
    return {"huge.png": png, "huge.gif": gif, "huge.tif": tiff, "huge.webp": webp, "huge.bmp": bmp}


@case
def huge_declared_size(tmp):
    # Refused from the header alone: at once and in little memory, not
    # after allocating gigabytes.
    for name, data in {**huge_headers(), **held_frame_files()}.items():
        path = os.path.join(tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        r = run(["-q", *CASE_LIMITS, path])
        check_equal((r.status, r.stderr), (1, "Problem creating palette: Image is too large\n"), name)
    # The largest resident size of any child waited for (only these runs).
    peak_mb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
    check(peak_mb < MAX_REFUSAL_MB, f"peak resident size {peak_mb:.0f} MB")


@case
def endless_device_is_read_once(tmp):
    # /dev/zero has no end: read up to the file bound (512 MiB) and one byte
    # more, held once, then refused.
    path = os.path.join(tmp, "x.png")
    os.symlink("/dev/zero", path)
    r = run(["-q", path])
    check_equal((r.status, r.stderr), (1, "Problem creating palette: Image is too large\n"), "/dev/zero")
    peak_mb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
    check(peak_mb < 512 + 64 + MAX_REFUSAL_MB, f"peak resident size {peak_mb:.0f} MB")


@case
def full_device(tmp):
    image = write_two_color_image(tmp)
    full = "Cannot write to standard output: No space left on device (os error 28)\n"
    for args in (["-q", image], [image], ["-q", "-V"], ["--help"]):
        with open("/dev/full", "wb") as out:
            r = run(args, stdout=out)
        check_equal((r.status, r.stderr), (1, full), f"{args}")


def loaded_objects(args):
    """Runs hueloom with the dynamic loader's file log on; returns the
    status and the names of the shared objects the log shows it loading."""
    env = dict(environment(None), LD_DEBUG="files")
    completed = subprocess.run([HUELOOM, *args], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, env=env, timeout=TIMEOUT)
    log = completed.stderr.decode("utf-8", "replace")
    return completed.returncode, set(re.findall(r"file=(\S+)\s+\[\d+\];\s+(?:needed|dynamically loaded) by", log))


@case
def libcurl_loaded_for_urls_only(tmp):
    status, objects = loaded_objects(["-q", write_two_color_image(tmp)])
    check_equal(status, 0, "file run status")
    check("libc.so.6" in objects, f"the loader's log shows no libc.so.6: {sorted(objects)}")
    check("libcurl.so.4" not in objects, f"a file run loaded libcurl: {sorted(objects)}")
    # Nothing listens on port 1: the fetch fails at once, after loading libcurl.
    status, objects = loaded_objects(["-q", "http://127.0.0.1:1/image.png"])
    check_equal(status, 1, "URL run status")
    check("libcurl.so.4" in objects, f"a URL run did not load libcurl: {sorted(objects)}")


@case
def trickled_body_is_abandoned(tmp):
    # The start of a PNG, then one byte a second: each byte restarts the
    # wait for body data, but the transfer stays below 1,000 bytes a second
    # for 30 seconds, and the speed check ends it as a timeout of the body.
    with FetchServer() as server:
        url = server.url("/png-trickle/100/1000")
        start = time.monotonic()
        r = run(["-q", url], extra_env=NO_PROXY)
        took = time.monotonic() - start
    reason = "error decoding response body for url (" + url + "): operation timed out"
    check_equal((r.status, r.stderr), (1, f"Problem creating palette: {reason}\n"), "trickle")
    check(took < 65, f"took {took:.0f} s")


@case
def unknown_body_fails_from_its_first_bytes(tmp):
    # A page that sends its first bytes and stalls, then ends short of its
    # length: no image, as those bytes show, before the transfer's error.
    with FetchServer() as server:
        r = run(["-q", server.url("/stall-text")], extra_env=NO_PROXY)
    check_equal((r.status, r.stderr), (1, "Problem creating palette: The image format could not be determined\n"),
                "stall-text")


@case
def announced_length_costs_no_memory(tmp):
    # A response that announces the largest body and sends 10 bytes: the
    # buffer made for the announced length takes memory only as bytes come.
    with FetchServer() as server:
        url = server.url(f"/short/{512 << 20}")
        r = run(["-q", url], extra_env=NO_PROXY)
    reason = f"request or response body error for url ({url}): transfer closed with {(512 << 20) - 10} bytes remaining to read"
    check_equal((r.status, r.stderr), (1, f"Problem creating palette: {reason}\n"), "short body")
    peak_mb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
    check(peak_mb < MAX_REFUSAL_MB, f"peak resident size {peak_mb:.0f} MB")


@case
def url_password_hidden_from_process_list(tmp):
    # While the tool waits for the server, its command line as other users
    # read it (ps, /proc/<pid>/cmdline) shows no password.
    with FetchServer() as server:
        url = server.url("/stall-response").replace("http://", "http://alice:S3cr3t%2FPW@", 1)
        process = subprocess.Popen([HUELOOM, "-q", url], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, env=dict(environment(None), **NO_PROXY))
        try:
            deadline = time.monotonic() + 10
            while True:
                with open(f"/proc/{process.pid}/cmdline", "rb") as f:
                    command_line = f.read()
                if b"***" in command_line or time.monotonic() > deadline:
                    break
                time.sleep(0.05)
        finally:
            process.kill()
            process.wait()
    shown = url.replace("S3cr3t%2FPW", "***").encode()
    check_equal(command_line.rstrip(b"\0").split(b"\0")[1:], [b"-q", shown], "command line")


@case
def international_domain_name_through_proxy(tmp):
    # libcurl converts the host to its ASCII form, whatever the locale the
    # tool is run in; the server, as the proxy, sees it in the request.
    with FetchServer() as server:
        proxy = dict(NO_PROXY, http_proxy=server.url(""))
        for env in ({}, {"LC_ALL": "C"}, {"LC_ALL": "C.UTF-8"}, {"LANG": "de_DE.UTF-8"}):
            r = run(["-q", "http://b\u00fccher.example/ace-host"], extra_env=dict(proxy, **env))
            check_equal((r.status, r.stdout, r.stderr), (0, "#FE0300\n", ""), f"{env}")


@case
def output_does_not_depend_on_the_locale(tmp):
    image = write_two_color_image(tmp)
    for args in (["-q", "-c", "2", image], ["-c", "2", image]):
        plain = run(args, extra_env={"LC_ALL": "C"})
        for env in ({"LC_ALL": "C.UTF-8"}, {"LANG": "de_DE.UTF-8", "LC_NUMERIC": "de_DE.UTF-8"}):
            r = run(args, extra_env=env)
            # The success line's time may differ.
            strip = lambda text: re.sub(r"Took \d+ms", "", text)
            check_equal((r.status, strip(r.stdout), r.stderr), (0, strip(plain.stdout), ""), f"{args} {env}")


# The image libraries, which the executable links: every run loads them at
# start-up, whatever its input.
IMAGE_OBJECTS = {"libjpeg.so.62", "libpng16.so.16", "libgif.so.7", "libtiff.so.6", "libwebp.so.7",
                 "libwebpdemux.so.2", "libsquish.so.0"}


def write_jpeg_image(directory):
    """A copy of the 64 x 48 baseline JPEG fixture, as photo.jpg."""
    path = os.path.join(directory, "photo.jpg")
    with open(fixture_path("photo/plasma.jpg"), "rb") as f, open(path, "wb") as out:
        out.write(f.read())
    return path


@case
def image_libraries_linked(tmp):
    for args in (["-q", write_jpeg_image(tmp)], ["-q", write_two_color_image(tmp)], ["--version"]):
        status, objects = loaded_objects(args)
        check_equal(status, 0, f"{args} status")
        check_equal(sorted(IMAGE_OBJECTS - objects), [], f"image libraries that {args} did not load")


@case
def unloadable_libcurl_fails_its_input(tmp):
    # The loader finds this empty file first, before the installed libcurl.
    directory = os.path.join(tmp, "lib")
    os.mkdir(directory)
    open(os.path.join(directory, "libcurl.so.4"), "wb").close()
    url = "http://127.0.0.1:1/image.png"
    reason = f"Cannot load libcurl.so.4: {directory}/libcurl.so.4: file too short"
    r = run(["-q", url], extra_env={"LD_LIBRARY_PATH": directory})
    check_equal((r.status, r.stdout, r.stderr), (1, "", f"Problem creating palette: {reason}\n"), "quiet")
    r = run([url], extra_env={"LD_LIBRARY_PATH": directory})
    check_equal((r.status, r.stdout, r.stderr),
                (1, announcement(5, url), f"{RED}{BOLD}Problem creating palette:{RESET} {reason}\n"), "normal")


# The quiet lines of examples/astronaut.png with -c 8 -d -n --seed 42: the
# seeded draws give these bytes on every run, build and CPU.
SEEDED_ASTRONAUT = ("#CDC3BF:32.209778:In the Shadows\n#140D0F:22.024155:Dark Matter\n#DE6C48:13.975525:Jelly Slug\n"
                    "#95857D:12.332916:Moon Rock\n#57452E:6.092453:Turtle\n#711317:5.701065:Prune\n"
                    "#B3411C:5.5950165:Dropped Brick\n#492F6D:2.0690918:Meteorite\n")


@case
def seeded_palette_is_reproducible(tmp):
    example = os.path.join(SOURCE_DIR, "examples", "astronaut.png")
    for attempt in range(10):
        r = run(["-q", "-c", "8", "-d", "-n", "--seed", "42", example])
        check_equal((r.status, r.stdout, r.stderr), (0, SEEDED_ASTRONAUT, ""), f"run {attempt}")
    # Each input is seeded afresh: its palette does not depend on its place.
    r = run(["-q", "-c", "8", "-c", "8", "-d", "-n", "--seed", "42", example, example])
    check_equal(r.stdout, SEEDED_ASTRONAUT * 2, "two inputs")
    for seed in ("-1", "x", "", "18446744073709551616"):
        r = run(["-q", "--seed", seed, example])
        check_equal((r.status, r.stdout), (1, ""), f"--seed {seed!r}")
        check(r.stderr.startswith("error: --seed: not a number from 0 to 2^64-1\n"), f"{seed!r}: {r.stderr!r}")


def table_texts(color):
    """The texts the table gives a color of a machine format's record."""
    h, s, l = color["hsl"]
    return {"hex": color["hex"], "rgb": "rgb({}, {}, {})".format(*color["rgb"]),
            "hsl": f"hsl({h}, {s}%, {l}%)", "lab": "lab({}, {}, {})".format(*color["lab"])}


def wcag_contrast(hex_text):
    """The WCAG 2.x contrast ratios of a hex color against white and black."""
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(int(hex_text[i:i + 2], 16)) for i in (1, 3, 5))
    luminance = 0.2126 * r + 0.7152 * g + 0.0722 * b
    return 1.05 / (luminance + 0.05), (luminance + 0.05) / 0.05


def quiet_names_and_contrasts(image):
    """The names and (contrast_white, contrast_black, text_color) texts of the quiet lines."""
    lines = run(["-q", "-x", "-n", "-w", "-c", "7", image]).stdout.splitlines()
    return [line.split(":")[4] for line in lines], [tuple(line.split(":")[1:4]) for line in lines]


def check_against_table(colors, names, what, contrasts=None):
    """Checks parsed colors against ROW_A and ROW_B and the quiet lines' names and contrasts."""
    check_equal(len(colors), 2, f"{what}: two colors")
    for i, (color, row, name) in enumerate(zip(colors, (ROW_A, ROW_B), names)):
        expected = {k: row[k] for k in ("hex", "rgb", "hsl", "lab")}
        check_equal(table_texts(color), expected, what)
        check(abs(float(color["dominance"]) * 100 - float(row["dominance"])) < 1e-4, f"{what}: {color}")
        check_equal(color["name"], name, f"{what}: name")
        if contrasts is None:
            continue
        fields = (color["contrast_white"], color["contrast_black"], color["text_color"])
        check_equal(fields, contrasts[i], f"{what}: contrast")
        white, black = wcag_contrast(color["hex"])
        check(abs(float(fields[0]) - white) < 1e-5 * white and abs(float(fields[1]) - black) < 1e-5 * black,
              f"{what}: WCAG ratios {white}, {black} for {color}")
        check_equal(fields[2], "#000000" if black >= white else "#FFFFFF", f"{what}: text color")


def parse_json_exact(text):
    """json.loads with numbers kept as the exact texts written."""
    import json
    return json.loads(text, parse_float=lambda t: t, parse_int=int)


@case
def json_formats_match_the_table(tmp):
    image = write_two_color_image(tmp)
    names, contrasts = quiet_names_and_contrasts(image)
    # Every field is there, whatever the switches say; numbers are the table's digits.
    for switches in ([], ["-x", "-r", "-s", "-l", "-d", "-n"], ["-q", "-r"]):
        r = run(["-f", "json", "-c", "7", *switches, image, "-c", "7", image], term="xterm-256color")
        check_equal((r.status, r.stderr), (0, ""), f"json {switches}")
        check(ESC not in r.stdout, f"json {switches}: escape sequence in {r.stdout!r}")
        document = parse_json_exact(r.stdout)
        check_equal([d["input"] for d in document], [image, image], "inputs in order")
        for d in document:
            check_equal(sorted(d), ["colors", "elapsed_ms", "input"], "fields")
            check_against_table(d["colors"], names, f"json {switches}", contrasts)
            for color in d["colors"]:
                check_equal(sorted(color), ["contrast_black", "contrast_white", "dominance", "hex", "hsl", "lab",
                                            "name", "name_difference", "rgb", "text_color"], "color fields")
                check(0 <= float(color["name_difference"]) < 100, f"name_difference {color}")
    r = run(["-f", "jsonl", "--seed", "18446744073709551615", "-c", "7", image, "-c", "7", image])
    lines = r.stdout.split("\n")
    check_equal((r.status, len(lines), lines[-1]), (0, 3, ""), "one line per input")
    for line in lines[:2]:
        record = parse_json_exact(line)
        check_equal(record["seed"], 18446744073709551615, "seed")
        check_against_table(record["colors"], names, "jsonl", contrasts)
    r = run(["-f", "json", "-c", "0", image])
    check_equal(parse_json_exact(r.stdout)[0]["colors"], [], "empty palette")


@case
def csv_format_matches_the_table(tmp):
    import csv
    import io
    image = write_two_color_image(tmp)
    odd = os.path.join(tmp, 'a, "b".png')
    os.rename(image, odd)
    names, contrasts = quiet_names_and_contrasts(odd)
    r = run(["-f", "csv", "-c", "7", odd, "-c", "7", odd], term="xterm-256color")
    check_equal((r.status, r.stderr), (0, ""), "status")
    check(r.stdout.endswith("\r\n") and "\n" not in r.stdout.replace("\r\n", ""), "CR LF line ends")
    rows = list(csv.reader(io.StringIO(r.stdout, newline="")))
    check_equal(rows[0], ["input", "rank", "hex", "r", "g", "b", "h", "s", "l", "lab_l", "lab_a", "lab_b",
                          "dominance", "name", "contrast_white", "contrast_black", "text_color"], "header")
    check_equal(len(rows), 5, "one row per color and input")
    for first in (1, 3):
        colors = []
        for rank, row in enumerate(rows[first:first + 2], start=1):
            record = dict(zip(rows[0], row))
            check_equal((record["input"], record["rank"]), (odd, str(rank)), "input and rank")
            colors.append({"hex": record["hex"], "rgb": [record[k] for k in "rgb"],
                           "hsl": [record[k] for k in "hsl"],
                           "lab": [record[k] for k in ("lab_l", "lab_a", "lab_b")],
                           "dominance": record["dominance"], "name": record["name"],
                           **{k: record[k] for k in ("contrast_white", "contrast_black", "text_color")}})
        check_against_table(colors, names, "csv", contrasts)


def row_channels(row):
    return [int(v) for v in row["rgb"][4:-1].split(", ")]


@case
def css_gpl_and_svg_formats_match_the_table(tmp):
    import xml.etree.ElementTree as ElementTree
    image = write_two_color_image(tmp)
    names = [line.split(":")[-1] for line in run(["-q", "-x", "-n", "-c", "7", image]).stdout.splitlines()]
    rows = (ROW_A, ROW_B)

    r = run(["-f", "css", "-c", "7", image])
    check_equal((r.status, r.stderr), (0, ""), "css status")
    check_equal(r.stdout, f"/* {image} */\n:root {{\n  --hueloom-1: {ROW_A['hex']};\n  --hueloom-2: {ROW_B['hex']};\n}}\n",
                "css, one input")
    r = run(["-f", "css", "-c", "7", image, "-c", "1", image])
    properties = re.findall(r"(--hueloom-[\d-]+): (#[0-9A-F]{6});", r.stdout)
    check_equal([p[0] for p in properties], ["--hueloom-1-1", "--hueloom-1-2", "--hueloom-2-1"], "css, two inputs")
    r = run(["-f", "css", "-w", "-c", "7", image])
    check_equal(re.findall(r"(--hueloom-[\w-]+): (#[0-9A-F]{6});", r.stdout),
                [("--hueloom-1", ROW_A["hex"]), ("--hueloom-1-text", "#000000"), ("--hueloom-2", ROW_B["hex"]),
                 ("--hueloom-2-text", "#FFFFFF")], "css with -w: the text colors")

    r = run(["-f", "gpl", "-c", "7", image, "-c", "7", image])
    check_equal((r.status, r.stderr), (0, ""), "gpl status")
    lines = r.stdout.split("\n")
    check_equal(lines[:4], ["GIMP Palette", "Name: hueloom", "Columns: 2", f"# {image}"], "gpl header")
    check_equal(lines[6:8], [f"# {image}", lines[4]], "gpl second input")
    for line, row, name in zip(lines[4:6], rows, names):
        channels, _, color_name = line.partition("\t")
        check_equal(([int(v) for v in channels.split()], color_name), (row_channels(row), name), f"gpl {line!r}")
    # One palette is named after its input, a failed one of -k left out.
    r = run(["-f", "gpl", "-k", "-c", "7", image, "missing.png"])
    check_equal(r.stdout.split("\n")[1], f"Name: {image}", "gpl name of one input")

    r = run(["-f", "svg", "-c", "7", image, "-c", "7", "missing.png"])
    check_equal((r.status, r.stderr), (1, QUIET_MISSING), "svg: the failure ends the run before the document")
    check_equal(r.stdout, "", "svg: nothing written")
    r = run(["-f", "svg", "-c", "7", image, "-c", "7", image], term="xterm-256color")
    check_equal((r.status, r.stderr), (0, ""), "svg status")
    check(ESC not in r.stdout, "svg: no escape sequences")
    svg = ElementTree.fromstring(r.stdout)
    ns = "{http://www.w3.org/2000/svg}"
    check_equal(svg.tag, ns + "svg", "root")
    strips = svg.findall(ns + "g")
    check_equal(len(strips), 2, "one strip per input")
    for strip in strips:
        texts = [t.text for t in strip.findall(ns + "text")]
        check_equal(texts[0], image, "the input above its strip")
        rects = strip.findall(ns + "rect")
        check_equal([rect.get("fill") for rect in rects], [ROW_A["hex"], ROW_B["hex"]], "swatch colors")
        widths = [float(rect.get("width")) for rect in rects]
        check_equal(widths, [600.0, 200.0], "widths proportional to dominance")
        check_equal(texts[1:], [ROW_A["hex"], names[0], ROW_B["hex"], names[1]], "labels")


@case
def output_file_is_replaced_whole(tmp):
    image = write_two_color_image(tmp)
    folder = os.path.join(tmp, "out")
    os.mkdir(folder)
    path = os.path.join(folder, "palette.json")
    expected = run(["-f", "jsonl", "--seed", "5", "-c", "7", image]).stdout
    r = run(["-f", "jsonl", "--seed", "5", "-c", "7", "-o", path, image])
    check_equal((r.status, r.stdout, r.stderr), (0, "", ""), "nothing on the standard streams")
    with open(path, encoding="utf-8") as f:
        written = re.sub(r'"elapsed_ms": \d+', "", f.read())
    check_equal(written, re.sub(r'"elapsed_ms": \d+', "", expected), "the file holds the output")
    os.chmod(path, 0o640)
    # A failed input: the earlier file stays as it was, no temporary file is left.
    r = run(["-f", "jsonl", "-o", path, image, "missing.png"])
    check_equal((r.status, r.stderr), (1, QUIET_MISSING), "failed run")
    check_equal(os.listdir(folder), ["palette.json"], "files in the folder")
    with open(path, encoding="utf-8") as f:
        check_equal(re.sub(r'"elapsed_ms": \d+', "", f.read()), written, "the earlier file")
    # Normal mode: the whole output, without spinner frames; the mode is kept.
    r = run(["-d", "-c", "7", "-o", path, image], term="xterm-256color")
    check_equal((r.status, r.stdout, r.stderr), (0, "", ""), "normal mode")
    with open(path, encoding="utf-8", newline="") as f:
        output = f.read()
    expected = re.escape(announcement(7, image) + "\n" + table_hex_dominance()) + SUCCESS
    check(re.fullmatch(expected, output), f"normal mode into a file:\n{output!r}")
    check_equal(os.stat(path).st_mode & 0o777, 0o640, "permissions kept")
    r = run(["-q", "-o", os.path.join(tmp, "no-such-folder", "x.txt"), image])
    check_equal((r.status, r.stdout), (1, ""), "missing folder")
    check_equal(r.stderr, f"Cannot write to {tmp}/no-such-folder/x.txt: No such file or directory (os error 2)\n",
                "missing folder message")


@case
def output_to_a_pipe_is_written_in_place(tmp):
    import stat
    image = write_two_color_image(tmp)
    fifo = os.path.join(tmp, "fifo")
    os.mkfifo(fifo)
    r = run(["-q", "-o", fifo, image])
    check_equal((r.status, r.stderr), (1, f"Cannot write to {fifo}: No such device or address (os error 6)\n"),
                "a pipe without a reader: an error, not a wait")
    # The reader is there before the writer; the few bytes fit in the pipe.
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    try:
        r = run(["-q", "-o", fifo, "-c", "7", image])
        received = os.read(reader, 65536)
    finally:
        os.close(reader)
    check_equal((r.status, r.stderr, received), (0, "", b"#C76431\n#123355\n"), "through the pipe")
    check(stat.S_ISFIFO(os.stat(fifo).st_mode), "the pipe is still a pipe")



@case
def output_through_open_descriptors(tmp):
    # A path that names a descriptor is written through it, so that the
    # appending redirect keeps what the file held: no file is put in its place.
    image = write_two_color_image(tmp)
    log = os.path.join(tmp, "log")
    palette = "#C76431\n#123355\n"
    for target, stream in (("-", 1), ("/dev/stdout", 1), ("/dev/fd/1", 1), ("/proc/self/fd/1", 1),
                           ("/dev/stderr", 2), ("/dev/fd/N", None)):
        with open(log, "w") as f:
            f.write("old\n")
        with open(log, "ab") as appended:
            fd = appended.fileno()
            path = target.replace("N", str(fd))
            streams = {1: {"stdout": appended, "stderr": subprocess.PIPE},
                       2: {"stdout": subprocess.PIPE, "stderr": appended},
                       None: {"stdout": subprocess.PIPE, "stderr": subprocess.PIPE}}[stream]
            completed = subprocess.run([HUELOOM, "-q", "-c", "7", "-o", path, image], stdin=subprocess.DEVNULL,
                                       env=environment(None), timeout=TIMEOUT, pass_fds=(fd,), **streams)
        check_equal(completed.returncode, 0, f"-o {target} status")
        with open(log) as f:
            check_equal(f.read(), "old\n" + palette, f"-o {target}: the file appended to")
        check_equal(sorted(os.listdir(tmp)), ["log", "two-colors.png"], f"-o {target}: files")
    r = run(["-q", "-o", "/dev/fd/987", image])
    check_equal((r.status, r.stdout, r.stderr), (1, "", "Cannot write to /dev/fd/987: Bad file descriptor (os error 9)\n"),
                "a descriptor that is not open")


@case
def output_file_that_is_an_input(tmp):
    image, jpeg = write_two_color_image(tmp), write_jpeg_image(tmp)
    with open(image, "rb") as f:
        original = f.read()
    os.symlink(image, os.path.join(tmp, "link.png"))
    os.link(image, os.path.join(tmp, "hard.png"))
    listing = os.path.join(tmp, "list.txt")
    with open(listing, "w") as f:
        f.write(f"{jpeg}\nhard.png\n")
    message = "The output file is also an input: {}\n"

    def check_refused(args, shown, what, cwd=tmp):
        completed = subprocess.run([HUELOOM, *args], stdin=subprocess.DEVNULL, capture_output=True, cwd=cwd,
                                   env=environment(None), timeout=TIMEOUT)
        check_equal((completed.returncode, completed.stdout, completed.stderr.decode()),
                    (1, b"", message.format(shown)), what)
        with open(image, "rb") as f:
            check(f.read() == original, f"{what}: the input is intact")
        check_equal(sorted(os.listdir(tmp)), ["hard.png", "link.png", "list.txt", "photo.jpg", "two-colors.png"],
                    f"{what}: no file left")

    # Command-line inputs: all refused before any is read, by any name.
    check_refused(["-q", "-o", image, image], image, "the same name")
    check_refused(["-q", "-o", "two-colors.png", "missing.png", "link.png"], "link.png", "through a link")
    check_refused(["-f", "json", "-k", "-o", "hard.png", jpeg, "two-colors.png"], "two-colors.png",
                  "a hard link")
    check_refused(["-q", "-o", listing, "-T", listing], listing, "the input list")
    # A list entry ends the run in its place, after the inputs before it
    # (whose output goes with the temporary file), as a run error: -k does
    # not go past it.
    for args in (["-q"], ["-q", "-k", "-j", "3"], ["-c", "2"]):
        check_refused([*args, "-o", "two-colors.png", "-T", "list.txt"], "hard.png", f"a list entry, {args}")


@case
def output_link_in_a_sticky_folder(tmp):
    # The kernel's protected_symlinks rule, which the tool applies itself: a
    # link planted in a sticky, world-writable folder by someone else.
    image = write_two_color_image(tmp)
    shared = os.path.join(tmp, "shared")
    os.mkdir(shared)
    os.chmod(shared, 0o1777)
    victim = os.path.join(tmp, "victim.json")
    with open(victim, "w") as f:
        f.write("theirs\n")
    link = os.path.join(shared, "out.json")
    os.symlink(victim, link)
    try:
        os.lchown(link, os.geteuid() + 12345, -1)
    except PermissionError:
        raise Skipped("cannot give a link to another user")
    r = run(["-f", "json", "-o", link, image])
    check_equal((r.status, r.stdout), (1, ""), "refused")
    check_equal(r.stderr, f"Cannot write to {link}: not following the symbolic link {os.path.realpath(shared)}/out.json, "
                          "which is in a sticky, world-writable folder and belongs to neither this user nor the "
                          "folder's owner\n", "message")
    with open(victim) as f:
        check_equal(f.read(), "theirs\n", "the file behind the link")
    check(os.path.islink(link) and os.listdir(shared) == ["out.json"], "the folder as it was")
    # The folder's owner's link is followed.
    os.chown(shared, os.geteuid() + 12345, -1)
    r = run(["-q", "-c", "7", "-o", link, image])
    check_equal((r.status, r.stderr), (0, ""), "the folder owner's link")
    with open(victim) as f:
        check_equal(f.read(), "#C76431\n#123355\n", "written through the link")


@case
def interrupted_output_leaves_no_temporary_file(tmp):
    import signal
    folder = os.path.join(tmp, "out")
    os.mkdir(folder)
    path = os.path.join(folder, "palette.txt")
    with open(path, "w") as f:
        f.write("earlier\n")
    def no_core():
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            signal.signal(number, signal.SIG_DFL)  # as a shell's foreground job has them

    for name in ("SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT"):
        number = getattr(signal, name)
        # The list on standard input keeps the run waiting, the temporary file made.
        process = subprocess.Popen([HUELOOM, "-q", "-o", path, "-T", "-"], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=tmp, preexec_fn=no_core,
                                   env=environment(None))
        deadline = time.monotonic() + TIMEOUT
        while len(os.listdir(folder)) < 2 and time.monotonic() < deadline and process.poll() is None:
            time.sleep(0.01)
        check(len(os.listdir(folder)) == 2, f"{name}: the temporary file is made: {os.listdir(folder)}")
        process.send_signal(number)
        _, err = process.communicate(timeout=TIMEOUT)
        check_equal((process.returncode, err), (-number, b""), f"{name}: ended by the signal")
        check_equal(os.listdir(folder), ["palette.txt"], f"{name}: files left")
        with open(path) as f:
            check_equal(f.read(), "earlier\n", f"{name}: the earlier file")
    # A signal that the run starts with ignored (nohup) stays ignored.
    def ignore_hangup():
        no_core()
        signal.signal(signal.SIGHUP, signal.SIG_IGN)

    process = subprocess.Popen([HUELOOM, "-q", "-o", path, "-T", "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, cwd=tmp, preexec_fn=ignore_hangup, env=environment(None))
    deadline = time.monotonic() + TIMEOUT
    while len(os.listdir(folder)) < 2 and time.monotonic() < deadline and process.poll() is None:
        time.sleep(0.01)
    process.send_signal(signal.SIGHUP)
    time.sleep(0.1)
    _, err = process.communicate(timeout=TIMEOUT)  # closes the list: its end ends the run
    check_equal((process.returncode, err), (0, b""), "SIGHUP ignored")
    check_equal(os.listdir(folder), ["palette.txt"], "SIGHUP ignored: files")
    check_equal(os.path.getsize(path), 0, "SIGHUP ignored: the run's (empty) output in place")


@case
def output_names_up_to_the_limit(tmp):
    # The temporary name is cut to fit: every name the folder takes can be written.
    image = write_two_color_image(tmp)
    for length in (250, 255):
        name = "p" * (length - 4) + ".txt"
        r = run(["-q", "-c", "7", "-o", os.path.join(tmp, name), image])
        check_equal((r.status, r.stderr), (0, ""), f"{length} bytes")
        with open(os.path.join(tmp, name)) as f:
            check_equal(f.read(), "#C76431\n#123355\n", f"{length} bytes: the file")
        os.remove(os.path.join(tmp, name))
    path = os.path.join(tmp, "p" * 256)
    r = run(["-q", "-o", path, image])
    check_equal((r.status, r.stderr), (1, f"Cannot write to {path}: File name too long (os error 36)\n"), "256 bytes")
    check_equal(os.listdir(tmp), ["two-colors.png"], "no file left")

def run_with_stdin(args, data):
    completed = subprocess.run([HUELOOM, *args], input=data, capture_output=True, env=environment(None),
                               timeout=TIMEOUT)
    return Result(completed.returncode, completed.stdout.decode("utf-8"), completed.stderr.decode("utf-8"))


@case
def standard_input_as_an_image(tmp):
    for path in (write_two_color_image(tmp), write_jpeg_image(tmp),
                 os.path.join(SOURCE_DIR, "examples", "astronaut.png")):
        with open(path, "rb") as f:
            data = f.read()
        args = ["-q", "-x", "-r", "-d", "-n", "--seed", "9", "-c", "6"]
        expected = run([*args, path])
        r = run_with_stdin([*args, "-"], data)
        check_equal((r.status, r.stdout, r.stderr), (0, expected.stdout, ""), f"cat {path} | hueloom -")
    r = run_with_stdin(["-f", "jsonl", "-c", "7", "-"], open(write_two_color_image(tmp), "rb").read())
    check_equal(parse_json_exact(r.stdout)["input"], "-", "the input's name")
    r = run_with_stdin(["-q", "-"], b"not an image")
    check_equal((r.status, r.stderr), (1, "Problem creating palette: The image format could not be determined\n"),
                "format by signature")
    r = run_with_stdin(["-q", "-", "-"], b"")
    check_equal((r.status, r.stdout, r.stderr), (1, "", "error: standard input (-) can be read only once per run\n"),
                "twice")


@case
def list_inputs_follow_the_command_line(tmp):
    image, jpeg = write_two_color_image(tmp), write_jpeg_image(tmp)
    listing = os.path.join(tmp, "list.txt")
    with open(listing, "wb") as f:
        f.write(f"{image}\r\n\n{jpeg}".encode())  # CR LF, an empty line, no line feed at the end
    untimed = lambda text: re.sub(r'"elapsed_ms": \d+', '"elapsed_ms": 0', text)
    for args in (["-q", "--seed", "1"], ["-f", "jsonl", "--seed", "1"], ["-f", "json", "--seed", "1"]):
        expected = run([*args, image, jpeg])
        r = run([*args, "-T", listing])
        check_equal((r.status, untimed(r.stdout), r.stderr), (0, untimed(expected.stdout), ""), f"{args} -T list")
    # The counts go on pairing in order past the command-line inputs.
    expected = run(["-q", "--seed", "1", "-c", "1", "-c", "2", image, image, jpeg])
    r = run(["-q", "--seed", "1", "-c", "1", "-c", "2", image, "--files-from", listing])
    check_equal((r.status, r.stdout, r.stderr), (0, expected.stdout, ""), "counts")
    # With -k a failing list entry is one record of the single json document.
    with open(listing, "w") as f:
        f.write(f"{image}\nmissing.png\n{jpeg}\n")
    r = run(["-f", "json", "-k", "-T", listing])
    check_equal((r.status, r.stderr),
                (1, "Problem creating palette for missing.png: No such file or directory (os error 2)\n"), "json -k")
    check_equal([record.get("error") for record in parse_json_exact(r.stdout)],
                [None, "No such file or directory (os error 2)", None], "json -k records")


@case
def null_separated_list_from_find(tmp):
    folder = os.path.join(tmp, "photos")
    os.mkdir(folder)
    odd = os.path.join(folder, "line\nfeed.png")  # a name that only a NUL-separated list can carry
    os.rename(write_two_color_image(tmp), odd)
    os.rename(write_jpeg_image(tmp), os.path.join(folder, "b.jpg"))
    found = subprocess.run(["find", folder, "-type", "f", "-print0"], capture_output=True, check=True).stdout
    names = [name.decode() for name in found.split(b"\0") if name]
    check_equal(len(names), 2, "found files")
    expected = run(["-q", "--seed", "1", *names])
    check_equal(expected.status, 0, "command-line run")
    r = run_with_stdin(["-q", "--seed", "1", "-0", "-T", "-"], found)
    check_equal((r.status, r.stdout, r.stderr), (0, expected.stdout, ""), "find -print0 | hueloom -0 -T -")


@case
def list_errors(tmp):
    r = run(["-q", "-T", "missing.txt"])
    check_equal((r.status, r.stdout, r.stderr),
                (1, "", "Problem creating palette: cannot open the input list missing.txt: "
                        "No such file or directory (os error 2)\n"), "missing list")
    r = run_with_stdin(["-q", "-T", "-", "-"], b"")
    check_equal((r.status, r.stdout, r.stderr),
                (1, "", "error: standard input (-) cannot be both the input list (-T -) and an input\n"), "-T - -")
    r = run_with_stdin(["-q", "-T", "-"], b"-\n")
    check_equal((r.status, r.stdout, r.stderr),
                (1, "", "Problem creating palette: standard input (-) can be read only once per run\n"),
                "- in a list on standard input")
    r = run_with_stdin(["-q", "-T", "-"], b"x" * 70000)
    check_equal((r.status, r.stdout, r.stderr),
                (1, "", "Problem creating palette: an entry of the input list is longer than 65536 bytes\n"),
                "a list without line feeds")
    r = run_with_stdin(["-q", "-T", "-"], b"")
    check_equal((r.status, r.stdout, r.stderr), (0, "", ""), "an empty list")
    r = run(["-q", "-0", "a.png"])
    check_equal((r.status, r.stdout), (1, ""), "-0 without -T")
    check(r.stderr.startswith("error: --null requires --files-from\n") and "Usage:" in r.stderr, r.stderr)


@case
def color_control(tmp):
    image = write_two_color_image(tmp)
    args = ["-d", "-n", "-c", "7", image, "missing.png"]
    # Every way of asking for no color: no ESC byte on either stream, no spinner
    # (auto: not on a terminal).
    piped = lambda options, env: run([*options, *args], term="xterm-256color", extra_env=env)
    on_terminal = lambda options, env: run_in_pty([*options, *args], "xterm-256color", env)
    for options, env, runners in (([], {"NO_COLOR": "1"}, (piped, on_terminal)),
                                  (["--color", "never"], {}, (piped, on_terminal)),
                                  (["--color", "auto"], {}, (piped,))):
        for runner in runners:
            r = runner(options, env)
            check_equal(r.status, 1, f"{options} {env}")
            check(ESC not in r.stdout + r.stderr, f"{options} {env}: escape sequence in {r.stdout!r} {r.stderr!r}")
            check_equal(r.stderr, QUIET_MISSING, f"{options} {env}: plain error line")
            check(r.stdout.startswith(f"Creating a palette of 7 colors from {image}\n\n"), f"plain: {r.stdout!r}")
            check("\u2713 Success! Took " in r.stdout, f"plain success line: {r.stdout!r}")
    r = run(["--color", "never", "-d", "-c", "7", image])
    check(re.fullmatch(re.escape(f"Creating a palette of 7 colors from {image}\n\n") + r"\s*Hex\s+Dominance\s*\n" +
                       r"\s*#C76431\s+75%\s*\n\s*#123355\s+25%\s*\n\n\u2713 Success! Took \d+ms\n", r.stdout),
          f"--color never table: {r.stdout!r}")
    # auto on a terminal, always over NO_COLOR, and an empty NO_COLOR: today's bytes.
    expected = run(["-d", "-c", "7", image, "missing.png"])
    for options, env in ((["--color", "always"], {"NO_COLOR": "1"}), ([], {"NO_COLOR": ""})):
        r = run([*options, "-d", "-c", "7", image, "missing.png"], extra_env=env)
        check_equal((r.status, r.stderr), (expected.status, expected.stderr), f"{options} {env}")
        check_equal(re.sub(r"Took \d+ms", "", r.stdout), re.sub(r"Took \d+ms", "", expected.stdout), f"{options}")
    r = run_in_pty(["--color", "auto", "-d", image], "xterm-256color")
    check(r.stdout.startswith(announcement(5, image)), f"auto on a terminal: {r.stdout!r}")
    r = run(["--color", "sometimes", image])
    check_equal((r.status, r.stdout), (1, ""), "a bad WHEN")


@case
def keep_going_past_a_failed_input(tmp):
    image = write_two_color_image(tmp)
    palette = "#C76431\n#123355\n"
    named = "Problem creating palette for missing.png: No such file or directory (os error 2)\n"
    for flag in ("-k", "--keep-going"):
        r = run(["-q", flag, "-c", "7", image, "-c", "7", "missing.png", "-c", "7", image])
        check_equal((r.status, r.stdout, r.stderr), (1, palette * 2, named), f"quiet {flag}")
    r = run(["-k", "-d", "-c", "7", image, "-c", "7", "missing.png", "-c", "7", image])
    check_equal((r.status, r.stderr), (1, f"{RED}{BOLD}Problem creating palette for missing.png:{RESET} "
                                          "No such file or directory (os error 2)\n"), "normal")
    one = re.escape(announcement(7, image) + "\n" + table_hex_dominance()) + SUCCESS
    expected = one + re.escape(announcement(7, "missing.png") + "\n") + one
    check(re.fullmatch(expected, r.stdout), f"normal output:\n{r.stdout!r}")
    # json: the failure in its place; the status is still 1.
    r = run(["-k", "-f", "json", "-c", "7", image, "-c", "7", "missing.png", "-c", "7", image])
    check_equal((r.status, r.stderr), (1, named), "json")
    document = parse_json_exact(r.stdout)
    check_equal(document[1], {"input": "missing.png", "error": "No such file or directory (os error 2)"}, "error object")
    check_equal([len(d.get("colors", [])) for d in document], [2, 0, 2], "both palettes")
    r = run(["-k", "-f", "csv", "-c", "7", image, "missing.png"])
    check_equal((r.status, len(r.stdout.splitlines()), r.stderr), (1, 3, named), "csv: the good rows only")
    r = run(["-k", "-q", "-c", "7", image])
    check_equal((r.status, r.stdout, r.stderr), (0, palette, ""), "nothing failed")


# The decoders' libraries, loaded at run time on the first input of their
# format: each fixture's own objects, and neither of them for other runs.
FORMAT_OBJECTS = {"svg/halves.svg": {"librsvg-2.so.2", "libcairo.so.2"},
                  "avif/tiles_lossless.avif": {"libavif.so.15"},
                  "heif/tiles_lossless.heic": {"libheif.so.1"},
                  "jxl/tiles_lossless.jxl": {"libjxl.so.0.7"}}
ALL_FORMAT_OBJECTS = set().union(*FORMAT_OBJECTS.values())


def fixture_path(name):
    return os.path.join(SOURCE_DIR, "tests", "data", name)


@case
def format_libraries_loaded_for_their_inputs_only(tmp):
    for args in (["-q", write_two_color_image(tmp)], ["-q", write_jpeg_image(tmp)], ["--version"]):
        status, objects = loaded_objects(args)
        check_equal(status, 0, f"{args} status")
        check_equal(sorted(ALL_FORMAT_OBJECTS & objects), [], f"format libraries that {args} loaded")
    # Their own inputs load them in the decoder child, whose loader log goes
    # to the child's standard error, which the tool does not show: the
    # tool's process loads none of them either.
    for fixture in FORMAT_OBJECTS:
        status, objects = loaded_objects(["-q", fixture_path(fixture)])
        check_equal(status, 0, f"{fixture} status")
        check_equal(sorted(ALL_FORMAT_OBJECTS & objects), [], f"format libraries that the tool loaded for {fixture}")


@case
def unloadable_format_library_fails_its_input(tmp):
    # An empty file of the soname, which the loader finds first; cairo's
    # stops librsvg, which needs it, from loading.
    for fixture, soname, failing in (("svg/halves.svg", "librsvg-2.so.2", "librsvg-2.so.2"),
                                     ("svg/halves.svg", "libcairo.so.2", "librsvg-2.so.2"),
                                     ("avif/tiles_lossless.avif", "libavif.so.15", "libavif.so.15"),
                                     ("heif/tiles_lossless.heic", "libheif.so.1", "libheif.so.1"),
                                     ("jxl/tiles_lossless.jxl", "libjxl.so.0.7", "libjxl.so.0.7")):
        directory = os.path.join(tmp, soname)
        os.makedirs(directory, exist_ok=True)
        open(os.path.join(directory, soname), "wb").close()
        reason = f"Cannot load {failing}: {directory}/{soname}: file too short"
        r = run(["-q", fixture_path(fixture)], extra_env={"LD_LIBRARY_PATH": directory})
        check_equal((r.status, r.stdout, r.stderr), (1, "", f"Problem creating palette: {reason}\n"),
                    f"{fixture} without {soname}")


# --- The decoder child process -------------------------------------------------


def hostile_files():
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import hostile_files as module
    return module


@case
def crafted_files_end_within_the_limits(tmp):
    # Files crafted to make the libraries allocate or loop without end, all
    # at once with the settings for untrusted input: each ends within 6 s
    # and 300 MB, refused (status 1) or with a palette. Under the
    # sanitizers the child has no address-space limit, and they are slow.
    if os.environ.get("HUELOOM_SANITIZE"):
        raise Skipped("the address-space limit does not apply under the sanitizers")
    # Written by a process of their own: the peak resident size of a child
    # of this one starts from this one's (Linux keeps it across exec).
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hostile_files.py")
    names = subprocess.run([sys.executable, script, tmp], check=True, stdout=subprocess.PIPE,
                           timeout=TIMEOUT).stdout.decode().split()
    paths = {name: os.path.join(tmp, name) for name in names}
    committed = os.path.join(SOURCE_DIR, "tests", "data", "hostile")  # made by tests/data/sources/jxl_layers.cpp
    paths.update({name: os.path.join(committed, name) for name in os.listdir(committed)})
    results = {}

    def measure(name):
        start = time.monotonic()
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            process = subprocess.Popen([HUELOOM, "-q", "--max-time", "5", "--max-memory", "256M", "--max-pixels", "64M",
                                        paths[name]], stdin=subprocess.DEVNULL,
                                       stdout=out, stderr=err, env=environment(None))
            _, status, usage = os.wait4(process.pid, 0)
            err.seek(0)
            results[name] = (time.monotonic() - start, usage.ru_maxrss / 1024, os.waitstatus_to_exitcode(status),
                             err.read().decode("utf-8", "replace"))

    threads = [threading.Thread(target=measure, args=(name,)) for name in paths]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for name, (seconds, peak_mb, status, err) in sorted(results.items()):
        print(f"{name}: {seconds:.2f} s, {peak_mb:.0f} MB, status {status}: {err.strip()}")
        check(seconds < 6 and peak_mb < 300, f"{name}: {seconds:.2f} s, {peak_mb:.0f} MB")
        check(status == 0 or (status == 1 and err.startswith("Problem creating palette: ") and err.count("\n") == 1),
              f"{name}: status {status}, {err!r}")


def convolution_abort_svg(tmp):
    """An SVG on which librsvg panics, which aborts its process."""
    path = os.path.join(tmp, "abort.svg")
    with open(path, "wb") as f:
        f.write(hostile_files().convolution_abort())
    return path


@case
def library_abort_fails_its_input_only(tmp):
    abort, good = convolution_abort_svg(tmp), write_two_color_image(tmp)
    stopped = "Format error decoding Svg: the decoder stopped (SIGABRT)"
    r = run(["-q", abort])
    check_equal((r.status, r.stdout, r.stderr), (1, "", f"Problem creating palette: {stopped}\n"), "alone")
    for jobs in ("1", "2"):
        r = run(["-q", "-k", "-j", jobs, "--seed", "1", abort, good, abort, good])
        check_equal(r.status, 1, f"-j {jobs} status")
        check_equal(r.stderr, f"Problem creating palette for {abort}: {stopped}\n" * 2, f"-j {jobs} messages")
        check_equal(r.stdout.count("\n"), 2 * len(run(["-q", "--seed", "1", good]).stdout.splitlines()),
                    f"-j {jobs} palettes of the good inputs")


def children_of(pid):
    """The processes whose parent is `pid`."""
    found = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/children") as f:
                found += [int(child) for child in f.read().split()]
        except OSError:
            pass
    return found


@case
def ended_run_leaves_no_decoder_child(tmp):
    # A child busy with an endless filter; the tool ended by Ctrl-C's
    # signal or by SIGTERM, alone, with -o (whose handler removes its
    # temporary file, and must still run) and with -j: the child ends with
    # it, and the signal ends the tool.
    path = os.path.join(tmp, "slow.svg")
    with open(path, "wb") as f:
        f.write(hostile_files().turbulence_octaves())
    output = os.path.join(tmp, "out", "palette.txt")
    os.makedirs(os.path.dirname(output))
    for signal_number, args in ((2, []), (15, []), (2, ["-o", output]), (15, ["-j", "2", path])):
        process = subprocess.Popen([HUELOOM, "-q", *args, path], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, env=environment(None))
        deadline = time.monotonic() + 10
        children = []
        while not children and time.monotonic() < deadline:
            children = children_of(process.pid)
            time.sleep(0.02)
        check(children, "no decoder child started")
        process.send_signal(signal_number)
        check_equal(process.wait(timeout=TIMEOUT), -signal_number, f"{args} status after signal {signal_number}")
        # Killed and reaped by the tool itself: not even a zombie is left.
        check(not os.path.exists(f"/proc/{children[0]}"), f"{args}: the decoder child outlived the tool")
        check_equal(os.listdir(os.path.dirname(output)), [], f"{args}: files left by -o")


# --- Bounded memory: 16-bit rows streamed ---------------------------------------


def run_measured(args):
    """Runs hueloom with `args`; its status, output and peak resident size
    in MB, of this run alone."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen([HUELOOM, *args], stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                   env=environment(None))
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        return process.returncode, out.read().decode("utf-8"), err.read().decode("utf-8"), usage.ru_maxrss / 1024


@case
def wide_samples_are_streamed(tmp):
    # 16-bit gray PNGs of one color: 1 x 1, and 5000 x 5000 (50 MB of
    # samples in a small file). Resampled row by row, the large one costs
    # little more than the small one; held whole it would cost 50 MB more.
    def gray16(side):
        row = b"\0" + struct.pack(">H", 30000) * side
        deflate = zlib.compressobj(9)
        body = b"".join(deflate.compress(row) for _ in range(side)) + deflate.flush()
        path = os.path.join(tmp, f"gray16-{side}.png")
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 16, 0, 0, 0, 0))
                    + png_chunk(b"IDAT", body) + png_chunk(b"IEND", b""))
        return path
    peaks = []
    for side in (1, 5000):
        status, out, err, peak_mb = run_measured(["-q", "-c", "1", gray16(side)])
        check_equal((status, out, err), (0, "#747574\n", ""), f"{side} x {side}")
        peaks.append(peak_mb)
    check(peaks[1] < peaks[0] + 25, f"peak resident sizes {peaks[0]:.0f} MB and {peaks[1]:.0f} MB")


# --- Png rows streamed, interlaced frames within the memory budget --------------


def deflated_pattern(pattern, total):
    """`total` bytes of `pattern` repeated, deflated a block at a time."""
    deflate = zlib.compressobj(6)
    block = pattern * ((16 << 20) // len(pattern))
    pieces = []
    while total > 0:
        pieces.append(deflate.compress(block[:total]))
        total -= min(total, len(block))
    return b"".join(pieces) + deflate.flush()


@case
def png_rows_in_bounded_memory(tmp):
    # 11000 x 11000 RGBA: 484 MB of pixels in a 0.5 MB file, streamed; the
    # same size interlaced must be held whole, which the budget refuses
    # before any pixel; one pixel wide by 500,000,000 tall samples to no
    # pixels, refused from the header.
    def png(width, height, color, interlace, body):
        header = struct.pack(">IIBBBBB", width, height, 8, color, 0, 0, interlace)
        return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", body)
                + png_chunk(b"IEND", b""))
    row = b"\0" + b"\x10\x80\xf0\xff" * 11000
    cases = [("big.png", png(11000, 11000, 6, 0, deflated_pattern(row, len(row) * 11000)), 0, "#107FEF\n", ""),
             ("interlaced.png", png(11000, 11000, 6, 1, deflated_pattern(b"\0", 1000)), 1, "",
              "Problem creating palette: Image is too large\n"),
             ("tall.png", png(1, 500_000_000, 0, 0, deflated_pattern(b"\0\x80", 1000)), 1, "",
              "Problem creating palette: The image has no pixels to sample\n")]
    for name, data, status, out, err in cases:
        path = os.path.join(tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        r = run(["-q", *CASE_LIMITS, "-c", "1", path])
        check_equal((r.status, r.stdout, r.stderr), (status, out, err), name)
    peak_mb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
    check(peak_mb < 300, f"peak resident size {peak_mb:.0f} MB")

# --- Streamed Pnm, farbfeld and Hdr data --------------------------------------
# Files that decode to nearly the pixel bound from a fraction of it: their
# rows go to the resampler as they are read, so a run holds the file, not
# the image. Data too short for its header fails before any pixel.

MAX_RUN_MB = 300  # the most one run may take, with the file held whole


def children_peak_mb():
    """The largest resident size of any child waited for, in MB."""
    return resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024


def write_row_format_file(tmp, name, data):
    path = os.path.join(tmp, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def hdr_of_runs(width, height, bottom_up):
    """Radiance data of one color, every scan line coded as runs."""
    line = bytes([2, 2, width >> 8, width & 255])
    for value in (64, 128, 32, 129):
        runs, rest = divmod(width, 127)
        line += bytes([128 + 127, value]) * runs + (bytes([128 + rest, value]) if rest else b"")
    header = f"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n{'+Y' if bottom_up else '-Y'} {height} +X {width}\n"
    return header.encode() + line * height


@case
def pnm_bitmap_near_the_bound_streams(tmp):
    # 64 MiB of raw bitmap, 512 MiB of 8-bit gray.
    bits = bytes(range(256)) * (16384 // 8 * 32768 // 256)
    path = write_row_format_file(tmp, "bound.pbm", b"P4 16384 32768\n" + bits)
    r = run(["-q", *CASE_LIMITS, "--seed", "1", "-c", "1", path])
    check_equal((r.status, r.stdout, r.stderr), (0, "#7E7E7E\n", ""), "bitmap")
    check(children_peak_mb() < MAX_RUN_MB, f"peak resident size {children_peak_mb():.0f} MB")


@case
def pnm_row_without_pixels_to_sample(tmp):
    # One row of 500,000,000 pixels samples to no rows: refused from the
    # header, before its 60 MB of data are decoded.
    path = write_row_format_file(tmp, "row.pbm", b"P4 500000000 1\n" + b"\x55" * (500000000 // 8))
    r = run(["-q", *CASE_LIMITS, path])
    check_equal((r.status, r.stderr), (1, "Problem creating palette: The image has no pixels to sample\n"), "row")
    check(children_peak_mb() < MAX_REFUSAL_MB + 64, f"peak resident size {children_peak_mb():.0f} MB")


@case
def hdr_runs_near_the_bound_stream(tmp):
    # 11 MB of run-length scan lines, 512 MiB of 8-bit RGB, in either order.
    for bottom_up in (False, True):
        path = write_row_format_file(tmp, "runs.hdr", hdr_of_runs(32767, 5461, bottom_up))
        r = run(["-q", path])
        check_equal((r.status, r.stdout, r.stderr), (0, "#7FFF40\n", ""), f"bottom up {bottom_up}")
    check(children_peak_mb() < MAX_RUN_MB, f"peak resident size {children_peak_mb():.0f} MB")


@case
def short_raw_data_fails_at_once(tmp):
    # Headers of large images with 64 bytes of data: the data length is
    # checked before anything is made for the image.
    truncated = "Problem creating palette: Format error decoding {}: pixel data is truncated\n"
    for name, data, decoder in (("short.ppm", b"P6 13000 13000 255\n", "Pnm"),
                                ("short.pgm", b"P5 16000 16000 65535\n", "Pnm"),
                                ("short.pam", b"P7\nWIDTH 9000\nHEIGHT 9000\nDEPTH 4\nMAXVAL 255\nENDHDR\n", "Pnm"),
                                ("short.ff", b"farbfeld" + struct.pack(">II", 8000, 8000), "Farbfeld"),
                                ("short.hdr", b"#?RADIANCE\n\n-Y 10000 +X 10000\n", "Hdr")):
        r = run(["-q", write_row_format_file(tmp, name, data + bytes(64))])
        check_equal((r.status, r.stderr), (1, truncated.format(decoder)), name)
    check(children_peak_mb() < MAX_REFUSAL_MB, f"peak resident size {children_peak_mb():.0f} MB")


# --- Tiff, Bmp and Tga: small hostile files in bounded memory ---------------

MAX_STREAMED_MB = 300  # an image decoded into the resampler, or held within the memory budget


def le16(value):
    return struct.pack("<H", value)


def le32(value):
    return struct.pack("<I", value)


def tiff_bytes(width, height, bits, photometric, rows_per_strip, strip, colormap=False):
    """A little-endian TIFF of one sample per pixel, Deflate-coded, whose
    strips all share the one piece of data `strip`."""
    count = -(-height // rows_per_strip)
    many = count > 1  # one strip's offset and length fit in their entries
    offsets_at = 8 + len(strip)
    counts_at = offsets_at + 4 * count
    colormap_at = counts_at + 4 * count if many else offsets_at
    palette = b"".join(le16(i * 257) for i in range(256)) * 3 if colormap else b""
    ifd_at = colormap_at + len(palette)
    entries = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 1, bits), (259, 3, 1, 8), (262, 3, 1, photometric),
               (273, 4, count, offsets_at if many else 8), (277, 3, 1, 1), (278, 4, 1, rows_per_strip),
               (279, 4, count, counts_at if many else len(strip))]
    if colormap:
        entries.append((320, 3, 768, colormap_at))
    body = b"II*\0" + le32(ifd_at) + strip
    body += (le32(8) * count + le32(len(strip)) * count if many else b"") + palette
    ifd = le16(len(entries)) + b"".join(le16(tag) + le16(kind) + le32(n) + (le16(value) + le16(0) if kind == 3 and n == 1
                                                                              else le32(value))
                                        for tag, kind, n, value in entries) + le32(0)
    return body + ifd


def deflated_zeros(count):
    """`count` zero bytes, Deflate-coded a megabyte at a time."""
    coder = zlib.compressobj(9)
    block = bytes(1 << 20)
    parts = [coder.compress(block) for _ in range(count >> 20)]
    parts += [coder.compress(bytes(count & ((1 << 20) - 1))), coder.flush()]
    return b"".join(parts)


def bmp_rle8(width, height, data):
    """An 8-bit run-length bitmap, bottom-up, of 256 colors."""
    palette = le32(0x00FF8000) * 256
    offset = 14 + 40 + len(palette)
    header = le32(40) + le32(width) + le32(height) + le16(1) + le16(8) + le32(1) + le32(len(data)) + le32(0) * 2
    header += le32(256) + le32(0)
    return b"BM" + le32(offset + len(data)) + le32(0) + le32(offset) + header + palette + data


def tga_bytes(kind, width, height, descriptor, data):
    """A 32-bit true-color TGA (image type 2, or 10 for run-length data)."""
    return bytes([0, 0, kind]) + bytes(9) + le16(width) + le16(height) + bytes([32, descriptor]) + data


def hostile_row_files():
    """Name -> (bytes, the error, or None when the image gives a palette)."""
    too_large = "Image is too large"
    full_runs = bytes([0xFF, 10, 20, 30, 255]) * (65535 * 2048 // 128)
    return {
        # 1 x 500,000,000 pixels in 0.49 MB: refused from the tags.
        "tall.tif": (tiff_bytes(1, 500_000_000, 8, 1, 500_000_000, deflated_zeros(500_000_000)),
                     "The image has no pixels to sample"),
        # 23000 x 23000 gray pixels in strips of 64 rows: streamed.
        "strips.tif": (tiff_bytes(23000, 23000, 8, 1, 64, deflated_zeros(23000 * 64)), None),
        # Palette data goes through the RGBA reader a strip at a time ...
        "palette_strips.tif": (tiff_bytes(11000, 11000, 8, 3, 16, deflated_zeros(11000 * 16), True), None),
        # ... and one strip of them all would not fit the memory budget.
        "palette_strip.tif": (tiff_bytes(11000, 11000, 8, 3, 11000, deflated_zeros(11000 * 11000), True), too_large),
        # Run-length bitmaps are held: 8000 x 8000 fits the budget, 13000 x
        # 13700 does not. Both end at once (the end-of-bitmap escape).
        "rle_held.bmp": (bmp_rle8(8000, 8000, bytes([0, 1])), None),
        "rle_large.bmp": (bmp_rle8(13000, 13700, bytes([0, 1])), too_large),
        # 68 bytes that declare 65535 x 2048 pixels, raw or run-length.
        "short.tga": (tga_bytes(2, 65535, 2048, 0, bytes(50)), "Format error decoding Tga: pixel data is truncated"),
        "short_rle.tga": (tga_bytes(10, 65535, 2048, 0, bytes(50)),
                          "Format error decoding Tga: pixel data is truncated"),
        # Full run-length data of 65535 x 2048: top-down rows stream,
        # bottom-up ones would have to be held.
        "runs_top_down.tga": (tga_bytes(10, 65535, 2048, 0x28, full_runs), None),
        "runs_bottom_up.tga": (tga_bytes(10, 65535, 2048, 0x08, full_runs), too_large),
    }


@case
def hostile_row_files_in_bounded_memory(tmp):
    for name, (data, error) in hostile_row_files().items():
        path = os.path.join(tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        r = run(["-q", *CASE_LIMITS, "-c", "2", path])
        if error is None:
            check_equal((r.status, r.stderr), (0, ""), name)
        else:
            check_equal((r.status, r.stdout, r.stderr), (1, "", f"Problem creating palette: {error}\n"), name)
        os.remove(path)
    # The largest resident size of any child waited for (only these runs).
    peak_mb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
    check(peak_mb < MAX_STREAMED_MB, f"peak resident size {peak_mb:.0f} MB")


@case
def webp_animation_on_a_huge_canvas(tmp):
    # 90 bytes: an 11585 x 11585 canvas with one 1 x 1 frame. The canvas's
    # rows are put as they are composed, never held: not the canvas and the
    # two that libwebp's animation decoder would keep beside it.
    le24, le32 = (lambda v: v.to_bytes(3, "little")), (lambda v: struct.pack("<I", v))

    def chunk(tag, body):
        return tag + le32(len(body)) + body + (b"\0" if len(body) % 2 else b"")

    frame = chunk(b"VP8L", bytes.fromhex("2f0000001007101111 8888fe0700".replace(" ", "")))
    body = (b"WEBP" + chunk(b"VP8X", bytes([0x02, 0, 0, 0]) + le24(11584) * 2) + chunk(b"ANIM", bytes(6))
            + chunk(b"ANMF", le24(0) * 4 + le24(100) + b"\0" + frame))
    path = os.path.join(tmp, "canvas.webp")
    with open(path, "wb") as f:
        f.write(b"RIFF" + le32(len(body)) + body)
    r = run(["-q", "-c", "3", path])
    check_equal((r.status, r.stdout, r.stderr), (0, "#000000\n", ""), "canvas.webp")
    peak_mb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
    check(peak_mb < 300, f"peak resident size {peak_mb:.0f} MB")


# --- The run's limits: --max-pixels, --max-memory ------------------------------


def interlaced_png(side, color):
    """An interlaced 8-bit RGBA PNG of one color, `side` pixels square: held
    whole while it is decoded (4 bytes a pixel)."""
    header = struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 1)
    # Adam7's passes of a square of a multiple of 8: rows of filter byte and pixels.
    rows = b""
    for x0, y0, dx, dy in ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
                           (0, 1, 1, 2)):
        width, height = (side - x0 + dx - 1) // dx, (side - y0 + dy - 1) // dy
        rows += (b"\0" + bytes(color) * width) * height
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib.compress(rows))
            + png_chunk(b"IEND", b""))


@case
def limits_are_options(tmp):
    image = write_two_color_image(tmp)  # 512 x 512, 2 KB
    palette = run(["-q", "-c", "1", "--seed", "1", image])
    check_equal(palette.status, 0, "without limits")
    fits, too_large = (0, palette.stdout, ""), (1, "", "Problem creating palette: Image is too large\n")
    for args, expected in ((["--max-pixels", "262144"], fits), (["--max-pixels", "262143"], too_large),
                           (["--max-pixels", "1k"], too_large), (["--max-memory", "10M"], fits),
                           (["--max-memory", "8M"], too_large)):  # the resampled image and pixel list count too
        r = run(["-q", "-c", "1", "--seed", "1", *args, image])
        check_equal((r.status, r.stdout, r.stderr), expected, f"{args}")
    # The encoded bytes count too: 12 MiB of an ancillary chunk beside the
    # 9 MiB of the resampled image.
    with open(image, "rb") as f:
        data = f.read()
    padded = os.path.join(tmp, "padded.png")
    with open(padded, "wb") as f:
        f.write(data[:33] + png_chunk(b"prVt", bytes(12 << 20)) + data[33:])
    for budget, expected in (("24M", fits), ("20M", too_large)):
        r = run(["-q", "-c", "1", "--seed", "1", "--max-memory", budget, padded])
        check_equal((r.status, r.stdout, r.stderr), expected, f"padded, {budget}")
    for args in (["--max-pixels", "0"], ["--max-pixels", "1T"], ["--max-memory", "-1"], ["--max-memory", "2MB"],
                 ["--max-memory", "17179869184G"]):
        r = run(["-q", *args, image])
        check(r.status == 1 and r.stderr.startswith(f"error: {args[0]}: "), f"{args}: {r.stderr!r}")


@case
def jobs_share_the_memory_budget(tmp):
    # Six interlaced PNGs that fit a budget of 20 MiB one at a time, never
    # two together (each its 2 MiB of even rows held through the first
    # passes and 9 MiB for the resampled image, its pixel list and the
    # clustering's tables), and one whose 18 MiB of even rows do not fit it
    # alone: with -j 4 the others wait for each other and all get their
    # palettes, the output that of -j 1.
    paths = []
    for i in range(6):
        paths.append(os.path.join(tmp, f"frame{i}.png"))
        with open(paths[-1], "wb") as f:
            f.write(interlaced_png(1024, (40 * i, 255 - 40 * i, 90, 255)))
    big = os.path.join(tmp, "big.png")
    with open(big, "wb") as f:
        f.write(interlaced_png(3072, (1, 2, 3, 255)))
    inputs = paths[:3] + [big] + paths[3:]
    one = run(["-q", "-k", "-c", "1", "--seed", "3", "--max-memory", "20M", *inputs])
    check_equal(one.stderr, f"Problem creating palette for {big}: Image is too large\n", "-j 1")
    check_equal(one.stdout.count("\n"), 6, "palettes of -j 1")
    for jobs in ("2", "4"):
        r = run(["-q", "-k", "-c", "1", "--seed", "3", "--max-memory", "20M", "-j", jobs, *inputs])
        check_equal((r.status, r.stdout, r.stderr), (one.status, one.stdout, one.stderr), f"-j {jobs}")
    # With 6 MiB of encoded bytes each, two inputs read at once may both wait
    # for the room of their resampled images, which neither gives: one of
    # them starts over, and every palette still comes.
    padded = []
    for i, path in enumerate(paths):
        with open(path, "rb") as f:
            data = f.read()
        padded.append(os.path.join(tmp, f"padded{i}.png"))
        with open(padded[-1], "wb") as f:
            f.write(data[:33] + png_chunk(b"prVt", bytes(6 << 20)) + data[33:])
    one = run(["-q", "-c", "1", "--seed", "3", "--max-memory", "20M", *padded])
    check_equal((one.status, one.stdout.count("\n"), one.stderr), (0, 6, ""), "padded, -j 1")
    for jobs in ("2", "6"):
        r = run(["-q", "-c", "1", "--seed", "3", "--max-memory", "20M", "-j", jobs, *padded])
        check_equal((r.status, r.stdout, r.stderr), (0, one.stdout, ""), f"padded, -j {jobs}")


@case
def untrusted_input_limits_bound_every_crafted_file(tmp):
    # The limits the manual advises for untrusted input: every crafted file
    # of the hostile-input cases ends, with a palette or an error, within
    # 300 MB.
    files = {**huge_headers(), **held_frame_files(), **{name: data for name, (data, _) in hostile_row_files().items()}}
    for name, data in files.items():
        path = os.path.join(tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        r = run(["-q", "--max-memory", "256M", "--max-pixels", "64M", path])
        check(r.status in (0, 1) and (r.status == 0) == (r.stderr == ""), f"{name}: {r}")
        os.remove(path)
    peak_mb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
    check(peak_mb < 300, f"peak resident size {peak_mb:.0f} MB")


@case
def unknown_data_on_standard_input_fails_at_once(tmp):
    # The format is taken from the first bytes as they come: data of no
    # known format fails while the writer still holds the pipe open.
    process = subprocess.Popen([HUELOOM, "-q", "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=environment(None))
    try:
        process.stdin.write(b"not an image " * 1000)
        process.stdin.flush()
        status = process.wait(timeout=TIMEOUT)
        err = process.stderr.read()
    finally:
        process.stdin.close()
        process.kill()
        process.wait()
    check_equal((status, err), (1, b"Problem creating palette: The image format could not be determined\n"), "stdin")


# --- Several inputs at once (-j) and the progress line ----------------------------

# Fixtures of every decoder that reads them from tests/data, in a fixed order.
PARALLEL_FIXTURES = ["photo/plasma.png", "photo/plasma.jpg", "photo/plasma.gif", "photo/plasma.webp",
                     "photo/plasma.tif", "photo/plasma_progressive.jpg", "bmp/v5_rgb24.bmp", "bmp/v3_rle8.bmp",
                     "svg/halves.svg", "jxl/tiles_lossless.jxl", "avif/tiles_lossless.avif",
                     "heif/tiles_lossless.heic", "tiff/tiles_float64.tif", "jxl/tiles_alpha_lossless.jxl"]


def untimed(text):
    """`text` with the timings, which differ from run to run, set to 0."""
    return re.sub(r'"elapsed_ms": \d+', '"elapsed_ms": 0', re.sub(r"Took \d+ms", "Took 0ms", text))


def outcome(r):
    return r.status, untimed(r.stdout), r.stderr


@case
def parallel_output_matches_one_job(tmp):
    # Small images, so that every mode runs in a sanitizer build too; every
    # decoder at once is parallel_intake_of_every_decoder's part.
    images = [fixture_path(name) for name in ("sources/tiles.png", "photo/plasma.gif", "bmp/v3_pal8.bmp",
                                               "sources/tiles_alpha.png")]
    middle = images[:2] + ["missing.png"] + images[2:]
    late = images + ["missing.png"]
    modes = [(["-q"], images), (["-q", "-x", "-r", "-s", "-l", "-d", "-n", "-c", "7"], images),
             ([], images), (["--color", "never", "-d", "-n"], images), (["-f", "lines"], images),
             (["-k", "-q"], middle), (["-k"], middle), (["-k", "--color", "never"], late),
             (["-q"], middle), ([], middle), (["-f", "jsonl"], middle), (["-f", "json"], late)]
    modes += [(["-f", form], images) for form in ("json", "jsonl", "csv", "css", "gpl", "svg")]
    modes += [(["-k", "-f", form], middle) for form in ("json", "csv", "css", "gpl", "svg")]
    # Fewer jobs than inputs (the window fills) and more, by turns.
    for number, (args, inputs) in enumerate(modes):
        expected = outcome(run(["--seed", "5", *args, *inputs]))
        jobs = ("2", "15")[number % 2]
        check_equal(outcome(run(["--seed", "5", "-j", jobs, *args, *inputs])), expected, f"-j {jobs} {args}")
    # -o and -T: the same file, and the list's inputs in their order.
    listing = os.path.join(tmp, "list.txt")
    with open(listing, "w") as f:
        f.write("\n".join(middle) + "\n")
    files = {}
    for jobs in ("1", "3"):
        out = os.path.join(tmp, f"out{jobs}.json")
        r = run(["--seed", "5", "-j", jobs, "-k", "-f", "json", "-o", out, "-T", listing])
        check_equal((r.status, r.stdout), (1, ""), f"-j {jobs} -o")
        with open(out, encoding="utf-8") as f:
            files[jobs] = (untimed(f.read()), r.stderr)
    check_equal(files["3"], files["1"], "-o with -T")
    # -j 0: one job per processor.
    check_equal(outcome(run(["--seed", "5", "-j", "0", "-q", *images])), outcome(run(["--seed", "5", "-q", *images])),
                "-j 0")


@case
def parallel_intake_of_every_decoder(tmp):
    # Every decoder, libjxl's quieted standard error and libcurl's first use
    # on several threads at once (the sanitizer build runs this one): the
    # outcomes of -j 1.
    broken = os.path.join(tmp, "broken.jxl")
    with open(broken, "wb") as f:
        f.write(b"\xff\x0a" + b"\x00" * 64)
    images = [fixture_path(name) for name in PARALLEL_FIXTURES]
    with FetchServer() as server:
        urls = [server.url("/png-as-html"), server.url("/gzip/content")]
        inputs = urls + images + [broken, "missing.png"] + images[::-1] + urls
        args = ["--seed", "5", "-k", "-f", "jsonl", *inputs]
        expected = outcome(run(args, extra_env=NO_PROXY))
        check_equal(expected[0], 1, "-j 1 status")
        check_equal(outcome(run(["-j", "16", *args], extra_env=NO_PROXY)), expected, "-j 16")


@case
def parallel_list_stops_in_its_place(tmp):
    image = fixture_path("photo/plasma.png")
    listing = os.path.join(tmp, "list.txt")
    with open(listing, "wb") as f:
        f.write(b"\n".join([image.encode()] * 5 + [b"bad\xff.png"] + [image.encode()] * 5) + b"\n")
    for args in (["-q", "-T", listing], ["-f", "jsonl", "-T", listing], ["-T", listing]):
        expected = outcome(run(["--seed", "2", *args]))
        check_equal(expected[0], 1, f"{args} status")
        check_equal(expected[2], "unexpected invalid UTF-8 code point\n", f"{args} message")
        for jobs in ("2", "8"):
            check_equal(outcome(run(["--seed", "2", "-j", jobs, *args])), expected, f"-j {jobs} {args}")
    data = (image + "\n-\n" + image + "\n").encode()
    expected = run_with_stdin(["-q", "--seed", "2", "-T", "-"], data)
    r = run_with_stdin(["-q", "--seed", "2", "-j", "4", "-T", "-"], data)
    check_equal((r.status, r.stdout, r.stderr), (expected.status, expected.stdout, expected.stderr), "- in the list")


def run_with_terminal_stderr(args, term=None, extra_env=None, feed=None):
    """Runs hueloom with its standard error on a raw pseudo-terminal and its
    standard output in a file; `feed`, when given, writes standard input."""
    master, slave = pty.openpty()
    tty.setraw(slave)
    with tempfile.TemporaryFile() as out:
        process = subprocess.Popen([HUELOOM, *args], stdin=subprocess.PIPE if feed else subprocess.DEVNULL,
                                   stdout=out, stderr=slave, env=dict(environment(term), **(extra_env or {})))
        os.close(slave)
        if feed:
            feeder = threading.Thread(target=feed, args=(process.stdin,))
            feeder.start()
        data = read_terminal(master)
        process.wait(timeout=TIMEOUT)
        if feed:
            feeder.join()
        out.seek(0)
        return Result(process.returncode, out.read().decode("utf-8"), data.decode("utf-8"))


ERASE = "\r" + ESC + "[K"
PROGRESS = r"(\d+) of (\d+|\?) done(?:, \d+ failed)?(?:, \d+\.\d/s(?:, \d+:\d\d left)?)?"
ANY_PROGRESS = r"\d+ of (?:\d+|\?) done(?:, \d+ failed)?(?:, \d+\.\d/s(?:, \d+:\d\d left)?)?"


def progress_drawings(stderr, total):
    """The texts of the progress line drawn with sequences, checked for
    their form, for counts that never go back, and for `total`; and what
    stderr holds besides them."""
    texts = re.findall(re.escape(ERASE) + "(" + ANY_PROGRESS + ")", stderr)
    done = 0
    for text in texts:
        m = re.fullmatch(PROGRESS, text)
        check(m is not None, f"progress text {text!r}")
        check(int(m.group(1)) >= done, f"progress went back: {texts}")
        done = int(m.group(1))
        check(m.group(2) in (str(total), "?"), f"total of {text!r}")
    rest = re.sub(re.escape(ERASE) + "(?:" + ANY_PROGRESS + ")?", "", stderr)
    return texts, rest


@case
def parallel_progress_line_on_a_terminal(tmp):
    slow = fixture_path("photo/plasma.png")
    image = write_two_color_image(tmp)
    inputs = [slow, image, slow, image, slow]
    named = "Problem creating palette for missing.png: No such file or directory (os error 2)\n"
    for jobs in ("1", "3"):
        for args in (["-q"], ["-f", "json"], ["-f", "csv", "--color", "auto"]):
            expected = run(["--seed", "4", *args, *inputs])
            r = run_with_terminal_stderr(["--seed", "4", "-j", jobs, *args, *inputs])
            check_equal((r.status, untimed(r.stdout)), (0, untimed(expected.stdout)), f"-j {jobs} {args} output")
            texts, rest = progress_drawings(r.stderr, len(inputs))
            check(texts and r.stderr.endswith(ERASE), f"-j {jobs} {args}: not drawn and erased: {r.stderr!r}")
            check_equal(rest, "", f"-j {jobs} {args}: besides the line")
        # A failure: the line leaves the screen for the message, and comes back.
        r = run_with_terminal_stderr(["-j", jobs, "-k", "-q", slow, "missing.png", slow, slow])
        texts, rest = progress_drawings(r.stderr, 4)
        check_equal((r.status, rest), (1, named), f"-j {jobs} -k")
        check((ERASE + named) in r.stderr, f"-j {jobs}: message not on a clean line: {r.stderr!r}")
        r = run_with_terminal_stderr(["-j", jobs, "-q", slow, slow, "missing.png", slow])
        texts, rest = progress_drawings(r.stderr, 4)
        check_equal((r.status, rest), (1, QUIET_MISSING), f"-j {jobs} without -k")
    # Without sequences: spaces erase, and the last drawing ends with a line feed.
    r = run_with_terminal_stderr(["--color", "never", "-j", "2", "-q", image, image, image])
    check_equal(r.status, 0, "--color never")
    check(re.fullmatch(r"(?:\r" + ANY_PROGRESS + r" *|\r *\r)+\n", r.stderr), f"--color never drawings: {r.stderr!r}")
    check(r.stderr.split("\r")[-1].startswith("3 of 3 done"), f"--color never, the last drawing: {r.stderr!r}")
    # When it is not drawn: one input, normal mode, --no-progress; --progress on a pipe.
    for args in (["-q", image], [image, image], ["--no-progress", "-q", image, image]):
        r = run_with_terminal_stderr(["-j", "2", *args])
        check_equal((r.status, r.stderr), (0, ""), f"{args}")
    r = run(["--progress", "-q", image, image])
    check(progress_drawings(r.stderr, 2)[0] and r.stderr.endswith(ERASE), f"--progress on a pipe: {r.stderr!r}")
    # A list still being read: the total is "?" until its end.

    def slowly(pipe):
        for _ in range(3):
            pipe.write((image + "\n").encode())
            pipe.flush()
            time.sleep(0.4)
        pipe.close()

    r = run_with_terminal_stderr(["-j", "2", "-q", "-T", "-"], feed=slowly)
    texts, rest = progress_drawings(r.stderr, 3)
    check_equal((r.status, rest), (0, ""), "-T -")
    check(any(" of ? done" in text for text in texts), f"-T -: no unknown total in {texts}")


# Held frames and Jpeg scans: small files that declare frames a decoder
# must hold whole, or scans that each pass over a large image, are refused
# at once or cut short, in bounded memory.

MAX_HELD_MB = 300  # a run that decoded within the memory budget


def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def empty_scans_jpeg(width, height, scans, components=1):
    """A progressive Jpeg whose scans are all the same AC scan of the first
    component, coding every block as end-of-band runs: a hundred bytes or so
    per scan, each a pass over the whole image."""
    sof = struct.pack(">BHHB", 8, height, width, components) + b"".join(bytes([c + 1, 0x11, 0])
                                                                       for c in range(components))
    # AC table: a run of 2^14 blocks or more (0xE0) in one bit, shorter runs in five.
    table = bytes([0x10, 1, 0, 0, 0, 14] + [0] * 11 + [0xE0] + [r << 4 for r in range(14)])
    codes = {14: (0, 1), **{r: (0b10000 + r, 5) for r in range(14)}}
    bits, count, left = 0, 0, ((width + 7) // 8) * ((height + 7) // 8)
    while left > 0:
        run = min(left, 32767)
        r = run.bit_length() - 1
        code, length = codes[r]
        bits, count = (bits << length | code) << r | (run - (1 << r)), count + length + r
        left -= run
    pad = -count % 8
    data = ((bits << pad | ((1 << pad) - 1)).to_bytes((count + pad) // 8, "big")).replace(b"\xff", b"\xff\x00")
    scan = segment(0xDA, bytes([1, 1, 0, 1, 63, 0])) + data
    return (b"\xff\xd8" + segment(0xDB, b"\x00" + b"\x01" * 64) + segment(0xC2, sof) + segment(0xC4, table)
            + scan * scans + b"\xff\xd9")


def declaring_side(fixture, side):
    """A HEIF or AVIF fixture with every "ispe" box set to side x side."""
    with open(fixture_path(fixture), "rb") as f:
        data = bytearray(f.read())
    at = data.find(b"ispe")
    while at >= 0:
        data[at + 8:at + 16] = struct.pack(">II", side, side)
        at = data.find(b"ispe", at + 4)
    return bytes(data)


def held_frame_files():
    """Small files whose frames fit the pixel bound but not the memory budget
    (huge_declared_size refuses them)."""
    le16, le32 = (lambda v: struct.pack("<H", v)), (lambda v: struct.pack("<I", v))
    # An icon whose bitmap entry declares 11000 x 11000 RLE8 pixels (the
    # height counts the AND mask) and ends its bitmap at once.
    dib = le32(40) + le32(11000) + le32(22000) + le16(1) + le16(8) + le32(1) + le32(0) * 3 + le32(1) + le32(0)
    dib += b"\0\0\0\0" + b"\0\1"
    ico = le16(0) + le16(1) + le16(1) + bytes([0, 0, 0, 0]) + le16(1) + le16(8) + le32(len(dib)) + le32(22) + dib
    # A JPEG XL codestream of 9000 x 9000 and no frame.
    jxl = bytes([0xFF, 0x0A, 0x3C, 0x19, 0x21, 0x01]) + bytes(8)
    return {"held.ico": ico, "held.jxl": jxl, "held.avif": declaring_side("avif/tiles_lossless.avif", 12000),
            "held.heic": declaring_side("heif/tiles_lossless.heic", 12000),
            "held.jpg": empty_scans_jpeg(9000, 9000, 1, components=3)}


@case
def jpeg_scans_are_bounded_with_the_image_size(tmp):
    # 999 empty scans of a 9000 x 9000 gray image: its 162 MB of
    # coefficients fit the budget, but 53 scans of that size are the most.
    path = os.path.join(tmp, "scans.jpg")
    with open(path, "wb") as f:
        f.write(empty_scans_jpeg(9000, 9000, 999))
    r = run(["-q", path])
    check_equal((r.status, r.stderr), (1, "Problem creating palette: Format error decoding Jpeg: more than 53 scans "
                                          "for an image of 9000 x 9000 pixels\n"), "scans.jpg")
    peak_mb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
    check(peak_mb < MAX_HELD_MB, f"peak resident size {peak_mb:.0f} MB")


class SilentServer:
    """A server on 127.0.0.1 that accepts every connection and never sends a
    byte, for the runs inside a `with` block; it stops by itself after a
    minute."""

    def __enter__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.settimeout(0.1)
        self.port = self.listener.getsockname()[1]
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()
        return self

    def serve(self):
        connections = []
        deadline = time.monotonic() + 60
        while not self.stop.is_set() and time.monotonic() < deadline:
            try:
                connections.append(self.listener.accept()[0])
            except socket.timeout:
                pass
        for connection in connections:
            connection.close()
        self.listener.close()

    def __exit__(self, *exception):
        self.stop.set()
        self.thread.join()


def command_line_of(process, expected):
    """The arguments of the running `process` as other users read them
    (/proc/<pid>/cmdline), once they read `expected` or after 10 seconds."""
    deadline = time.monotonic() + 10
    while True:
        with open(f"/proc/{process.pid}/cmdline", "rb") as f:
            arguments = [a for a in f.read().split(b"\0") if a][1:]
        if arguments == expected or time.monotonic() > deadline:
            return arguments
        time.sleep(0.05)


# A token in the user name's place, and a URL whose scheme is in capitals
# (a file path to intake, with a password all the same), as shown.
TOKEN_URL, TOKEN_SHOWN = "http://S3cr3tPW@127.0.0.1:{port}/x.png", "http://***@127.0.0.1:{port}/x.png"
UPPER_URL, UPPER_SHOWN = "HTTP://alice:pw@host/x.png", "HTTP://alice:***@host/x.png"


def check_no_secret(texts, what):
    for text in texts:
        check("S3cr3tPW" not in text and ":pw@" not in text, f"{what} shows a secret: {text!r}")


@case
def silent_server_times_out(tmp):
    # The server takes the request and never answers: after 30 seconds the
    # response limit and the speed check end the fetch together, as a
    # timeout of the request. Meanwhile ps shows the arguments masked.
    with SilentServer() as server:
        url, shown = TOKEN_URL.format(port=server.port), TOKEN_SHOWN.format(port=server.port)
        process = subprocess.Popen([HUELOOM, "-k", "-f", "jsonl", url, UPPER_URL], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=dict(environment(None), **NO_PROXY))
        try:
            expected = [b"-k", b"-f", b"jsonl", shown.encode(), b"HTTP://alice:**@host/x.png"]
            check_equal(command_line_of(process, expected), expected, "command line")
            stdout, stderr = (text.decode("utf-8") for text in process.communicate(timeout=TIMEOUT))
        finally:
            process.kill()
            process.wait()
    reason = f"error sending request for url ({shown}): operation timed out"
    missing = "No such file or directory (os error 2)"
    check_equal((process.returncode, stderr),
                (1, f"Problem creating palette for {shown}: {reason}\n"
                    f"Problem creating palette for {UPPER_SHOWN}: {missing}\n"), "status and messages")
    check_equal([parse_json_exact(line) for line in stdout.splitlines()],
                [{"input": shown, "error": reason}, {"input": UPPER_SHOWN, "error": missing}], "records")


@case
def secrets_of_shown_inputs_are_masked(tmp):
    # Nothing listens on port 1: the fetch fails at once.
    url, shown = TOKEN_URL.format(port=1), TOKEN_SHOWN.format(port=1)
    refused = re.escape(f"error sending request for url ({shown}): Failed to connect to 127.0.0.1 port 1") + ".*"
    missing = "No such file or directory (os error 2)"
    r = run(["-k", "-c", "3", url, "-c", "3", UPPER_URL], extra_env=NO_PROXY)
    check_equal((r.status, r.stdout), (1, announcement(3, shown) + "\n" + announcement(3, UPPER_SHOWN) + "\n"),
                "announcements")
    messages = (re.escape(f"{RED}{BOLD}Problem creating palette for {shown}:{RESET} ") + refused + "\n" +
                re.escape(f"{RED}{BOLD}Problem creating palette for {UPPER_SHOWN}:{RESET} {missing}\n"))
    check(re.fullmatch(messages, r.stderr), f"-k messages:\n{r.stderr!r}")
    texts = [r.stdout, r.stderr]
    r = run(["-q", url], extra_env=NO_PROXY)
    check(r.status == 1 and re.fullmatch("Problem creating palette: " + refused + "\n", r.stderr),
          f"failure message:\n{r.stderr!r}")
    texts.append(r.stderr)
    for form in ("json", "csv"):
        r = run(["-k", "-f", form, url, UPPER_URL], extra_env=NO_PROXY)
        check_equal(r.status, 1, f"{form} status")
        texts += [r.stdout, r.stderr]
    r = run(["-k", "-f", "json", url, UPPER_URL], extra_env=NO_PROXY)
    check_equal([record["input"] for record in parse_json_exact(r.stdout)], [shown, UPPER_SHOWN], "json inputs")
    # Texts that quote a URL inside a message: an output path, a list path,
    # an argument the parser refuses.
    image = os.path.join(SOURCE_DIR, "examples", "astronaut.png")
    for args in (["-q", "-o", url + "/out.txt", image], ["-q", "-T", UPPER_URL], ["--bogus=" + url, image]):
        r = run(args, extra_env=NO_PROXY)
        check(r.status != 0 and "***@" in r.stderr, f"{args[:2]} message:\n{r.stderr!r}")
        texts.append(r.stderr)
    check_no_secret(texts, "output")


@case
def keep_going_past_bad_list_entries(tmp):
    # A list on standard input with an entry that is not UTF-8 and a "-"
    # (standard input is the list): without -k the first ends the run as
    # ever; with -k each is a failed input in its place, named with its bad
    # bytes written \xHH, with -j 1 and -j 3 alike.
    image = write_two_color_image(tmp)
    palette = "#C76431\n#123355\n"
    entries = [image.encode(), b"bad\xff.png", b"-", image.encode()]
    utf8 = "unexpected invalid UTF-8 code point"
    twice = "standard input (-) can be read only once per run"
    named = f"Problem creating palette for bad\\xFF.png: {utf8}\nProblem creating palette for -: {twice}\n"
    for separator, null in ((b"\n", []), (b"\0", ["-0"])):
        data = separator.join(entries) + separator
        for jobs in ("1", "3"):
            common = ["--seed", "3", "-c", "7", "-j", jobs, *null, "-T", "-"]
            what = f"-j {jobs} {null}"
            r = run_with_stdin(["-q", *common], data)
            check_equal((r.status, r.stdout, r.stderr), (1, palette, utf8 + "\n"), f"{what} without -k")
            r = run_with_stdin(["-q", *common], separator.join([entries[0], b"-", entries[0]]))
            check_equal((r.status, r.stdout, r.stderr), (1, palette, f"Problem creating palette: {twice}\n"),
                        f"{what} - without -k")
            r = run_with_stdin(["-q", "-k", *common], data)
            check_equal((r.status, r.stdout, r.stderr), (1, palette * 2, named), f"{what} -k")
            r = run_with_stdin(["-f", "jsonl", "-k", *common], data)
            records = [parse_json_exact(line) for line in r.stdout.splitlines()]
            check_equal((r.status, r.stderr), (1, named), f"{what} -k jsonl")
            check_equal(records[1:3], [{"input": "bad\\xFF.png", "error": utf8}, {"input": "-", "error": twice}],
                        f"{what} -k jsonl error records")
            check_equal([len(record.get("colors", [])) for record in records], [2, 0, 0, 2], f"{what} -k jsonl")
            r = run_with_stdin(["-f", "json", "-k", *common], data)
            check_equal([record.get("error") for record in parse_json_exact(r.stdout)], [None, utf8, twice, None],
                        f"{what} -k json")
            r = run_with_stdin(["-d", "-k", *common], data)
            lines = "".join(f"{RED}{BOLD}Problem creating palette for {name}:{RESET} {message}\n"
                            for name, message in (("bad\\xFF.png", utf8), ("-", twice)))
            check_equal((r.status, r.stderr), (1, lines), f"{what} -k normal")
            framed = lambda count: re.escape(announcement(count, image) + "\n" + table_hex_dominance()) + SUCCESS
            failed = re.escape(announcement(5, "bad\\xFF.png") + "\n" + announcement(5, "-") + "\n")
            check(re.fullmatch(framed(7) + failed + framed(5), r.stdout) is not None,
                  f"{what} -k normal output:\n{r.stdout!r}")


@case
def control_characters_in_names_are_escaped_per_format(tmp):
    # A file named to set the terminal's title and clear its screen, with an
    # 8-bit CSI, DEL and a noncharacter that XML does not allow: JSON escapes
    # them, the other formats write U+FFFD in their place.
    import csv
    import io
    import json
    import xml.etree.ElementTree as ElementTree
    path = os.path.join(tmp, "e\x1b]0;pwned\a\x1b[2Jx\u009b\x7f\ufffe.png")
    os.symlink(write_two_color_image(tmp), path)
    shown = os.path.join(tmp, "e\ufffd]0;pwned\ufffd\ufffd[2Jx\ufffd\ufffd\ufffd.png")
    raw = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\x7f-\x9f\ufffe\uffff]")
    outputs = {}
    for form in ("json", "jsonl", "csv", "css", "gpl", "svg", "html"):
        r = run(["-f", form, "-c", "2", path])
        check_equal((r.status, r.stderr), (0, ""), form)
        check(not raw.search(r.stdout), f"{form}: a raw control character in {r.stdout!r}")
        outputs[form] = r.stdout
    check_equal(json.loads(outputs["json"])[0]["input"], path, "json: the name, escaped")
    check_equal(json.loads(outputs["jsonl"])["input"], path, "jsonl: the name, escaped")
    rows = list(csv.reader(io.StringIO(outputs["csv"], newline="")))
    check_equal([row[0] for row in rows[1:]], [shown, shown], "csv: the input fields")
    check(outputs["css"].startswith(f"/* {shown} */\n"), f"css: {outputs['css']!r}")
    check(f"\nName: {shown}\n" in outputs["gpl"] and f"\n# {shown}\n" in outputs["gpl"], f"gpl: {outputs['gpl']!r}")
    svg = ElementTree.fromstring(outputs["svg"])
    check_equal(svg.find("{http://www.w3.org/2000/svg}g/{http://www.w3.org/2000/svg}text").text, shown, "svg label")
    check(f"<h2>{shown}</h2>" in outputs["html"], "html: the input's heading")


# --- Adobe swatches and the HTML page, read by independent programs -------


def read_ase_by_description(data):
    """The groups of an Adobe Swatch Exchange 1.0 file as its public
    description gives the format: [(name, [(name, model, values, type)])]."""
    check_equal(data[:4], b"ASEF", "signature")
    check_equal(struct.unpack(">HH", data[4:8]), (1, 0), "version 1.0")
    (blocks,) = struct.unpack(">I", data[8:12])
    at, groups, group = 12, [], None

    def name_at(offset):
        (units,) = struct.unpack(">H", data[offset:offset + 2])
        text = data[offset + 2:offset + 2 + 2 * units]
        check_equal(text[-2:], b"\0\0", "a name ends with a zero code unit")
        return text[:-2].decode("utf-16-be"), offset + 2 + 2 * units

    for _ in range(blocks):
        kind, length = struct.unpack(">HI", data[at:at + 6])
        body, at = data[at + 6:at + 6 + length], at + 6 + length
        check_equal(len(body), length, "a block within the file")
        if kind == 0xC001:
            check(group is None, "groups do not nest")
            name, end = name_at(at - length)
            check_equal(end, at, "a group start holds its name only")
            group = (name, [])
        elif kind == 0x0001:
            check(group is not None, "colors inside their input's group")
            name, end = name_at(at - length)
            model = data[end:end + 4].decode("ascii")
            values = struct.unpack(">3f", data[end + 4:end + 16])
            (color_type,) = struct.unpack(">H", data[end + 16:end + 18])
            check_equal(end + 18, at, "a color block's length")
            group[1].append((name, model, values, color_type))
        else:
            check_equal((kind, length), (0xC002, 0), "a group end, empty")
            groups.append(group)
            group = None
    check_equal((at, group), (len(data), None), "the blocks fill the file, the last group closed")
    return groups


def install_node_packages(folder, tmp):
    """The test's own Node packages (tests/<folder>), installed from their lock
    file into a copy in `tmp`; the copy's path."""
    source = os.path.join(SOURCE_DIR, "tests", folder)
    target = os.path.join(tmp, folder)
    os.mkdir(target)
    for name in os.listdir(source):
        with open(os.path.join(source, name), "rb") as f, open(os.path.join(target, name), "wb") as g:
            g.write(f.read())
    installed = subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--prefer-offline"], cwd=target,
                               stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=100)
    check_equal(installed.returncode, 0, f"npm ci in {target}: {installed.stderr}")
    return target


@case
def ase_swatches_read_by_independent_readers(tmp):
    import json
    image = write_two_color_image(tmp)
    names = [line.split(":")[-1] for line in run(["-q", "-x", "-n", "-c", "7", image]).stdout.splitlines()]
    output = os.path.join(tmp, "palette.ase")
    reader = install_node_packages("ase", tmp)
    for named, jobs in ((False, "1"), (True, "3")):
        switches = ["-n"] if named else []
        r = run(["-f", "ase", "-k", "-j", jobs, *switches, "-c", "7", "-c", "7", "-c", "7", image, "missing.png", image,
                 "-o", output])
        check_equal(r.status, 1, "the failed input of -k: status 1")
        with open(output, "rb") as f:
            data = f.read()
        entries = [names[0], names[1]] if named else [ROW_A["hex"], ROW_B["hex"]]
        expected = [(image, [(entry, "RGB ", tuple(c / 255 for c in row_channels(row)), 0)
                             for entry, row in zip(entries, (ROW_A, ROW_B))]),
                    ]
        expected.append(expected[0])
        groups = read_ase_by_description(data)
        check_equal([(g, [(n, m, t) for n, m, _, t in colors]) for g, colors in groups],
                    [(g, [(n, m, t) for n, m, _, t in colors]) for g, colors in expected], "groups and colors")
        for (_, colors), (_, wanted) in zip(groups, expected):
            for color, want in zip(colors, wanted):
                check(all(abs(a - b) < 1e-7 for a, b in zip(color[2], want[2])), f"channels {color} {want}")
        read = subprocess.run(["node", os.path.join(reader, "read_ase.js"), output], capture_output=True,
                              text=True, timeout=TIMEOUT)
        check_equal(read.returncode, 0, f"the npm reader: {read.stderr}")
        seen = [(g["name"], [(c["name"], c["color"]["model"], c["color"]["hex"], c["color"]["type"])
                             for c in g["entries"]]) for g in json.loads(read.stdout)]
        check_equal(seen, [(g, [(n, "RGB", bytes(round(v * 255) for v in values).hex().upper(), "global")
                                for n, _, values, _ in colors]) for g, colors in expected], "the npm reader")


def read_png_pixels(path):
    """The width, height and RGB rows of an 8-bit RGB or RGBA PNG file."""
    with open(path, "rb") as f:
        data = f.read()
    check_equal(data[:8], b"\x89PNG\r\n\x1a\n", "a PNG screenshot")
    at, idat, header = 8, b"", None
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, color_type, _, _, interlace = header
    check(depth == 8 and color_type in (2, 6) and interlace == 0, f"a screenshot of 8-bit RGB(A): {header}")
    channels = 3 if color_type == 2 else 4
    stride = width * channels
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up, corner = previous[i], previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


BROWSER_SERVICES = (".google.com", ".googleapis.com", ".gvt1.com")


class PageProxy:
    """An HTTP proxy on 127.0.0.1 that serves `pages` (path: bytes) at
    http://hueloom.test/ and answers every other request, CONNECT included,
    with 404, logging each request line; for a `with` block, stopping by
    itself after two minutes."""

    def __init__(self, pages):
        self.pages = pages
        self.requests = []

    def __enter__(self):
        import http.server
        proxy = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def answer(self):
                host = self.path.split("/")[2] if "://" in self.path else self.path
                host = host.rsplit(":", 1)[0]
                # The browser's own services (its clock, updates, accounts)
                # are asked whatever the page: those of a page carry a
                # referrer or go to another host.
                own = host.endswith(BROWSER_SERVICES) and not self.headers.get("Referer")
                if not own:
                    proxy.requests.append(f"{self.command} {self.path}")
                page = proxy.pages.get(self.path[len("http://hueloom.test"):]) \
                    if self.path.startswith("http://hueloom.test/") else None
                self.send_response(200 if page is not None else 404)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(page or b"")))
                self.end_headers()
                if page is not None and self.command != "HEAD":
                    self.wfile.write(page)

            do_GET = do_HEAD = do_POST = do_CONNECT = answer

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.timer = threading.Timer(120, self.server.shutdown)
        self.timer.start()
        return self

    def __exit__(self, *exception):
        self.timer.cancel()
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()


def chromium(proxy, tmp, *args):
    """Headless Chromium on a new empty profile, every connection through
    `proxy` and no name resolved; its standard output."""
    profile = tempfile.mkdtemp(dir=tmp)
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}",
             f"--proxy-server=http://127.0.0.1:{proxy.port}", "--proxy-bypass-list=<-loopback>",
             "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", "--force-device-scale-factor=1",
             "--hide-scrollbars",
             "--window-size=1000,900"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    completed = subprocess.run(["chromium", *flags, *args], stdin=subprocess.DEVNULL, capture_output=True,
                               timeout=100)
    check_equal(completed.returncode, 0, f"chromium {args}: {completed.stderr.decode(errors='replace')[-2000:]}")
    return completed.stdout.decode("utf-8", errors="replace")


# Put into a copy of the page, without its content security policy: writes
# each swatch's box, its colors and the pictures' boxes into the title.
LAYOUT_SCRIPT = b"""<script>
const box = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; };
document.title = JSON.stringify({
  swatches: [...document.querySelectorAll(".swatch")].map((e) => [box(e), e.firstChild.textContent,
                                                                   getComputedStyle(e).color]),
  pictures: [...document.querySelectorAll("img")].map(box)});
</script>
"""


@case
def html_page_renders_in_chromium(tmp):
    import html
    import json
    image = write_two_color_image(tmp)
    page_path = os.path.join(tmp, "palettes.html")
    r = run(["-f", "html", "-k", "-j", "2", "-n", "-c", "7", "-c", "7", "-c", "7", image, "missing.png", image,
             "-o", page_path])
    check_equal((r.status, r.stderr), (1, "Problem creating palette for missing.png: No such file or directory "
                                          "(os error 2)\n"), "the failed input of -k")
    with open(page_path, "rb") as f:
        page = f.read()
    check(b"<script" not in page, "no script")
    policy = re.compile(rb'<meta http-equiv="Content-Security-Policy"[^>]*>\n')
    check(policy.search(page), "a content security policy")
    layout_page = policy.sub(b"", page).replace(b"</body>", LAYOUT_SCRIPT + b"</body>")
    # A page that loads pictures from elsewhere, so that the proxy is seen
    # to catch such requests.
    outside = b'<img src="http://outside.test/a.png"><img src="https://outside.test/b.png">'

    with PageProxy({"/palettes.html": page, "/layout.html": layout_page, "/outside.html": outside}) as proxy:
        chromium(proxy, tmp, "--dump-dom", "http://hueloom.test/outside.html")
        caught = list(proxy.requests)
        del proxy.requests[:]
        dom = chromium(proxy, tmp, "--dump-dom", "http://hueloom.test/layout.html")
        shot = os.path.join(tmp, "shot.png")
        chromium(proxy, tmp, f"--screenshot={shot}", "http://hueloom.test/palettes.html")
    # Chromium asks for the favicon too, unless it has ended first.
    check_equal(sorted(set(caught) - {"GET http://hueloom.test/favicon.ico"}),
                ["CONNECT outside.test:443", "GET http://hueloom.test/outside.html", "GET http://outside.test/a.png"],
                "the proxy catches a page's requests")
    check_equal(proxy.requests, ["GET http://hueloom.test/layout.html", "GET http://hueloom.test/palettes.html"],
                "nothing requested but the pages themselves")
    layout = json.loads(html.unescape(re.search(r"<title>(.*?)</title>", dom, re.S).group(1)))
    failed = re.search(r'<section class="failed">\s*<h2>missing.png</h2>\s*<p>Failed: (.*?)</p>', dom)
    check(failed and failed.group(1) == "No such file or directory (os error 2)", "the failed input shown")

    width, height, rows = read_png_pixels(shot)
    expected = [(ROW_A, "rgb(0, 0, 0)"), (ROW_B, "rgb(255, 255, 255)")] * 2
    check_equal([(hex_text, color) for _, hex_text, color in layout["swatches"]],
                [(row["hex"], color) for row, color in expected], "swatches in order, in their text colors")
    for (left, top, w, h), hex_text, _ in layout["swatches"]:
        want = tuple(bytes.fromhex(hex_text[1:]))
        # The corners inside the padding, clear of the labels.
        for x, y in ((left + 3, top + 3), (left + w - 4, top + 3), (left + w - 4, top + h - 4)):
            check(int(x) < width and int(y) < height, f"swatch {hex_text} at {x}, {y} on the screenshot")
            check_equal(rows[int(y)][int(x)], want, f"screenshot at {int(x)}, {int(y)}, swatch {hex_text}")
    # Each picture: 256 pixels wide, the left three quarters of the image
    # one color and the right quarter the other.
    check_equal(len(layout["pictures"]), 2, "a picture per palette")
    for left, top, w, h in layout["pictures"]:
        check_equal((w, h), (256, 256), "the picture's size")
        y = int(top + h / 2)
        check_equal((rows[y][int(left + 0.3 * w)], rows[y][int(left + 0.9 * w)]),
                    (tuple(COLOR_A), tuple(COLOR_B)), "the picture's pixels")


# --- The palette controls ------------------------------------------------------

ICON = "controls/icon_on_flat.svg"  # teal backdrop, cream card, orange disc, dark bar
PRODUCT = "controls/product_on_white.jpg"  # a blue bottle with an orange label on white
SWIRL = "controls/swirl.svg"  # one red (#A80030) shape on a transparent ground


def quiet_lines(args):
    r = run(["-q", "--seed", "3", *args])
    check_equal((r.status, r.stderr), (0, ""), f"{args}")
    return r.stdout.splitlines()


@case
def snap_reports_the_images_own_colors(tmp):
    icon = fixture_path(ICON)
    # The centroids convert back a little off the drawn colors...
    check_equal(quiet_lines([icon])[:3], ["#2E8B8B", "#F3F0E7", "#E8590D"], "without --snap")
    # ...and snapped, the drawn colors come back byte for byte.
    snapped = quiet_lines(["--snap", icon])
    check_equal(snapped[:3], ["#2E8B8B", "#F4F1E8", "#E8590C"], "with --snap")
    for form in ("json", "jsonl", "csv", "css", "gpl", "svg"):
        r = run(["-f", form, "--seed", "3", "--snap", icon])
        check_equal(r.status, 0, form)
        written = r.stdout.upper()
        for hex_code in ("#F4F1E8", "F4F1E8") if form != "gpl" else ("244 241 232",):
            check(hex_code in written, f"{form}: {hex_code} missing:\n{r.stdout}")
        check("F3F0E7" not in written and "243 240 231" not in written, f"{form}: the centroid's bytes")
    document = parse_json_exact(run(["-f", "json", "--seed", "3", "--snap", icon]).stdout)
    for color in document[0]["colors"]:
        check_equal("#%02X%02X%02X" % tuple(color["rgb"]), color["hex"], "json rgb and hex agree")
    # The same with parallel jobs and past a failed input.
    args = ["-k", "-f", "jsonl", "--seed", "3", "--snap", icon, "missing.png", icon]
    expected = outcome(run(args))
    check_equal(expected[0], 1, "-k status")
    check_equal(outcome(run(["-j", "3", *args])), expected, "-j 3")


def light_colors(lines):
    """The colors of `lines` (hex first) whose channels are all 245 or more."""
    return [line for line in lines if all(int(line[i:i + 2], 16) >= 245 for i in (1, 3, 5))]


@case
def background_and_exclude_leave_the_backdrop_out(tmp):
    product = fixture_path(PRODUCT)
    plain = quiet_lines(["-d", product])
    check(light_colors(plain[:1]), f"white comes first without the controls: {plain}")
    for args in (["--background", "auto"], ["--exclude", "white"], ["--exclude=#FFFFFF/5"]):
        lines = quiet_lines(["-d", *args, product])
        check_equal(light_colors(lines), [], f"{args}: {lines}")
        check_equal(len(lines), 5, f"{args}: five colors of the product")
        total = sum(float(line.split(":")[1]) for line in lines)
        check(abs(total - 100) < 0.01, f"{args}: dominance is the share of the pixels kept: {total}")
    icon = fixture_path(ICON)
    check_equal(quiet_lines([icon])[0], "#2E8B8B", "the backdrop without the controls")
    for args in (["--background", "auto"], ["--exclude", "2e8b8b"], ["--exclude", "Dark Cyan/3"]):
        lines = quiet_lines([*args, icon])
        check("#2E8B8B" not in lines and lines[0] == "#F3F0E7", f"{args}: {lines}")
    # A flat image is all background, and all excluded: a clear error, and
    # -k goes on.
    flat = os.path.join(tmp, "flat.png")
    with open(flat, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 2, 0, 0, 0)) +
                png_chunk(b"IDAT", zlib.compress((b"\0" + bytes((0x2E, 0x8B, 0x8B)) * 4) * 4)) +
                png_chunk(b"IEND", b""))
    for args, message in ((["--background", "auto"], "Every pixel left is background (--background)"),
                          (["--exclude", "2E8B8B"], "Every pixel left is within a color of --exclude")):
        r = run(["-q", *args, flat])
        check_equal((r.status, r.stdout, r.stderr), (1, "", f"Problem creating palette: {message}\n"), f"{args}")
        r = run(["-q", "-k", "--seed", "3", *args, flat, icon])
        check_equal((r.status, r.stderr), (1, f"Problem creating palette for {flat}: {message}\n"), f"-k {args}")
        check_equal(r.stdout.splitlines()[0], "#F3F0E7", f"-k {args}: the next input's palette")


@case
def merge_joins_near_duplicates(tmp):
    swirl = fixture_path(SWIRL)
    lines = quiet_lines(["-a", "128", "-n", swirl])
    check_equal(len(lines), 5, f"five near-duplicates: {lines}")
    check(all(line.endswith(":Hot Lava") for line in lines), f"all of one name: {lines}")
    check_equal(quiet_lines(["-a", "128", "-d", "--merge", "10", swirl]), ["#A7022F:100"], "--merge 10")
    check_equal(quiet_lines(["-a", "128", "-d", "--merge", "0.1", swirl])[0][:7], "#A7022F", "--merge 0.1")
    check_equal(quiet_lines(["-a", "128", "--merge", "10", "--snap", "-r", swirl]), ["rgb(168, 0, 48)"],
                "merged, then snapped: the drawn color")


@case
def sort_orders_the_palette(tmp):
    icon = fixture_path(ICON)

    def fields(order):
        return [line.split(":") for line in quiet_lines(["--snap", "-x", "-s", "-l", "--sort", order, icon])]

    by_dominance = fields("dominance")
    check_equal(by_dominance, [line.split(":") for line in quiet_lines(["--snap", "-x", "-s", "-l", icon])],
                "dominance is the default")
    numbers = lambda text: [float(n.rstrip("%")) for n in text[4:-1].split(", ")]
    lightness = [numbers(lab)[0] for _, _, lab in fields("lightness")]
    check_equal(lightness, sorted(lightness), "lightness: dark to light")
    hues = [(numbers(hsl)[1] != 0, numbers(hsl)[0]) for _, hsl, _ in fields("hue")]
    check_equal(hues, sorted(hues), "hue: grays first, then by hue")
    check_equal(hues[0][0], False, "the snapped dark gray is a gray")
    chroma = [numbers(lab)[1] ** 2 + numbers(lab)[2] ** 2 for _, _, lab in fields("chroma")]
    check_equal(chroma, sorted(chroma, reverse=True), "chroma: most colorful first")
    check_equal(sorted(map(tuple, fields("hue"))), sorted(map(tuple, by_dominance)), "the same colors")


@case
def palette_control_errors(tmp):
    icon = fixture_path(ICON)
    usage = "\n\nUsage: hueloom [OPTIONS] [input...]\n\nFor more information, try --help.\n"
    for args, message in (
            (["--exclude", "nosuch"], '--exclude: "nosuch" is not #RRGGBB, RRGGBB or a color name'),
            (["--exclude", "#FFF"], '--exclude: "#FFF" is not #RRGGBB, RRGGBB or a color name'),
            (["--exclude", "white/x"], '--exclude: DELTA, after the "/", must be a number of 0 or more'),
            (["--exclude", "a\x1b[31m"], '--exclude: "a\ufffd[31m" is not #RRGGBB, RRGGBB or a color name'),
            (["--background", "yes"], "--background: must be auto or auto/DELTA, DELTA a number of 0 or more"),
            (["--merge", "-1"], "--merge: must be a number of 0 or more"),
            (["--sort", "name"], "--sort: name not in {dominance,lightness,hue,chroma}")):
        r = run([*args, icon])
        check_equal((r.status, r.stdout, r.stderr), (1, "", f"error: {message}{usage}"), f"{args}")



# --- --srgb: images with a color profile ------------------------------------------

# The cat photo as sRGB, and converted by other programs to other profiles
# (tests/data/README.md): each with the description --srgb names.
PROFILED_CATS = [("profile/cat_display_p3.jpg", "Display P3"), ("profile/cat_display_p3.webp", "Display P3"),
                 ("profile/cat_display_p3_cicp.png", "CICP 12/13/0: Display P3 primaries, sRGB transfer"),
                 ("profile/cat_display_p3.heic", "Display P3"),
                 ("profile/cat_display_p3.avif", "CICP 12/13/6: Display P3 primaries, sRGB transfer"),
                 ("profile/cat_display_p3.jxl", "RGB_D65_DCI_Rel_SRG"),
                 ("profile/cat_adobe_rgb.tif", "Compatible with Adobe RGB (1998)"),
                 ("profile/cat_adobe_rgb.bmp", "Compatible with Adobe RGB (1998)"),
                 ("profile/cat_prophoto.png", "ProPhoto RGB")]


def cie94(reference, other):
    """The CIE94 difference of two L*a*b* colors, from `reference`."""
    l1, a1, b1 = reference
    l2, a2, b2 = other
    c1, c2 = (a1 * a1 + b1 * b1) ** 0.5, (a2 * a2 + b2 * b2) ** 0.5
    dl, dc = l1 - l2, c1 - c2
    dh2 = max((a1 - a2) ** 2 + (b1 - b2) ** 2 - dc * dc, 0.0)
    return (dl * dl + (dc / (1 + 0.045 * c1)) ** 2 + dh2 / (1 + 0.015 * c1) ** 2) ** 0.5


def paired_differences(expected, colors):
    """The differences of each expected color to its own among `colors`, of
    the pairing whose largest difference is least: two colors of near
    dominance may change places."""
    import itertools
    return min(([cie94(e, c) for e, c in zip(expected, order)] for order in itertools.permutations(colors)), key=max)


def palette_record(args):
    r = run(["-f", "jsonl", "--seed", "1", "-c", "4", *args])
    check_equal((r.status, r.stderr), (0, ""), f"{args} status and messages")
    import json
    return json.loads(r.stdout)


def lab_colors(record):
    return [[float(v) for v in color["lab"]] for color in record["colors"]]


@case
def srgb_gives_the_palette_of_the_srgb_photo(tmp):
    reference = palette_record(["--srgb", fixture_path("profile/cat_srgb.png")])
    check_equal(reference["profile"], None, "profile of the untagged photo")
    expected = lab_colors(reference)
    for fixture, description in PROFILED_CATS:
        record = palette_record(["--srgb", fixture_path(fixture)])
        check_equal(record["profile"], description, f"{fixture} profile")
        colors = lab_colors(record)
        check_equal(len(colors), len(expected), f"{fixture} colors")
        differences = paired_differences(expected, colors)
        check(max(differences) < 2, f"{fixture}: CIE94 differences {differences}")
    # Without --srgb the numbers stand: ProPhoto's palette is far off, and
    # no record names a profile.
    plain = palette_record([fixture_path("profile/cat_prophoto.png")])
    check("profile" not in plain, f"profile without --srgb: {plain}")
    check(max(paired_differences(expected, lab_colors(plain))) > 5, f"ProPhoto as it stands: {plain}")


@case
def srgb_warns_of_a_profile_it_cannot_use(tmp):
    for fixture, reason in (("profile/cat_bad_profile.jpg", "its ICC profile cannot be read"),
                            ("profile/cat_gray_profile.jpg", "its ICC profile is not for RGB pixels")):
        path = fixture_path(fixture)
        plain = run(["--seed", "1", "--color", "never", path])
        r = run(["--seed", "1", "--color", "never", "--srgb", path])
        check_equal((r.status, untimed(r.stdout)), (0, untimed(plain.stdout)), f"{fixture}: the image as it stands")
        check_equal(r.stderr, f"Warning: the colors of {path} are taken as they stand: {reason}\n", f"{fixture} warning")
        colored = run(["--seed", "1", "--srgb", path])
        check_equal(colored.stderr, f"{YELLOW}{BOLD}Warning:{RESET} the colors of {path} are taken as they stand: "
                    f"{reason}\n", f"{fixture} colored warning")
        quiet = run(["-q", "--seed", "1", "--srgb", path])
        check_equal((quiet.status, quiet.stderr), (0, ""), f"{fixture} in quiet mode")
        r = run(["-f", "json", "--seed", "1", "--srgb", path])
        check(r.stdout.count('"profile": null') == 1, f"{fixture} json: {r.stdout}")
        check_equal(r.stderr.count("Warning:"), 1, f"{fixture} json warnings")


@case
def srgb_in_every_format_and_with_jobs(tmp):
    inputs = [fixture_path(name) for name in ("profile/cat_srgb.png", "profile/cat_display_p3.jpg",
                                              "profile/cat_bad_profile.jpg", "profile/cat_prophoto.png")] * 2
    outputs = {}
    for form in ("table", "lines", "json", "jsonl", "csv", "css", "gpl", "svg"):
        expected = outcome(run(["--seed", "3", "--srgb", "-f", form, *inputs]))
        check_equal(expected[0], 0, f"{form} status")
        check_equal(expected[2].count("Warning:"), 2, f"{form} warnings")
        check_equal(outcome(run(["--seed", "3", "--srgb", "-j", "3", "-f", form, *inputs])), expected, f"{form} -j 3")
        outputs[form] = expected[1]
    check(outputs["csv"].startswith("input,rank,hex,r,g,b,h,s,l,lab_l,lab_a,lab_b,dominance,name,"
                                    "contrast_white,contrast_black,text_color,profile\r\n"),
          f"csv: {outputs['csv'][:200]!r}")
    check(",Display P3\r\n" in outputs["csv"] and ",ProPhoto RGB\r\n" in outputs["csv"], "csv profiles")
    check("/* profile: Display P3 */\n" in outputs["css"] and "/* profile: none */\n" in outputs["css"], "css")
    check("\n# profile: ProPhoto RGB\n" in outputs["gpl"], f"gpl: {outputs['gpl']!r}")
    check('<g data-profile="Display P3">' in outputs["svg"], "svg")
    # The same inputs without --srgb: no profile anywhere.
    for form in ("json", "csv", "css", "gpl", "svg"):
        r = run(["--seed", "3", "-f", form, *inputs])
        for mark in ('"profile"', ",profile", "profile:", "data-profile"):
            check(mark not in r.stdout and r.stderr == "", f"{form} without --srgb: {mark}")


def main(argv):
    global HUELOOM, SOURCE_DIR
    if argv[1:] == ["--list"]:
        print(";".join(CASES))
        return 0
    HUELOOM, SOURCE_DIR, name = argv[1], argv[2], argv[3]
    if not VERSION:
        print("run_tests.py: HUELOOM_VERSION must name the project version", file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory() as tmp:
        try:
            CASES[name](tmp)
        except Failure as failure:
            print(f"FAILED {name}: {failure}", file=sys.stderr)
            return 1
        except Skipped as reason:
            print(f"skipped {name}: {reason}")
            return SKIPPED
    print(f"passed {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
