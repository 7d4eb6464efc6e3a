"""python3 -m hueloom [-c COUNT] [--seed N] FILE...: the palette of each
input as `hueloom -q` prints it, one hex code a line; the first input that
fails ends the run with the tool's message and status 1."""
import argparse
import sys

import hueloom


def main(arguments=None):
    parser = argparse.ArgumentParser(prog="python3 -m hueloom",
                                     description="Print the palette of each input as `hueloom -q` does.")
    parser.add_argument("-c", "--count", type=int, default=5, help="number of colors in the palette (default 5)")
    parser.add_argument("--seed", type=int, help="seed the color draws: the same palette on every run")
    parser.add_argument("inputs", nargs="+", metavar="FILE", help="a file path or an http(s) URL")
    options = parser.parse_args(arguments)
    for source in options.inputs:
        try:
            colors = hueloom.palette(source, options.count, seed=options.seed)
        except hueloom.Error as error:
            sys.stdout.flush()
            print(f"Problem creating palette: {error}", file=sys.stderr)
            return 1
        except ValueError as error:
            parser.error(str(error))
        sys.stdout.write("".join(color.hex + "\n" for color in colors))
    return 0


if __name__ == "__main__":
    sys.exit(main())
