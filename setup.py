"""Builds the C++ half of the Python module with CMake (the project's own
build, HUELOOM_BUILD_PYTHON=ON, the static library linked in), for
`pip install --no-build-isolation .` and `pip wheel --no-build-isolation .`.
The settings are in pyproject.toml."""
import os
import re
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def version():
    """The version of project() in CMakeLists.txt, the package's version too."""
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(hueloom VERSION (\S+)", f.read()).group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    """Configures a release build of the module alone and copies it, with
    the decoder program, into the package. HUELOOM_BUILD_DIR names the CMake build folder (default:
    in setuptools' build folder), HUELOOM_BUILD_JOBS its jobs (default:
    the processors this process may use)."""

    def build_extension(self, ext):
        build = os.path.abspath(os.environ.get("HUELOOM_BUILD_DIR") or os.path.join(self.build_temp, "cmake"))
        configure = ["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DHUELOOM_BUILD_PYTHON=ON",
                     "-DHUELOOM_BUILD_TESTS=OFF", "-DHUELOOM_BUILD_BENCH=OFF", f"-DHUELOOM_PYTHON={sys.executable}"]
        subprocess.run(configure, check=True, stdout=subprocess.DEVNULL)
        jobs = os.environ.get("HUELOOM_BUILD_JOBS", str(len(os.sched_getaffinity(0))))
        subprocess.run(["cmake", "--build", build, "--target", "_hueloom", "-j", jobs], check=True)
        built = os.path.join(build, "python", "hueloom", os.path.basename(self.get_ext_filename(ext.name)))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        self.copy_file(built, target)
        # The decoder program, which the module starts for HEIF, AVIF, JPEG XL
        # and SVG inputs, goes beside it, where the module looks first.
        self.copy_file(os.path.join(os.path.dirname(built), "hueloom-decoder"), os.path.dirname(target))


setup(version=version(), ext_modules=[CMakeExtension("hueloom._hueloom")], cmdclass={"build_ext": CMakeBuild})
