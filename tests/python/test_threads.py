"""hueloom.palette() releases the GIL: threads run palettes at the same
time, and each gets the palette it would get alone."""
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy

import hueloom
from conftest import ASTRONAUT, dicts


def test_threads_get_the_palettes_they_get_alone():
    seeds = list(range(12))
    alone = [dicts(hueloom.palette(ASTRONAUT, 4, seed=seed)) for seed in seeds]
    with ThreadPoolExecutor(max_workers=6) as pool:
        together = list(pool.map(lambda seed: dicts(hueloom.palette(ASTRONAUT, 4, seed=seed)), seeds))
    assert together == alone


def test_python_code_runs_while_a_palette_is_worked_out():
    # A large image keeps the call busy for a while; Python code of another
    # thread runs in the middle of it only if the call let go of the GIL.
    pixels = numpy.random.default_rng(1).integers(0, 256, (3000, 3000, 3), dtype=numpy.uint8)
    span = {}

    def work():
        span["start"] = time.monotonic()
        hueloom.palette(pixels, 16, seed=1)
        span["end"] = time.monotonic()

    worker = threading.Thread(target=work)
    ticks = []
    worker.start()
    while worker.is_alive():
        ticks.append(time.monotonic())
        time.sleep(0.001)
    worker.join()
    start, end = span["start"], span["end"]
    middle = [t for t in ticks if start + (end - start) / 4 < t < end - (end - start) / 4]
    assert len(middle) >= 3, (end - start, len(ticks))
