#!/usr/bin/env python3
"""The program built another way writes the same bytes as the one that g++
and libstdc++ build for this machine, the reference, on a few thousand
generated inputs: built with another C++ standard library (LLVM's libc++),
or for another processor and run by its emulator (a cross build for ARM
under qemu). A platform that spells a NaN otherwise (--nan, as in
tests/lib/transcript.py: "nan" on ARM where x86 writes "-nan") differs in that
text alone.

Each input is eight numbers or what stands in their place: whole numbers,
real numbers with signs, points and exponents with and without digits,
values at and beyond the limits of int32 and binary32, hexadecimal floats,
"inf" and "nan", letters and punctuation in every place, blanks, tabs,
CR LF, and input that ends in the middle of a number. First come the
edges' inputs, in which each edge value is read once in each place where
a number of its kind is read; then those of one seeded generator: SEED and
COUNT below say which, so that a failure repeats. An emulated program,
each of whose runs starts the emulator (some 50 ms of the processor's
time), is given fewer generated inputs (--count); the edges' inputs are
the same. Both programs read from a pipe that ends, so the pause returns
at once.

The reference is built from this source tree with g++ into BUILD_DIR
(--build-reference CMAKE SOURCE_DIR BUILD_DIR), or given (--reference).
A difference in standard output, standard error or exit status fails the
test, showing the input and the first line that differs.

Usage: differential.py (--reference PROGRAM |
           --build-reference CMAKE SOURCE_DIR BUILD_DIR) [--nan=SPELLING]
           [--count=N] -- COMMAND...
"""

import argparse
import concurrent.futures
import pathlib
import random
import shutil
import subprocess
import sys

import prerequisite
import transcript

SEED = 15
# How many generated inputs, but where --count says otherwise.
COUNT = 3000

# How many differing inputs a failure lists.
SHOWN = 10

WHOLE_EDGES = [
    "0", "-0", "+0", "2147483647", "-2147483647", "2147483648", "-2147483648",
    "-2147483649", "4294967295", "4294967296", "9223372036854775808",
    "99999999999999999999999", "-99999999999999999999999",
]

# Around the largest float (3.40282347e38; halfway to the next power of two
# at 3.40282356779733661637e38), the smallest normal (1.17549435e-38), the
# largest and smallest subnormals and half the smallest (7.00649232e-46),
# and beyond every limit of binary32 and binary64.
REAL_EDGES = [
    "3.4028234663852886e38", "3.40282347e38", "3.4028235e38", "3.4028236e38",
    "3.40282356779733661637e38", "3.4028235677973366e38", "3.4028235677973365e38",
    "3.4028235677973367e38", "340282356779733661637539395458142568447",
    "340282356779733661637539395458142568448", "1e38", "1e39", "1.7976931348623157e308",
    "1e309", "1e4000", "1e2147483647", "1e2147483648", "1e99999999999999999999",
    "1.17549435e-38", "1.1754942e-38", "1.17549421e-38", "1.1754943508222875e-38",
    "1.1754942106924411e-38", "1e-38", "1e-39", "1.4e-45", "1.401298464324817e-45",
    "1e-45", "7.006492321624085e-46", "7.0064923216240854e-46",
    "7.0064923216240862e-46", "7.1e-46", "7e-46", "1e-46", "2.2250738585072014e-308",
    "4.9e-324", "1e-400", "1e-2147483648", "1e-99999999999999999999", "0e99999999999",
    "0.000000000000000000000000000000000000000000000701",
    "16777216", "16777217", "0.1", "1.5", "2.5", "0.3333333333", "100000000",
]

NOT_DECIMAL = [
    "0x1p3", "0X1.8P1", "0x10", "0x", "0xg", "-0x1p-2", "0x1p", "1p3", "inf", "-inf",
    "+inf", "INF", "Inf", "infinity", "-Infinity", "nan", "-nan", "NaN", "NAN",
    "nan(123)", "nanq", "i", "n", "x", "p", "in", "na", "e", "E", "e5", "-e5", ".e5",
]

STRAYS = "abcdefxXpPiInNeE+-.,;:/_#$%&*()[]{}'\"`~?!<>=|\\^@0123456789 \t"

SEPARATORS = [" ", " ", " ", "\n", "\n", "\r\n", "\t", "  ", " \n ", "\n\n", "\v", "\f", "\r"]


def digits(rng: random.Random, most: int) -> str:
    count = rng.choice([1, 1, 2, 3, rng.randint(1, most)])
    text = "".join(rng.choice("0123456789") for _ in range(count))
    if rng.random() < 0.1:
        text = "0" * rng.randint(1, 5) + text
    return text


def sign(rng: random.Random) -> str:
    return rng.choice(["", "", "", "-", "+"])


def whole(rng: random.Random) -> str:
    if rng.random() < 0.25:
        return rng.choice(WHOLE_EDGES)
    return sign(rng) + digits(rng, 12)


def real(rng: random.Random) -> str:
    roll = rng.random()
    if roll < 0.2:
        return sign(rng) + rng.choice(REAL_EDGES).lstrip("+-")
    if roll < 0.3:
        return rng.choice(NOT_DECIMAL)
    mantissa = rng.choice([
        lambda: digits(rng, 10),
        lambda: digits(rng, 10) + ".",
        lambda: "." + digits(rng, 10),
        lambda: digits(rng, 10) + "." + digits(rng, 10),
        lambda: digits(rng, 40) + "." + digits(rng, 40),
        lambda: ".",
        lambda: "",
    ])()
    exponent = rng.choice([
        lambda: "",
        lambda: "",
        lambda: rng.choice("eE"),
        lambda: rng.choice("eE") + rng.choice("+-"),
        lambda: rng.choice("eE") + sign(rng) + digits(rng, 2),
        lambda: rng.choice("eE") + sign(rng) + rng.choice(["37", "38", "39", "44", "45", "46"]),
        lambda: rng.choice("eE") + sign(rng) + digits(rng, 12),
        lambda: rng.choice("eE") + rng.choice("+-") + rng.choice("+-eE.") + digits(rng, 2),
    ])()
    return sign(rng) + mantissa + exponent


def spoil(rng: random.Random, token: str) -> str:
    """A stray character put in at any place of the token: in front of it,
    inside it or after it."""
    place = rng.randint(0, len(token))
    return token[:place] + rng.choice(STRAYS) + token[place:]


def edges_inputs() -> list[bytes]:
    """Each whole edge in each of the four places a whole number is read,
    and each real edge and each text that is not a decimal number in each
    of the four places a real number is read."""
    reals = REAL_EDGES + NOT_DECIMAL
    inputs = []
    for first in range(len(reals)):
        wholes = [WHOLE_EDGES[(first + place) % len(WHOLE_EDGES)] for place in range(4)]
        tokens = wholes + [reals[(first + place) % len(reals)] for place in range(4)]
        inputs.append("".join(token + "\n" for token in tokens).encode())
    return inputs


def generated_input(rng: random.Random) -> bytes:
    tokens = [whole(rng) for _ in range(4)] + [real(rng) for _ in range(4)]
    # Mostly whole numbers where whole numbers are read, so that the reads
    # of real numbers are reached; now and then a real number there.
    for index in range(4):
        if rng.random() < 0.05:
            tokens[index] = real(rng)
    for index in range(8):
        if rng.random() < 0.12:
            tokens[index] = spoil(rng, tokens[index])
    text = rng.choice(["", "", "", " ", "\n", "\t \n"])
    for token in tokens:
        text += token + rng.choice(SEPARATORS)
    roll = rng.random()
    if roll < 0.15:
        # Ends in the middle of a number, or just after one.
        text = text[: rng.randint(0, len(text))]
    elif roll < 0.25:
        text = text.rstrip()
    return text.encode()


def build_reference(cmake: str, source: pathlib.Path, build: pathlib.Path) -> pathlib.Path:
    """The program as the release build makes it with g++ and libstdc++."""
    compiler = shutil.which("g++")
    if compiler is None:
        prerequisite.missing("g++ not found (Debian package g++)")
    generator = ["-G", "Ninja"] if shutil.which("ninja") else []
    steps = [
        [cmake, "-S", str(source), "-B", str(build), *generator, "-DCMAKE_BUILD_TYPE=Release",
         "-DBUILD_TESTING=OFF", f"-DCMAKE_CXX_COMPILER={compiler}", "-DCMAKE_CXX_FLAGS=",
         "-DCMAKE_EXE_LINKER_FLAGS="],
        [cmake, "--build", str(build), "--target", "calculadora"],
    ]
    for step in steps:
        result = subprocess.run(step, capture_output=True, check=False, timeout=600)
        if result.returncode != 0:
            sys.exit(f"building the reference failed: {' '.join(step)}\n"
                     + result.stdout.decode(errors="replace")
                     + result.stderr.decode(errors="replace"))
    cache = (build / "CMakeCache.txt").read_text()
    if "CALCULADORA_LIBCXX:INTERNAL=1" in cache:
        sys.exit(f"the reference in {build} was built with libc++, not libstdc++")
    return build / "calculadora"


def run(command: list[str], data: bytes) -> tuple[bytes, bytes, int]:
    result = subprocess.run(command, input=data, capture_output=True, timeout=60, check=False)
    return result.stdout, result.stderr, result.returncode


def first_difference(reference: tuple, candidate: tuple) -> str:
    for what, (expected, actual) in (("exit status", (reference[2], candidate[2])),
                                     ("standard error", (reference[1], candidate[1]))):
        if expected != actual:
            return f"{what}: reference {expected!r}, candidate {actual!r}"
    expected_lines = reference[0].splitlines(keepends=True)
    actual_lines = candidate[0].splitlines(keepends=True)
    for number in range(max(len(expected_lines), len(actual_lines))):
        expected = expected_lines[number] if number < len(expected_lines) else b"(nothing)"
        actual = actual_lines[number] if number < len(actual_lines) else b"(nothing)"
        if expected != actual:
            return f"line {number + 1}: reference {expected!r}, candidate {actual!r}"
    return "no difference"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    given = parser.add_mutually_exclusive_group(required=True)
    given.add_argument("--reference", help="the program built with libstdc++")
    given.add_argument("--build-reference", nargs=3, metavar=("CMAKE", "SOURCE_DIR", "BUILD_DIR"))
    parser.add_argument("--nan", default=transcript.X86_NAN, help="how the candidate writes a NaN")
    parser.add_argument("--count", type=int, default=COUNT, help="how many generated inputs")
    parser.add_argument("command", nargs="+", help="how to run the program under test")
    args = parser.parse_args()

    if args.reference:
        reference = [args.reference]
    else:
        cmake, source, build = args.build_reference
        reference = [str(build_reference(cmake, pathlib.Path(source), pathlib.Path(build)))]

    rng = random.Random(SEED)
    inputs = edges_inputs() + [generated_input(rng) for _ in range(args.count)]

    def compare(data: bytes):
        output, error, status = run(reference, data)
        expected = (transcript.platform_output(output, args.nan), error, status)
        return data, expected, run(args.command, data)

    differing = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for index, (data, expected, actual) in enumerate(pool.map(compare, inputs)):
            if expected != actual:
                differing.append((index, data, first_difference(expected, actual)))

    for index, data, difference in differing[:SHOWN]:
        print(f"input {index} (seed {SEED}): {data!r}\n    {difference}")
    if differing:
        print(f"{len(differing)} of {len(inputs)} inputs give other bytes than the reference")
        return 1
    print(f"the same bytes on all {len(inputs)} inputs (seed {SEED})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
