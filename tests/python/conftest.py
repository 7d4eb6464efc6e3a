"""What the module's tests share: the tool built beside the module, the
sample-image corpus and the tool's own output, to compare with."""
import json
import os
import subprocess

import pytest

SOURCE = os.environ.get("HUELOOM_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
ASTRONAUT = os.path.join(SOURCE, "examples", "astronaut.png")


@pytest.fixture(scope="session")
def tool():
    path = os.environ.get("HUELOOM_TOOL")
    if not path:
        pytest.skip("HUELOOM_TOOL names no hueloom executable")
    return path


@pytest.fixture(scope="session")
def corpus():
    path = os.environ.get("HUELOOM_CORPUS_DIR", "")
    if not os.path.isfile(os.path.join(path, "manifest.tsv")):
        pytest.skip("no sample-image corpus (HUELOOM_CORPUS_DIR)")
    return path


def tool_records(tool, inputs, *options, cwd=None):
    """The tool's JSON record of each input (with -k, so failed inputs are
    error records), given as a list on standard input."""
    run = subprocess.run([tool, "-f", "jsonl", "-k", *options, "-T", "-"], input="".join(f"{i}\n" for i in inputs),
                         capture_output=True, text=True, cwd=cwd, check=False)
    assert run.returncode in (0, 1), run.stderr
    records = [json.loads(line) for line in run.stdout.splitlines()]
    assert len(records) == len(inputs)
    return records


def dicts(colors):
    return [color.to_dict() for color in colors]
