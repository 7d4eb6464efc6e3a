"""The module as users install it: a wheel from `pip wheel
--no-build-isolation`, and the checkout with `pip install
--no-build-isolation`, each into a virtual environment beside Debian's
packages, where the README's Python example gives the tool's palette."""
import json
import os
import re
import subprocess
import sys

from conftest import SOURCE


def readme_python_example():
    with open(os.path.join(SOURCE, "README.md")) as readme:
        text = readme.read()
    section = text[text.index("### Python"):]
    return re.search(r"```python\n(.*?)```", section, re.DOTALL).group(1)


def venv(path):
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(path)], check=True)
    return str(path / "bin" / "python")


def test_wheel_and_checkout_install_and_give_the_tools_palette(tool, tmp_path):
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["HUELOOM_BUILD_DIR"] = str(tmp_path / "cmake")
    pip = ["-m", "pip", "--disable-pip-version-check", "--no-input", "-q"]
    tool_json = subprocess.run([tool, "-f", "json", "--seed", "1", "examples/astronaut.png"], cwd=SOURCE,
                               capture_output=True, text=True, check=True).stdout
    expected = "".join(f"{c['hex']} {c['dominance']} {c['name']}\n" for c in json.loads(tool_json)[0]["colors"])

    wheels = tmp_path / "dist"
    subprocess.run([sys.executable, *pip, "wheel", "--no-build-isolation", "--no-deps", "-w", str(wheels), SOURCE],
                   env=env, cwd=tmp_path, check=True)
    [wheel] = os.listdir(wheels)
    assert re.fullmatch(r"hueloom-\d+\.\d+\.\d+-cp3\d+-cp3\d+-linux_\w+\.whl", wheel)
    from_wheel = venv(tmp_path / "wheel-env")
    subprocess.run([from_wheel, *pip, "install", "--no-deps", "--no-index", str(wheels / wheel)], env=env,
                   check=True)
    from_checkout = venv(tmp_path / "checkout-env")
    subprocess.run([from_checkout, *pip, "install", "--no-build-isolation", "--no-deps", SOURCE], env=env,
                   cwd=tmp_path, check=True)

    for python in (from_wheel, from_checkout):
        where = subprocess.run([python, "-c", "import hueloom; print(hueloom.__file__)"], env=env, cwd=tmp_path,
                               capture_output=True, text=True, check=True).stdout
        assert where.startswith(str(tmp_path)), where
        shown = subprocess.run([python, "-c", readme_python_example()], env=env, cwd=SOURCE, capture_output=True,
                               text=True, check=True)
        assert shown.stdout == expected
        # The decoder program came with the module: an SVG, decoded in its
        # child process, gives the tool's palette too.
        svg = "tests/data/svg/halves.svg"
        svg_json = subprocess.run([tool, "-f", "json", "--seed", "1", svg], cwd=SOURCE, capture_output=True,
                                  text=True, check=True).stdout
        svg_hex = subprocess.run([python, "-c", f"import hueloom; print([c.hex for c in hueloom.palette({svg!r}, seed=1)])"],
                                 env=env, cwd=SOURCE, capture_output=True, text=True, check=True).stdout
        assert svg_hex == str([c["hex"] for c in json.loads(svg_json)[0]["colors"]]) + "\n"
