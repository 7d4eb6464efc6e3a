"""hueloom.palette(): the tool's palettes from every kind of source, and
the tool's errors as Python exceptions."""
import io
import os
import pathlib
import subprocess
import sys

import numpy
import pytest
from PIL import Image

import hueloom
from conftest import ASTRONAUT, dicts, tool_records


def test_corpus_palettes_are_the_tools(tool, corpus):
    with open(os.path.join(corpus, "manifest.tsv")) as manifest:
        paths = [line.split("\t")[0] for line in manifest.read().splitlines()[1:]]
    records = tool_records(tool, paths, "--seed", "7", cwd=corpus)
    failed = 0
    for path, record in zip(paths, records):
        if "error" in record:
            failed += 1
            with pytest.raises(hueloom.Error) as raised:
                hueloom.palette(os.path.join(corpus, path), seed=7)
            assert str(raised.value) == record["error"], path
        else:
            assert dicts(hueloom.palette(os.path.join(corpus, path), seed=7)) == record["colors"], path
    assert 0 < failed < len(paths)


@pytest.fixture(scope="module")
def astronaut_colors(tool):
    return tool_records(tool, [ASTRONAUT], "--seed", "3")[0]["colors"]


def test_every_kind_of_source_gives_the_files_palette(astronaut_colors):
    encoded = pathlib.Path(ASTRONAUT).read_bytes()
    pixels = numpy.asarray(Image.open(ASTRONAUT))
    assert pixels.shape == (512, 512, 3)
    # Rows apart in a wider buffer, rows bottom up, columns of a Fortran-ordered copy, RGB inside RGBA.
    wide = numpy.zeros((512, 700, 3), numpy.uint8)
    wide[:, 100:612] = pixels
    flipped = numpy.flipud(pixels.copy())[::-1]
    fortran = numpy.asfortranarray(pixels)
    rgbx = numpy.zeros((512, 512, 4), numpy.uint8)
    rgbx[..., :3] = pixels
    sources = {
        "str": ASTRONAUT, "Path": pathlib.Path(ASTRONAUT), "bytes": encoded, "bytearray": bytearray(encoded),
        "memoryview": memoryview(encoded), "array": pixels, "row stride": wide[:, 100:612],
        "negative row stride": flipped, "Fortran order": fortran, "channel stride": rgbx[..., :3],
        "Pillow": Image.open(ASTRONAUT), "Pillow from bytes": Image.open(io.BytesIO(encoded)),
    }
    for name, source in sources.items():
        assert dicts(hueloom.palette(source, seed=3)) == astronaut_colors, name


def test_gray_and_alpha_pixels_give_the_palettes_of_their_files(tool, tmp_path):
    base = numpy.asarray(Image.open(ASTRONAUT))
    alpha = numpy.zeros((512, 512), numpy.uint8)
    alpha[:, :200] = 255
    alpha[:, 200:300] = 100
    cases = {
        "gray.png": Image.fromarray(base[..., 1]),
        "rgba.png": Image.fromarray(numpy.dstack([base, alpha])),
        "palette.png": Image.fromarray(base).quantize(16),
    }
    for name, image in cases.items():
        path = tmp_path / name
        image.save(path)
        for threshold in (0, 128):
            expected = tool_records(tool, [path], "--seed", "5", "-a", str(threshold))[0]["colors"]
            assert dicts(hueloom.palette(path, seed=5, alpha_threshold=threshold)) == expected, (name, threshold)
            assert dicts(hueloom.palette(Image.open(path), seed=5, alpha_threshold=threshold)) == expected, name
            if image.mode != "P":
                array = numpy.asarray(Image.open(path))
                assert dicts(hueloom.palette(array, seed=5, alpha_threshold=threshold)) == expected, name


def test_colors_carry_the_tools_texts(tool):
    colors = hueloom.palette(ASTRONAUT, 3, seed=2)
    lines = subprocess.run([tool, "-q", "-x", "-r", "-s", "-l", "-n", "--seed", "2", "-c", "3", ASTRONAUT],
                           capture_output=True, text=True, check=True).stdout.splitlines()
    assert [":".join([c.hex, c.rgb_text, c.hsl_text, c.lab_text, c.name]) for c in colors] == lines
    assert [c.dominance for c in colors] == sorted((c.dominance for c in colors), reverse=True)


def test_failures_are_the_tools_errors_in_their_classes(tool, tmp_path):
    truncated = tmp_path / "truncated.png"
    truncated.write_bytes(pathlib.Path(ASTRONAUT).read_bytes()[:5000])
    clear = tmp_path / "clear.png"
    Image.new("RGBA", (8, 8), (10, 20, 30, 0)).save(clear)
    cases = [
        (str(tmp_path / "missing.png"), {}, hueloom.UnreadableInputError, []),
        (str(tmp_path), {}, hueloom.UnreadableInputError, []),
        (str(tmp_path / "notes.txt"), {}, hueloom.DecodeError, []),
        (str(truncated), {}, hueloom.DecodeError, []),
        (ASTRONAUT, {"max_pixels": 250}, hueloom.TooLargeError, None),
        (str(clear), {"alpha_threshold": 1}, hueloom.Error, ["-a", "1"]),
        ("http://127.0.0.1:9/none.png", {}, hueloom.FetchError, []),
    ]
    (tmp_path / "notes.txt").write_text("not an image")
    for source, options, error_class, tool_options in cases:
        with pytest.raises(error_class) as raised:
            hueloom.palette(source, **options)
        if error_class is hueloom.Error:
            assert type(raised.value) is hueloom.Error
        expected = "Image is too large" if tool_options is None else tool_records(tool, [source], *tool_options)[0]["error"]
        assert str(raised.value) == expected, source
    with pytest.raises(hueloom.DecodeError, match="^The image format could not be determined$"):
        hueloom.palette(b"not an image at all")


@pytest.mark.parametrize("call, error, message", [
    (lambda: hueloom.palette(ASTRONAUT, 256), ValueError, "count must be a number from 0 to 255, not 256"),
    (lambda: hueloom.palette(ASTRONAUT, -1), ValueError, "count must be a number from 0 to 255, not -1"),
    (lambda: hueloom.palette(ASTRONAUT, 2**70), ValueError, "count must be a number from 0 to 255"),
    (lambda: hueloom.palette(ASTRONAUT, "5"), TypeError, "count must be an int"),
    (lambda: hueloom.palette(ASTRONAUT, alpha_threshold=300), ValueError, "alpha_threshold must be a number"),
    (lambda: hueloom.palette(ASTRONAUT, seed=-1), ValueError, "seed must be a whole number"),
    (lambda: hueloom.palette(ASTRONAUT, sort="size"), ValueError, "sort must be one of"),
    (lambda: hueloom.palette(numpy.zeros((4, 4), numpy.float32)), TypeError, "pixels must be uint8"),
    (lambda: hueloom.palette(numpy.zeros((4, 4, 2), numpy.uint8)), ValueError, "pixels must be H x W, H x W x 3 or H x W x 4, not 4 x 4 x 2"),
    (lambda: hueloom.palette(42), TypeError, "source must be a path"),
])
def test_bad_arguments_are_refused_before_any_work(call, error, message):
    with pytest.raises(error, match="^" + message):
        call()


def test_zero_colors_and_empty_images():
    assert hueloom.palette(ASTRONAUT, 0, seed=1) == []
    with pytest.raises(hueloom.DecodeError, match="^The image has no pixels to sample$"):
        hueloom.palette(numpy.zeros((0, 5, 3), numpy.uint8))


def test_the_module_prints_the_tools_quiet_lines(tool, tmp_path):
    inputs = [ASTRONAUT, ASTRONAUT]
    shown = subprocess.run([sys.executable, "-m", "hueloom", "--seed", "4", "-c", "3", *inputs], capture_output=True,
                           text=True, check=False)
    expected = subprocess.run([tool, "-q", "--seed", "4", "-c", "3", "-c", "3", *inputs], capture_output=True, text=True,
                              check=True)
    assert (shown.returncode, shown.stdout, shown.stderr) == (0, expected.stdout, "")
    missing = str(tmp_path / "missing.png")
    failed = subprocess.run([sys.executable, "-m", "hueloom", missing, ASTRONAUT], capture_output=True, text=True,
                            check=False)
    tool_failed = subprocess.run([tool, "-q", missing, ASTRONAUT], capture_output=True, text=True, check=False)
    assert (failed.returncode, failed.stdout, failed.stderr) == (1, "", tool_failed.stderr)
