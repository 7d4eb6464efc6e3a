#!/usr/bin/python3
"""Runs hueloom over a list of inputs on a Dask distributed cluster.

    hueloom_dask.py --files-from LIST (--scheduler ADDRESS | --local-workers N)
                    [--partition-size N] [--seed N] [--hueloom PATH | --in-process] [-o FILE]

The list holds one input per line (`-` reads it from standard input): files on
storage that every worker sees, or URLs. Empty lines are skipped and a line's
ending carriage return is dropped, as the tool does. The list is cut into
partitions of consecutive inputs; each partition is one task, which runs

    hueloom --format jsonl --keep-going [--seed N] --files-from -

on a worker with the partition on its standard input; with --in-process the
worker makes the palettes itself, with the Python module hueloom, and writes
the same records (elapsed_ms then times the whole call). The JSON lines of all
partitions are written in input order, to standard output or to the -o file.

A local cluster (--local-workers) listens on 127.0.0.1 with TLS and
credentials made for this run alone (Dask's Security.temporary()): no other
process, of this user or another, can connect to it and run code on its
workers. A cluster of --scheduler is as secure as its own configuration:
give it TLS certificates (contrib/dask/README.md).

Exit status:
  0  every partition ran. Inputs that failed are records too: an
     {"input": ..., "error": ...} object in their place, the tool's message on
     standard error, and a count at the end ("N of M inputs failed"). So are
     the entries that the tool cannot take: one that is not UTF-8 (its name
     with \\xHH for each bad byte) and `-` (standard input is the partition).
  1  a partition failed for another reason (the tool could not be started,
     was killed, ended otherwise than -k does, or wrote other than one line
     per input): standard error names it and the inputs it held, which have no
     records; the other partitions' records are written as usual.
  2  nothing was started: bad arguments, an unreadable list, no Dask, no
     scheduler at the address given.
  130, 143  stopped by Ctrl-C or SIGTERM: a local cluster is closed, a
     temporary -o file removed.

Relative paths in the list are taken from this script's working directory
when the worker has that directory too (shared storage mounted at the same
place), else from the worker's own.
"""
import argparse
import contextlib
import json
import logging
import math
import os
import shutil
import signal
import subprocess
import sys
import tempfile

PROGRAM = "hueloom_dask"
MAX_PARTITION_SIZE = 500  # the default's cap: a few minutes of work at most per task
PARTITIONS_PER_THREAD = 4  # the default's aim, so that fast workers take more partitions
MAX_LOCAL_WORKERS = 256
MAX_SEED = 2**64 - 1


class UsageError(Exception):
    """A bad argument, found before any work starts: exit status 2."""


# --- Arguments -----------------------------------------------------------------


def positive_integer(text):
    """Returns `text` as a whole number of 1 or more."""
    if not text.isdigit() or int(text) < 1:
        raise argparse.ArgumentTypeError(f"not a whole number of 1 or more: {text!r}")
    return int(text)


def seed_number(text):
    """Returns `text` as a seed, a whole number from 0 to 2^64-1."""
    if not text.isdigit() or int(text) > MAX_SEED:
        raise argparse.ArgumentTypeError(f"not a number from 0 to 2^64-1: {text!r}")
    return int(text)


def argument_parser():
    """Returns the parser of the command line."""
    parser = argparse.ArgumentParser(
        prog="hueloom_dask.py",
        description="Run hueloom over a list of inputs on a Dask distributed cluster; "
        "write the JSON lines in input order.",
        epilog="Exit status: 0 when every partition ran (failed inputs are error records, counted on standard "
        "error), 1 when a partition failed otherwise, 2 when nothing was started (bad arguments, an unreadable "
        "list, no Dask, no scheduler).",
    )
    parser.add_argument("--files-from", "-T", metavar="LIST", required=True,
                        help="the inputs, one per line: files every worker sees, or URLs (- for standard input)")
    cluster = parser.add_mutually_exclusive_group(required=True)
    cluster.add_argument("--scheduler", metavar="ADDRESS", help="the scheduler of a running cluster (tcp://host:8786)")
    cluster.add_argument("--local-workers", metavar="N", type=positive_integer,
                         help="start a cluster of N worker processes on this machine, on 127.0.0.1")
    parser.add_argument("--partition-size", metavar="N", type=positive_integer,
                        help=f"inputs per task (default: {PARTITIONS_PER_THREAD} tasks per worker thread, "
                        f"at most {MAX_PARTITION_SIZE} inputs each)")
    parser.add_argument("--seed", metavar="N", type=seed_number,
                        help="passed on to hueloom: the same palettes on every run")
    runner = parser.add_mutually_exclusive_group()
    runner.add_argument("--hueloom", metavar="PATH", default="hueloom",
                        help="the executable on the workers (default: hueloom on their PATH)")
    runner.add_argument("--in-process", action="store_true",
                        help="make the palettes in the workers' own processes with the Python module hueloom "
                        "instead of running the executable")
    parser.add_argument("--output", "-o", metavar="FILE",
                        help="write the JSON lines to FILE instead of standard output")
    return parser


def tool_command(options):
    """Returns the command line each task runs."""
    command = [options.hueloom, "--format", "jsonl", "--keep-going"]
    if options.seed is not None:
        command += ["--seed", str(options.seed)]
    return command + ["--files-from", "-"]


def check_local_tool(options):
    """Checks that a local cluster's workers will find the executable, or
    the module with --in-process."""
    if options.in_process:
        try:
            import hueloom  # noqa: F401
        except ImportError:
            raise UsageError("--in-process: no Python module hueloom (pip install --no-build-isolation . "
                             "in the hueloom checkout)") from None
    if options.local_workers is None:
        return
    if options.local_workers > MAX_LOCAL_WORKERS:
        raise UsageError(f"--local-workers: at most {MAX_LOCAL_WORKERS}, not {options.local_workers}")
    if not options.in_process and shutil.which(options.hueloom) is None:
        raise UsageError(f"--hueloom: no executable {options.hueloom!r} (give its path)")


# --- The list and the partitions ----------------------------------------------


def read_entries(path):
    """Returns the list's inputs as bytes, without empty lines and line endings."""
    try:
        if path == "-":
            data = sys.stdin.buffer.read()
        else:
            with open(path, "rb") as stream:
                data = stream.read()
    except OSError as error:
        raise UsageError(f"cannot read the list {path}: {error.strerror}") from None
    lines = (line[:-1] if line.endswith(b"\r") else line for line in data.split(b"\n"))
    return [line for line in lines if line]


def default_partition_size(count, threads):
    """Returns the partition size that gives each of `threads` worker threads
    a few partitions, capped so that no task runs for long."""
    wanted = math.ceil(count / (PARTITIONS_PER_THREAD * max(threads, 1)))
    return max(1, min(MAX_PARTITION_SIZE, wanted))


def run_partition(command, entries, directory):
    """Runs the tool on one partition (on a worker); returns its exit status,
    standard output and standard error."""
    # Each entry goes with CR LF: the tool drops the CR, and takes the entry
    # byte for byte, one that ends with a CR of its own too. With a plain line
    # feed an entry of one CR would be an empty line to the tool, one record
    # short, and the whole partition would be lost.
    completed = subprocess.run(
        command,
        input=b"".join(entry + b"\r\n" for entry in entries),
        capture_output=True,
        cwd=directory if os.path.isdir(directory) else None,
        check=False,
    )
    return completed.returncode, completed.stdout, completed.stderr


def entry_text(entry):
    """The entry as the tool names it: its UTF-8 text, with \\xHH for each
    byte that is not part of UTF-8."""
    text = entry.decode("utf-8", errors="surrogateescape")
    return "".join(f"\\x{ord(c) - 0xDC00:02X}" if 0xDC80 <= ord(c) <= 0xDCFF else c for c in text)


def masked_url(text):
    """`text` with the password of a URL masked, as the tool shows inputs."""
    import urllib.parse

    if not text.startswith(("http://", "https://")):
        return text
    parts = urllib.parse.urlsplit(text)
    if parts.password is None:
        return text
    at = parts.netloc.rindex("@")
    user = parts.netloc[:at].split(":", 1)[0]
    return urllib.parse.urlunsplit(parts._replace(netloc=f"{user}:***@{parts.netloc[at + 1:]}"))


def run_partition_in_process(seed, entries, directory):
    """Makes the palettes of one partition with the module hueloom (on a
    worker); returns what run_partition returns for the tool: status 1 when
    an input failed, one JSON line per input, and the tool's message for
    each failed one."""
    import time

    import hueloom

    base = directory if os.path.isdir(directory) else os.getcwd()
    out, messages = [], []
    for entry in entries:
        record = {"input": masked_url(entry_text(entry))}
        try:
            text = entry.decode("utf-8")
        except UnicodeDecodeError:
            record["error"] = "unexpected invalid UTF-8 code point"
        else:
            if text == "-":
                record["error"] = "standard input (-) can be read only once per run"
            else:
                source = text if text.startswith(("http://", "https://")) else os.path.join(base, text)
                start = time.monotonic()
                try:
                    colors = hueloom.palette(source, seed=seed)
                except hueloom.Error as error:
                    record["error"] = str(error)
                else:
                    record["colors"] = [color.to_dict() for color in colors]
                    record["elapsed_ms"] = int((time.monotonic() - start) * 1000)
                    if seed is not None:
                        record["seed"] = seed
        if "error" in record:
            messages.append(f"Problem creating palette for {record['input']}: {record['error']}\n")
        out.append(json.dumps(record, ensure_ascii=False) + "\n")
    return (1 if messages else 0), "".join(out).encode(), "".join(messages).encode()


# --- Results --------------------------------------------------------------------


class Tally:
    """What the partitions gave: counts for the closing summary."""

    def __init__(self):
        self.inputs = 0  # inputs of the partitions that ran
        self.failed_inputs = 0  # of those, the ones with an error record
        self.failed_partitions = 0


def failed_records(stdout, count):
    """Returns how many of the partition's `count` records are errors, or None
    when its output is not one JSON object per input."""
    lines = stdout.splitlines()
    if len(lines) != count:
        return None
    errors = 0
    for line in lines:
        try:
            record = json.loads(line)
        except ValueError:
            return None
        if not isinstance(record, dict) or "input" not in record:
            return None
        errors += "error" in record
    return errors


def partition_problem(status, errors):
    """Returns why a partition that ran counts as failed, or None when it did not."""
    if status < 0:
        return f"hueloom was killed by signal {-status}"
    if status not in (0, 1):
        return f"hueloom exited with status {status}"
    if errors is None:
        return "hueloom did not write one JSON line per input"
    if status == 1 and errors == 0:
        return "hueloom exited with status 1 without a failed input"
    return None


def take_result(future):
    """Returns the partition's (status, stdout, stderr), or the text of the
    exception that its task ended with."""
    try:
        return future.result()
    except Exception as error:  # the task's own exception, or the cluster's (KilledWorker)
        return f"{type(error).__name__}: {error}"


def take_partition(result, count, out, tally):
    """Writes the records of a partition of `count` inputs that ran to `out`
    and its messages to standard error; returns why it failed, or None."""
    if isinstance(result, str):
        return result
    status, stdout, stderr = result
    sys.stderr.buffer.write(stderr)
    sys.stderr.buffer.flush()
    errors = failed_records(stdout, count)
    problem = partition_problem(status, errors)
    if problem is None:
        out.write(stdout)
        out.flush()
        tally.inputs += count
        tally.failed_inputs += errors
    return problem


def collect(futures, partitions, out, tally):
    """Takes the partitions in order, each as soon as it is done."""
    first = 1
    for future, entries in zip(futures, partitions):
        result = take_result(future)
        future.release()
        problem = take_partition(result, len(entries), out, tally)
        if problem is not None:
            tally.failed_partitions += 1
            print(f"{PROGRAM}: partition failed, inputs {first} to {first + len(entries) - 1}: {problem}",
                  file=sys.stderr)
        first += len(entries)


def summarize(tally, total):
    """Prints the counts of failures on standard error; returns the exit status."""
    if tally.failed_inputs:
        print(f"{PROGRAM}: {tally.failed_inputs} of {total} inputs failed", file=sys.stderr)
    if tally.failed_partitions:
        missing = total - tally.inputs
        print(f"{PROGRAM}: {tally.failed_partitions} partitions failed: {missing} of {total} inputs have no record",
              file=sys.stderr)
        return 1
    return 0


# --- Output and cluster ---------------------------------------------------------


@contextlib.contextmanager
def output_stream(path):
    """Yields the binary stream to write to: standard output, or a temporary
    file beside `path` that takes its name when the run gets to its end."""
    if path is None:
        yield sys.stdout.buffer
        sys.stdout.buffer.flush()
        return
    if os.path.isdir(path):
        raise UsageError(f"cannot write to {path}: it is a folder")
    directory, name = os.path.split(os.path.abspath(path))
    try:
        descriptor, temporary = tempfile.mkstemp(dir=directory, prefix=f".{name}.")
    except OSError as error:
        raise UsageError(f"cannot write beside {path}: {error.strerror}") from None
    try:
        umask = os.umask(0)
        os.umask(umask)
        os.fchmod(descriptor, 0o666 & ~umask)
        with os.fdopen(descriptor, "wb") as stream:
            yield stream
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def local_security():
    """Returns TLS credentials made for one local cluster: a certificate
    authority of its own and a key and certificate that it signed, held by
    this process and given to the workers it starts (python3-cryptography
    makes them). The scheduler and workers take only connections that show
    that certificate, so no other process can reach them, whatever its user."""
    from distributed.security import Security

    try:
        return Security.temporary()
    except ImportError:
        raise UsageError("--local-workers: python3-cryptography is missing, which makes the cluster's TLS "
                         "credentials (Debian: apt-get install python3-cryptography)") from None


def local_cluster(workers, scratch, security):
    """Returns a cluster of `workers` processes of one thread each on this
    machine, whose servers (their HTTP ones too) listen on 127.0.0.1 only,
    speak TLS with `security`'s credentials, without dashboard, and whose
    scratch space is in the folder `scratch`."""
    from distributed import LocalCluster

    loopback = "127.0.0.1:0"
    # Ctrl-C reaches the whole process group. The workers inherit SIGINT
    # ignored and leave it to this process, which closes the cluster (the one
    # that comes while the cluster starts is lost).
    previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
    try:
        return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                            protocol="tls://", security=security, dashboard_address=None, scheduler_kwargs={"dashboard_address": loopback},
                            worker_dashboard_address=loopback, local_directory=scratch, silence_logs=logging.ERROR)
    finally:
        signal.signal(signal.SIGINT, previous)


@contextlib.contextmanager
def cluster_client(options):
    """Yields a client of the scheduler given, or of a local cluster that is
    closed (its processes ended) on the way out."""
    try:
        from distributed import Client
    except ImportError:
        raise UsageError("Dask distributed is missing (Debian: apt-get install python3-distributed)") from None
    if options.scheduler is not None:
        try:
            client = Client(options.scheduler)
        except (OSError, ValueError) as error:
            raise UsageError(f"cannot connect to the scheduler {options.scheduler}: {error}") from None
        with client:
            yield client
        return
    security = local_security()
    with tempfile.TemporaryDirectory(prefix=f"{PROGRAM}.") as scratch:
        with local_cluster(options.local_workers, scratch, security) as cluster, \
                Client(cluster, security=security) as client:
            yield client


def run(options):
    """Runs the partitions and writes their records; returns the exit status."""
    check_local_tool(options)
    entries = read_entries(options.files_from)
    command = tool_command(options)
    with output_stream(options.output) as out, cluster_client(options) as client:
        threads = sum(client.nthreads().values())
        size = options.partition_size or default_partition_size(len(entries), threads)
        partitions = [entries[start:start + size] for start in range(0, len(entries), size)]
        directories = [os.getcwd()] * len(partitions)
        if options.in_process:
            futures = client.map(run_partition_in_process, [options.seed] * len(partitions), partitions, directories,
                                 pure=False)
        else:
            futures = client.map(run_partition, [command] * len(partitions), partitions, directories, pure=False)
        tally = Tally()
        collect(futures, partitions, out, tally)
    return summarize(tally, len(entries))


def main():
    """Parses the command line and runs; returns the exit status."""
    options = argument_parser().parse_args()
    # A terminated run unwinds like an interrupted one: the local cluster is
    # closed and the temporary output file removed.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))
    try:
        return run(options)
    except UsageError as error:
        print(f"{PROGRAM}: error: {error}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        return 128 + signal.SIGINT
    except BrokenPipeError:
        # The reader of standard output went away: stop without a trace, and
        # without one at exit either, when Python flushes standard output.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1


if __name__ == "__main__":
    sys.exit(main())
