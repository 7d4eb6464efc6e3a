"""What the benchmark commands share: the peers installed from Debian, the
photographs fetched from Debian packages with their JPEG/PNG variants in
bench/.cache/, the release build and a wall-clock timer."""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CACHE = ROOT / "bench" / ".cache"
BUILD = ROOT / "build" / "release"
TOOL = BUILD / "src" / "hueloom"
# ImageMagick makes the variants, jpegtran the baseline JPEG.
PHOTO_TOOLS = ["imagemagick", "libjpeg-turbo-progs"]
PHOTOS = [
    # (package, path inside the package, sha256, name in the cache)
    ("python3-skimage", "usr/lib/python3/dist-packages/skimage/data/astronaut.png",
     "88431cd9653ccd539741b555fb0a46b61558b301d4110412b5bc28b5e3ea6cb5", "astronaut-512.png"),
    ("mate-backgrounds", "usr/share/backgrounds/mate/nature/Storm.jpg",
     "77ca53077831d3237f73393a91fc879158abc046d852941c26e90de336356957", "storm-2.5mp.jpg"),
    ("lomiri-wallpapers-16.04", "usr/share/backgrounds/sunset_by_Aitzol_Berasategi.jpg",
     "474dab6a4b9f94dc76c29dfe30e9f5db4af0fd2e33fe5d695f8152b371efca18", "sunset-12mp-progressive.jpg"),
]


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def sudo():
    return [] if os.geteuid() == 0 else ["sudo"]


def install_peers(packages):
    """Installs those of `packages` that are not installed yet."""
    missing = [p for p in packages
               if subprocess.run(["dpkg-query", "-W", "-f=${Status}", p], capture_output=True,
                                 text=True).stdout.find("install ok installed") < 0]
    if missing:
        print("Installing peers:", " ".join(missing), flush=True)
        run(sudo() + ["apt-get", "update", "-q"], stdout=subprocess.DEVNULL)
        run(sudo() + ["apt-get", "install", "-y", "-q", "--no-install-recommends"] + missing,
            env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"), stdout=subprocess.DEVNULL)


def sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def fetch_photos():
    """Fetches the photographs, derives their variants and returns the names
    of all six in the cache."""
    CACHE.mkdir(parents=True, exist_ok=True)
    for package, inner, digest, name in PHOTOS:
        target = CACHE / name
        if target.exists() and sha256(target) == digest:
            continue
        with tempfile.TemporaryDirectory() as tmp:
            run(["apt-get", "download", package], cwd=tmp, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deb = next(Path(tmp).glob(f"{package}_*.deb"))
            run(["dpkg-deb", "-x", str(deb), str(Path(tmp) / "x")])
            shutil.copy(Path(tmp) / "x" / inner, target)
        if sha256(target) != digest:
            sys.exit(f"{name}: checksum mismatch, the package changed")
    variants = {
        "astronaut-512.jpg": ["convert", str(CACHE / "astronaut-512.png"), "-strip", "-quality", "92"],
        "storm-2.5mp.png": ["convert", str(CACHE / "storm-2.5mp.jpg"), "-strip"],
    }
    for name, cmd in variants.items():
        if not (CACHE / name).exists():
            run(cmd + [str(CACHE / name)])
    baseline = CACHE / "sunset-12mp-baseline.jpg"
    if not baseline.exists():
        with open(baseline, "wb") as out:
            run(["jpegtran", "-copy", "none", "-optimize", str(CACHE / "sunset-12mp-progressive.jpg")], stdout=out)
    return ["astronaut-512.png", "astronaut-512.jpg", "storm-2.5mp.jpg", "storm-2.5mp.png",
            "sunset-12mp-baseline.jpg", "sunset-12mp-progressive.jpg"]


def build(*targets):
    """Builds the release variant: every target, or only `targets`."""
    extra = ["--", *targets] if targets else []
    # The demo's build turns the benchmarks off in the same build folder.
    run(["bash", str(ROOT / "scripts" / "build.sh"), "release", "-DCMAKE_BUILD_TYPE=Release", "-DHUELOOM_BUILD_BENCH=ON",
         *extra],
        stdout=subprocess.DEVNULL)


def timed(cmd, **kw):
    """Runs `cmd` with its output discarded; returns the wall time in ms."""
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, **kw)
    return (time.perf_counter() - start) * 1000.0
