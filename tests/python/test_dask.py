"""A Dask bag over 100 images, in this process: the module's palettes are
the tool's."""
import pytest

import numpy
from PIL import Image

import hueloom
from conftest import dicts, tool_records

dask_bag = pytest.importorskip("dask.bag")


def test_bag_of_palettes_matches_the_tools(tool, tmp_path):
    random = numpy.random.default_rng(100)
    paths = []
    for i in range(100):
        # Small images of a few color blocks, each its own.
        blocks = random.integers(0, 256, (4, 4, 3), dtype=numpy.uint8)
        path = tmp_path / f"image{i:03}.png"
        Image.fromarray(numpy.kron(blocks, numpy.ones((8, 10, 1), numpy.uint8))).save(path)
        paths.append(str(path))
    records = tool_records(tool, paths, "--seed", "11")
    palettes = dask_bag.from_sequence(paths, npartitions=8).map(hueloom.palette, seed=11).compute(scheduler="threads")
    assert [dicts(colors) for colors in palettes] == [record["colors"] for record in records]
