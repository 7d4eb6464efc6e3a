#!/usr/bin/env python3
"""Tests of contrib/dask/hueloom_dask.py, the run over a Dask cluster.

    dask_test.py --list
    dask_test.py HUELOOM SOURCE_DIR CASE

Each case runs the script on a list of links to the fixture images and
compares its JSON lines with those of one plain run of the tool over the same
list, with the same seed. The clusters listen on 127.0.0.1 only. Exit status
77 (a skip) when python3-distributed is missing.
"""

import json
import os
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import types

sys.dont_write_bytecode = True  # no __pycache__ beside the scripts this test loads
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from run_tests import Failure, check, check_equal  # noqa: E402  (the whole-executable tests' checks)

DEBIAN_PYTHON = "/usr/bin/python3"  # where Debian's python3-distributed installs
SEED = 7
INPUTS = 100
TIMEOUT = 90  # seconds for one run of the script; a hang fails instead of blocking ctest
FIXTURE_FOLDERS = ["photo", "sources", "bmp", "svg", "tiff", "avif", "heif", "jxl"]
IMAGE_SUFFIXES = (".png", ".jpg", ".gif", ".webp", ".tif", ".bmp", ".svg", ".svgz", ".avif", ".heic", ".jxl")
FAILING_FIXTURES = {"no_size.svg"}  # left out: the only failing inputs are the test's own two

# --- Fixtures -------------------------------------------------------------------


def fixture_images(source_dir):
    """Returns the fixture images of tests/data, in a fixed order."""
    data = os.path.join(source_dir, "tests", "data")
    images = []
    for folder in FIXTURE_FOLDERS:
        names = sorted(name for name in os.listdir(os.path.join(data, folder))
                       if name.endswith(IMAGE_SUFFIXES) and name not in FAILING_FIXTURES)
        images += [os.path.join(data, folder, name) for name in names]
    return images


def make_inputs(source_dir, directory):
    """Fills `directory` with INPUTS relative paths (symbolic links to the
    fixtures, each under its own name, a cut PNG and a missing file among
    them) and returns them in list order."""
    images = fixture_images(source_dir)
    entries = []
    for number in range(INPUTS - 2):
        image = images[number % len(images)]
        entry = f"{number:03}_{os.path.basename(image)}"
        os.symlink(image, os.path.join(directory, entry))
        entries.append(entry)
    with open(images[0], "rb") as whole, open(os.path.join(directory, "cut.png"), "wb") as cut:
        cut.write(whole.read(100))
    entries.insert(INPUTS // 3, "cut.png")
    entries.insert(2 * INPUTS // 3, "missing.png")
    return entries


def write_list(directory, entries):
    """Writes the entries as a list file in `directory`; returns its name."""
    with open(os.path.join(directory, "list.txt"), "w") as stream:
        stream.writelines(entry + "\n" for entry in entries)
    return "list.txt"


def write_wrapper(directory, name, body):
    """Writes an executable shell script standing in for the tool; returns its path."""
    path = os.path.join(directory, name)
    with open(path, "w") as stream:
        stream.write("#!/bin/sh\n" + body)
    os.chmod(path, 0o755)
    return path


# --- Runs and records -------------------------------------------------------------


def comparable(stdout):
    """Returns the records of JSON lines without their timing, the one field
    that differs between runs."""
    records = [json.loads(line) for line in stdout.splitlines()]
    for record in records:
        record.pop("elapsed_ms", None)
    return records


def reference_records(hueloom, directory, entries, listing=None):
    """Returns the records of one plain run of the tool over the entries, or
    over the bytes of `listing`, a list, on its standard input."""
    if listing is None:
        listing = "".join(entry + "\n" for entry in entries).encode()
    completed = subprocess.run(
        [hueloom, "--format", "jsonl", "--keep-going", "--seed", str(SEED), "--files-from", "-"],
        input=listing, capture_output=True, cwd=directory, timeout=TIMEOUT, check=False)
    check_equal(completed.returncode, 1, "the plain run's status (two inputs fail)")
    return comparable(completed.stdout)


def session_processes(session):
    """Returns the PIDs of the processes still in the session `session`, but
    for its leader (whose PID names it), which has ended and is not yet
    reaped."""
    pids = []
    for name in os.listdir("/proc"):
        try:
            with open(f"/proc/{name}/stat") as stream:
                fields = stream.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if name.isdigit() and int(name) != session and int(fields[3]) == session:
            pids.append(int(name))
    return pids


def end_leftovers(session):
    """Fails when processes the script started outlive it; ends them first."""
    deadline = time.monotonic() + 10
    while session_processes(session) and time.monotonic() < deadline:
        time.sleep(0.1)
    leftovers = session_processes(session)
    for pid in leftovers:
        os.kill(pid, signal.SIGKILL)
    check(not leftovers, f"processes left behind by the script: {leftovers}")


def script_path(source_dir):
    return os.path.join(source_dir, "contrib", "dask", "hueloom_dask.py")


def script_module(source_dir):
    """Returns the script loaded as a module, for its cluster of local workers."""
    path = script_path(source_dir)
    module = types.ModuleType("hueloom_dask")
    module.__file__ = path
    with open(path, encoding="utf-8") as f:
        exec(compile(f.read(), path, "exec"), module.__dict__)
    return module


def exited_unreaped(pid, timeout):
    """Waits up to `timeout` seconds for `pid` to end, leaving it unreaped:
    until it is reaped, its PID, which names its session, is not given to
    another process, whose session the leftover check would then take."""
    deadline = time.monotonic() + timeout
    while os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT | os.WNOHANG) is None:
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def run_script(source_dir, directory, args, stdin=b"", env=None):
    """Runs the script in its own session in `directory`; returns (status,
    stdout, stderr) after checking that none of its processes is left."""
    process = subprocess.Popen([sys.executable, script_path(source_dir)] + args, cwd=directory,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               start_new_session=True, env=env)
    output = {}

    def feed():
        try:
            process.stdin.write(stdin)
            process.stdin.close()
        except BrokenPipeError:
            pass

    def drain(stream):
        output[stream] = stream.read()

    streams = [threading.Thread(target=feed)] + [threading.Thread(target=drain, args=(stream, ))
                                                  for stream in (process.stdout, process.stderr)]
    for thread in streams:
        thread.start()
    try:
        ended = exited_unreaped(process.pid, TIMEOUT)
        if not ended:
            os.killpg(process.pid, signal.SIGKILL)
            exited_unreaped(process.pid, TIMEOUT)
        end_leftovers(process.pid)
    finally:
        process.wait()
        for thread in streams:
            thread.join()
    check(ended, f"the script did not end within {TIMEOUT} s")
    return process.returncode, output[process.stdout], output[process.stderr].decode(errors="replace")


def check_messages(stderr, expected):
    """Checks that the script's own messages (not the tool's) are `expected`."""
    own = [line for line in stderr.splitlines() if line.startswith("hueloom_dask")]
    check_equal(own, expected, "the script's messages")


def check_failed_inputs(stderr):
    """Checks that the tool's messages for the two failing inputs came through."""
    for entry in ("cut.png", "missing.png"):
        check(f"Problem creating palette for {entry}: " in stderr, f"no message for {entry} in:\n{stderr}")


def client_environment(security, directory):
    """The environment in which a client of --scheduler reaches a cluster of
    `security`'s credentials: Dask's configuration naming the certificate
    authority and the client's key and certificate, written to files of
    `directory`, as contrib/dask/README.md tells."""
    env = dict(os.environ, DASK_DISTRIBUTED__COMM__REQUIRE_ENCRYPTION="True")
    for name, variable in [("tls_ca_file", "CA_FILE"), ("tls_client_cert", "CLIENT__CERT"),
                           ("tls_client_key", "CLIENT__KEY")]:
        path = os.path.join(directory, f"{name}.pem")
        with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "w") as stream:
            stream.write(getattr(security, name))
        env[f"DASK_DISTRIBUTED__COMM__TLS__{variable}"] = path
    return env


def server_takes_tls_without_certificate(address):
    """Whether the server at the tls:// `address` takes a TLS connection
    that shows no client certificate and sends it something."""
    host, port = address[len("tls://"):].rsplit(":", 1)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    with socket.create_connection((host, int(port)), timeout=5) as raw:
        try:
            with context.wrap_socket(raw) as tls:
                tls.sendall(b"\0" * 8)
                return tls.recv(1) != b""
        except (ssl.SSLError, OSError):
            return False


# --- Cases ------------------------------------------------------------------------


def local_cluster(hueloom, source_dir, directory):
    """Two local worker processes, the default partition size, an -o file:
    every input once, in order, as in one plain run; failed inputs are records."""
    entries = make_inputs(source_dir, directory)
    listing = write_list(directory, entries)
    args = ["--files-from", listing, "--local-workers", "2", "--seed", str(SEED), "--hueloom", hueloom,
            "-o", "palettes.jsonl"]
    status, stdout, stderr = run_script(source_dir, directory, args)
    check_equal(status, 0, f"status (stderr: {stderr})")
    check_equal(stdout, b"", "standard output with -o")
    with open(os.path.join(directory, "palettes.jsonl"), "rb") as stream:
        records = comparable(stream.read())
    check_equal([record["input"] for record in records], entries, "the inputs of the records")
    check(records == reference_records(hueloom, directory, entries), "the records differ from the plain run's")
    check_failed_inputs(stderr)
    check_messages(stderr, [f"hueloom_dask: 2 of {INPUTS} inputs failed"])


def in_process(hueloom, source_dir, directory):
    """--in-process: the workers make the palettes with the Python module
    (of this build, on PYTHONPATH): the records of one plain run of the tool."""
    try:
        import hueloom as module  # noqa: F401
    except ImportError:
        raise Skipped("the Python module hueloom is not built (HUELOOM_BUILD_PYTHON)") from None
    entries = make_inputs(source_dir, directory)
    args = ["--files-from", write_list(directory, entries), "--local-workers", "2", "--seed", str(SEED),
            "--in-process"]
    status, stdout, stderr = run_script(source_dir, directory, args)
    check_equal(status, 0, f"status (stderr: {stderr})")
    records = comparable(stdout)
    check_equal([record["input"] for record in records], entries, "the inputs of the records")
    check(records == reference_records(hueloom, directory, entries), "the records differ from the plain run's")
    check_failed_inputs(stderr)
    check_messages(stderr, [f"hueloom_dask: 2 of {INPUTS} inputs failed"])


def second_client_is_refused(hueloom, source_dir, directory):
    """The script's local cluster speaks TLS with credentials of its own:
    its client runs tasks, and a client without them, with other ones, or
    over plain TCP cannot connect."""
    from distributed import Client
    from distributed.security import Security

    module = script_module(source_dir)
    security = module.local_security()
    with module.local_cluster(1, directory, security) as cluster:
        address = cluster.scheduler_address
        check(address.startswith("tls://127.0.0.1:"), f"the scheduler's address {address}")
        with Client(cluster, security=security) as client:
            check_equal(client.submit(sum, [1, 2]).result(timeout=30), 3, "a task of the cluster's own client")
        check(not server_takes_tls_without_certificate(address), "the scheduler took TLS without a certificate")
        attempts = {"other credentials": (address, Security.temporary()),
                    "plain TCP": (address.replace("tls://", "tcp://"), None)}
        for name, (target, credentials) in attempts.items():
            try:
                intruder = Client(target, security=credentials, timeout="2s")
            except (OSError, TimeoutError):
                continue
            intruder.close()
            raise Failure(f"a client with {name} connected to {target}")


def killed_worker(hueloom, source_dir, directory):
    """The fourth task to start kills its worker process: Dask reruns what
    that worker held, and the records are still those of one plain run. The
    list comes on standard input, with CRLF endings and empty lines."""
    entries = make_inputs(source_dir, directory)
    # Each start takes the next ticket, a directory made atomically; the one
    # with ticket 3 records its worker's PID and kills it.
    wrapper = write_wrapper(directory, "killing_hueloom", f"""
ticket=0
while ! mkdir "{directory}/ticket.$ticket" 2>/dev/null; do ticket=$((ticket + 1)); done
if [ $ticket -eq 3 ]; then
  echo $PPID > "{directory}/killed_worker"
  kill -KILL $PPID
  exit 1
fi
exec "{hueloom}" "$@"
""")
    args = ["--files-from", "-", "--local-workers", "2", "--partition-size", "10", "--seed", str(SEED),
            "--hueloom", wrapper]
    listing = "".join(entry + "\r\n\n" for entry in entries).encode()
    status, stdout, stderr = run_script(source_dir, directory, args, listing)
    check_equal(status, 0, f"status (stderr: {stderr})")
    with open(os.path.join(directory, "killed_worker")) as stream:
        worker = int(stream.read())
    check(not os.path.exists(f"/proc/{worker}"), f"the worker process {worker} is still there")
    check(os.path.isdir(os.path.join(directory, "ticket.10")), "no partition was run again")
    check(comparable(stdout) == reference_records(hueloom, directory, entries),
          "the records differ from the plain run's")
    check_messages(stderr, [f"hueloom_dask: 2 of {INPUTS} inputs failed"])


def failed_partitions(hueloom, source_dir, directory):
    """A cluster of the test's own, reached with --scheduler: a partition whose
    tool is killed, one that ends with status 3 and one that writes a line too
    few fail, are named, and leave the other partitions' records whole; a
    missing executable fails every partition."""
    entries = make_inputs(source_dir, directory)
    for number, poison in [(15, "signal"), (45, "status"), (75, "short")]:
        entries[number] = f"{poison}.png"
    listing = write_list(directory, entries)
    wrapper = write_wrapper(directory, "failing_hueloom", f"""
list=$(cat)
case "$list" in
  *signal.png*) kill -KILL $$ ;;
  *status.png*) exit 3 ;;
  *short.png*) printf '%s\\n' "$list" | "{hueloom}" "$@" | sed '$d'; exit 1 ;;
esac
printf '%s\\n' "$list" | exec "{hueloom}" "$@"
""")
    scratch = os.path.join(directory, "scratch")
    module = script_module(source_dir)
    security = module.local_security()
    env = client_environment(security, directory)
    with module.local_cluster(2, scratch, security) as cluster:
        args = ["--files-from", listing, "--scheduler", cluster.scheduler_address, "--seed", str(SEED)]
        status, stdout, stderr = run_script(source_dir, directory,
                                            args + ["--partition-size", "10", "--hueloom", wrapper], env=env)
        check_equal(status, 1, f"status (stderr: {stderr})")
        kept = entries[:10] + entries[20:40] + entries[50:70] + entries[80:]
        check(comparable(stdout) == reference_records(hueloom, directory, kept),
              "the records differ from the plain run's")
        check_messages(stderr, [
            "hueloom_dask: partition failed, inputs 11 to 20: hueloom was killed by signal 9",
            "hueloom_dask: partition failed, inputs 41 to 50: hueloom exited with status 3",
            "hueloom_dask: partition failed, inputs 71 to 80: hueloom did not write one JSON line per input",
            f"hueloom_dask: 2 of {INPUTS} inputs failed",
            f"hueloom_dask: 3 partitions failed: 30 of {INPUTS} inputs have no record",
        ])

        missing = os.path.join(directory, "no_such_hueloom")
        status, stdout, stderr = run_script(source_dir, directory,
                                            args + ["--partition-size", "50", "--hueloom", missing], env=env)
        check_equal(status, 1, f"status (stderr: {stderr})")
        check_equal(stdout, b"", "standard output")
        error = f"FileNotFoundError: [Errno 2] No such file or directory: '{missing}'"
        check_messages(stderr, [
            f"hueloom_dask: partition failed, inputs 1 to 50: {error}",
            f"hueloom_dask: partition failed, inputs 51 to 100: {error}",
            f"hueloom_dask: 2 partitions failed: 100 of {INPUTS} inputs have no record",
        ])


def entries_the_tool_cannot_take(hueloom, source_dir, directory):
    """Entries that the tool refuses (not UTF-8, and -, which is a task's
    standard input) and one of a lone CR are error records in their place:
    every other input of their partitions has its record, as in one plain run."""
    entries = [entry.encode() for entry in make_inputs(source_dir, directory)]
    bad = {5: b"bad\xff.png", 15: b"-", 25: b"\r"}
    for number, entry in bad.items():
        entries[number] = entry
    # The lone CR is a line of two: the list's line ending drops one.
    listing = b"".join(entry + (b"\r\n" if entry == b"\r" else b"\n") for entry in entries)
    with open(os.path.join(directory, "list.txt"), "wb") as stream:
        stream.write(listing)
    args = ["--files-from", "list.txt", "--local-workers", "2", "--partition-size", "10", "--seed", str(SEED),
            "--hueloom", hueloom]
    status, stdout, stderr = run_script(source_dir, directory, args)
    check_equal(status, 0, f"status (stderr: {stderr})")
    records = comparable(stdout)
    check_equal([records[number] for number in bad], [
        {"input": "bad\\xFF.png", "error": "unexpected invalid UTF-8 code point"},
        {"input": "-", "error": "standard input (-) can be read only once per run"},
        {"input": "\r", "error": "No such file or directory (os error 2)"},
    ], "the error records of the entries")
    check(records == reference_records(hueloom, directory, None, listing), "the records differ from the plain run's")
    check_failed_inputs(stderr)
    check_messages(stderr, [f"hueloom_dask: 5 of {INPUTS} inputs failed"])


def bad_arguments(hueloom, source_dir, directory):
    """Each bad argument: status 2, one message, no output, no cluster."""
    write_list(directory, ["a.png"])
    usage = "hueloom_dask.py: error: "
    own = "hueloom_dask: error: "
    local = ["--files-from", "list.txt", "--local-workers", "1", "--hueloom", hueloom]
    whole_number = "not a whole number of 1 or more"
    cases = [
        (["--local-workers", "1"], usage + "the following arguments are required: --files-from/-T"),
        (["-T", "list.txt"], usage + "one of the arguments --scheduler --local-workers is required"),
        (local + ["--scheduler", "tcp://127.0.0.1:1"],
         usage + "argument --scheduler: not allowed with argument --local-workers"),
        (["-T", "list.txt", "--local-workers", "0"], usage + f"argument --local-workers: {whole_number}: '0'"),
        (local + ["--partition-size", "-3"], usage + f"argument --partition-size: {whole_number}: '-3'"),
        (local + ["--partition-size", "ten"], usage + f"argument --partition-size: {whole_number}: 'ten'"),
        (local + ["--seed", "18446744073709551616"],
         usage + "argument --seed: not a number from 0 to 2^64-1: '18446744073709551616'"),
        (local + ["--local-workers", "257"], own + "--local-workers: at most 256, not 257"),
        (local + ["--hueloom", "no_such_hueloom"], own + "--hueloom: no executable 'no_such_hueloom' (give its path)"),
        (["-T", "nothing.txt", "--local-workers", "1", "--hueloom", hueloom],
         own + "cannot read the list nothing.txt: No such file or directory"),
        (local + ["-o", "no_such_folder/out.jsonl"],
         own + "cannot write beside no_such_folder/out.jsonl: No such file or directory"),
        (local + ["-o", "."], own + "cannot write to .: it is a folder"),
        (["-T", "list.txt", "--scheduler", "nohost"],
         own + "cannot connect to the scheduler nohost: missing port number in address 'nohost'"),
    ]
    for args, message in cases:
        status, stdout, stderr = run_script(source_dir, directory, args)
        check_equal((status, stdout, stderr.splitlines()[-1:]), (2, b"", [message]), f"{args}")
    check_equal(sorted(os.listdir(directory)), ["list.txt"], "files left in the folder")


CASES = {case.__name__: case for case in (local_cluster, in_process, second_client_is_refused, killed_worker,
                                          failed_partitions, entries_the_tool_cannot_take, bad_arguments)}


class Skipped(Exception):
    """A case that cannot run here: exit status 77."""


def distributed_interpreter():
    """Re-runs this script under Debian's interpreter when the one running it
    lacks python3-distributed (a virtualenv, pyenv); returns False when none has it."""
    try:
        import distributed  # noqa: F401
        return True
    except ImportError:
        pass
    if os.path.realpath(sys.executable) != os.path.realpath(DEBIAN_PYTHON) and os.access(DEBIAN_PYTHON, os.X_OK):
        os.execv(DEBIAN_PYTHON, [DEBIAN_PYTHON] + sys.argv)
    return False


def main():
    if sys.argv[1:] == ["--list"]:
        print(";".join(CASES))
        return 0
    hueloom, source_dir, name = sys.argv[1:]
    if not distributed_interpreter():
        print("SKIP: python3-distributed is missing (apt-get install python3-distributed)")
        return 77
    with tempfile.TemporaryDirectory(prefix="hueloom_dask_test.") as directory:
        try:
            CASES[name](os.path.abspath(hueloom), source_dir, directory)
        except Failure as failure:
            print(f"FAIL: {failure}")
            return 1
        except Skipped as skipped:
            print(f"SKIP: {skipped}")
            return 77
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
