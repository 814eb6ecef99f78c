#!/usr/bin/env python3
"""What the tests, the benchmark and CI know of calculadora's dialogue,
written once for them all: the prompts, the prompt of the pause that
ends it, the example session (the eight numbers a user types and the four
results they give).

Run as a script, it prints the example's numbers, one a line (the standard
input that gives the four results), or the four results, one a line: for
shell scripts such as .ci/debian-release.

Usage: dialogue_facts.py numbers|results
"""

import sys

# The two prompts of every calculation, and the start all of the program's
# other lines share (the result lines, after each prompt's line break).
PROMPTS = ("Ingresa el numero 1: ", "Ingresa el numero 2: ")
PROMPT_START = PROMPTS[0][:-len("1: ")]
PAUSE_PROMPT = "Presione una tecla para continuar . . . "

EXAMPLE_NUMBERS = ("5", "3", "7", "2", "9", "4", "2.5", "4")
# Each result follows the second number of its calculation.
EXAMPLE_RESULTS = (
    "Resultado Suma: 8",
    "Resultado Resta: 5",
    "Resultado Divicion: 2.25",
    "Resultado Multiplicacion: 10",
)
# The example's numbers as a file or a pipe gives them, one a line.
EXAMPLE_INPUT = "".join(number + "\n" for number in EXAMPLE_NUMBERS).encode()


if __name__ == "__main__":
    lines = {"numbers": EXAMPLE_NUMBERS, "results": EXAMPLE_RESULTS}
    if len(sys.argv) != 2 or sys.argv[1] not in lines:
        sys.exit(__doc__)
    print(*lines[sys.argv[1]], sep="\n")
