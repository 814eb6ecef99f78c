#!/usr/bin/env python3
"""Fuzzes the dialogue in-process, built with libc++ and our reading of
floats (src/libcxx_number_reading.cpp), under AddressSanitizer and
UndefinedBehaviorSanitizer, and checks that on every input the fuzzer
keeps the fuzz target writes what the libc++ program writes, which reads
as libstdc++ reads it.

The fuzz target (fuzz/ beside this script, cmake/modules/fuzz_target.cmake)
is built below BUILD_DIR with AFL++'s compiler, whose driver (unlike
clang's libFuzzer, which Debian builds against libstdc++) links with libc++
alone, and run by afl-fuzz in persistent mode for SECONDS, from the
transcript inputs and with the words of fuzz/reading.dict.

Each input checked is run through the target on its own (which writes
the dialogue's output to the file that FUZZ_TARGET_OUTPUT names), the
libc++ program (COMMAND) and the program built with g++ and libstdc++
(below BUILD_DIR, as differential.py builds it). The target must end, with
status 0 and no sanitizer's report, having written the libc++ program's
standard output; the two programs must write the same standard output and
standard error and end with the same status (but for the platform's
spelling of NaN). The empty input only goes through the programs: the
target's driver skips an empty input.

First the transcript inputs and the corpus kept in fuzz/corpus/ are
checked, before any fuzzing: a target built without our reading fails
there (a hexadecimal float, "inf" typed for a real, which libc++'s own
reading answers otherwise), and so does one handed less than each input.
Then every input the fuzzer kept (its queue and its crashes) is checked,
and a crash or a hang that the fuzzer finds fails the test.

A short run starts from the transcript inputs alone: seeded with the
corpus too, whose inputs already reach nearly everything, a minute keeps a
few inputs where from the transcripts it keeps dozens, and misses a point
taken after an exponent, which it finds from the transcripts alone.
An input that fails is copied into BUILD_DIR/findings/, to be made a
transcript case. The run's speed and coverage are printed.

With --update-corpus, the run starts from the corpus as well, and the
inputs kept are minimised with afl-cmin, together with the corpus, into
fuzz/corpus/ (each file named by its content's hash),
for a long run after a change to the reading (docs/testing.md).

Usage: fuzz_dialogue.py --cmake CMAKE --source SOURCE_DIR --build BUILD_DIR
           [--seconds N] [--warnings FLAGS] [--update-corpus] [--nan=SPELLING]
           -- COMMAND...
"""

import argparse
import concurrent.futures
import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading

import differential
import failure_report
import prerequisite
import transcript

TOOLS = ("afl-clang-fast++", "afl-fuzz", "afl-cmin")

# A run of the target that takes longer than this, in milliseconds, is a
# hang: far above the few microseconds of one dialogue.
HANG_MS = 2000

# The same for the target run on its own, its process started anew under
# the sanitizers.
HANG_ALONE_S = HANG_MS / 1000 + 5

# The fuzz target's sanitizers: a report ends it with SIGABRT, which
# afl-fuzz takes for a crash; afl-fuzz wants no symbolizing while it runs.
SANITIZER_FLAGS = "-fsanitize=address,undefined -fno-sanitize-recover=all"
SANITIZERS_WHILE_FUZZING = {
    "ASAN_OPTIONS": "abort_on_error=1:symbolize=0:detect_leaks=0",
    "UBSAN_OPTIONS": "abort_on_error=1:halt_on_error=1:symbolize=0:print_stacktrace=1",
}

# The coverage that guides the fuzzer: each edge together with the seven
# branches before it (n-gram coverage). Whether an input reads as it should
# turns on the order of its characters (a point after an exponent, a sign
# after a digit) more than on which branches it takes, and with plain edges
# an input that takes the reading's branches in a new order is not kept.
INSTRUMENTATION = {"AFL_LLVM_INSTRUMENT": "CLASSIC,NGRAM-8"}

# What fuzzer_stats says of the run, as printed at its end.
REPORTED_STATS = ("execs_done", "execs_per_sec", "edges_found", "total_edges", "corpus_count",
                  "saved_crashes", "saved_hangs", "stability")


def build_target(cmake: str, source: pathlib.Path, build: pathlib.Path,
                 warnings: str) -> pathlib.Path:
    steps = [
        [cmake, "-S", str(source), "-B", str(build), "-G", "Ninja",
         "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DBUILD_TESTING=OFF",
         f"-DCMAKE_CXX_COMPILER={shutil.which('afl-clang-fast++')}",
         f"-DCMAKE_CXX_FLAGS=-stdlib=libc++ {SANITIZER_FLAGS}",
         "-DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++", "-DCALCULADORA_STATIC=OFF",
         f"-DCALCULADORA_WARNINGS={warnings}", "-DCALCULADORA_FUZZ_TARGET=ON"],
        [cmake, "--build", str(build), "--target", "calculadora_fuzz"],
    ]
    for step in steps:
        result = subprocess.run(step, capture_output=True, env={**os.environ, **INSTRUMENTATION},
                                check=False, timeout=600)
        if result.returncode != 0:
            sys.exit(f"building the fuzz target failed: {' '.join(step)}\n"
                     + result.stdout.decode(errors="replace")
                     + result.stderr.decode(errors="replace"))
    return build / "calculadora_fuzz"


def fuzzing_environment() -> dict:
    return {
        **os.environ,
        **SANITIZERS_WHILE_FUZZING,
        "AFL_NO_UI": "1",
        # No complaint about the processor's frequency scaling or where the
        # kernel sends core dumps, which are the machine's.
        "AFL_SKIP_CPUFREQ": "1",
        "AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES": "1",
        # The first crash is enough to fail.
        "AFL_BENCH_UNTIL_CRASH": "1",
    }


def seeds(source: pathlib.Path, corpus: list[pathlib.Path], folder: pathlib.Path) -> None:
    """The transcript inputs kept as files (those made by a script are too
    large to fuzz) and the given inputs of the corpus, into folder."""
    folder.mkdir()
    for case in sorted((source / "tests" / "transcripts").glob("*.in")):
        shutil.copy(case, folder / case.name)
    for kept in corpus:
        shutil.copy(kept, folder / f"corpus-{kept.name}")


def fuzz(target: pathlib.Path, seed_folder: pathlib.Path, dictionary: pathlib.Path,
         findings: pathlib.Path, seconds: int, log: pathlib.Path) -> pathlib.Path:
    command = ["afl-fuzz", "-i", str(seed_folder), "-o", str(findings), "-x", str(dictionary),
               "-t", str(HANG_MS), "-V", str(seconds), "--", str(target)]
    # afl-fuzz takes a core of its own, which makes it five times as fast
    # as when it shares one, unless every core has its own afl-fuzz already;
    # it picks one among all the machine's, so where this test may run on
    # some only (taskset), it takes none.
    unbound = {**fuzzing_environment(), "AFL_NO_AFFINITY": "1"}
    pinned = len(os.sched_getaffinity(0)) < (os.cpu_count() or 1)
    for environment in ([unbound] if pinned else [fuzzing_environment(), unbound]):
        shutil.rmtree(findings, ignore_errors=True)
        with log.open("wb") as output:
            result = subprocess.run(command, stdout=output, stderr=subprocess.STDOUT,
                                    env=environment, timeout=seconds + 300, check=False)
        if "No more free CPU cores" not in log.read_text(errors="replace"):
            break
    instance = findings / "default"
    if result.returncode != 0 or not (instance / "fuzzer_stats").exists():
        tail = log.read_text(errors="replace").splitlines()[-30:]
        sys.exit(f"afl-fuzz failed (exit status {result.returncode}):\n" + "\n".join(tail))
    return instance


def stats(instance: pathlib.Path) -> dict:
    values = {}
    for line in (instance / "fuzzer_stats").read_text().splitlines():
        name, _, value = line.partition(":")
        values[name.strip()] = value.strip()
    return values


def kept_inputs(instance: pathlib.Path, folder: str) -> list[pathlib.Path]:
    return sorted(path for path in (instance / folder).glob("id:*") if path.is_file())


def run_target(target: pathlib.Path, case: pathlib.Path, output: pathlib.Path):
    """The target run alone on case, a sanitizer's report symbolized: what
    the dialogue wrote (left in output), the target's standard error and
    exit status; None if it hangs."""
    environment = {**os.environ, "ASAN_OPTIONS": "detect_leaks=0",
                   "UBSAN_OPTIONS": "halt_on_error=1:print_stacktrace=1",
                   "FUZZ_TARGET_OUTPUT": str(output)}
    output.unlink(missing_ok=True)
    try:
        result = subprocess.run([str(target), str(case)], capture_output=True, env=environment,
                                timeout=HANG_ALONE_S, check=False)
    except subprocess.TimeoutExpired:
        return None
    written = output.read_bytes() if output.exists() else b""
    return written, result.stderr, result.returncode


def check(cases: list[pathlib.Path], target: pathlib.Path, reference: pathlib.Path,
          command: list[str], nan: str, work: pathlib.Path) -> list[tuple[pathlib.Path, str]]:
    """Each case (one of each content) run through the target, the libc++
    program and the libstdc++ one: the cases that fail, each with what is
    wrong."""
    cases = list({case.read_bytes(): case for case in cases}.values())
    outputs = work / "outputs"
    outputs.mkdir(exist_ok=True)
    # After one hang the target runs no more: a target that hangs on every
    # input would take the whole wait on each.
    hung = threading.Event()

    def one(number: int, case: pathlib.Path) -> list[tuple[pathlib.Path, str]]:
        data = case.read_bytes()
        output, error, status = differential.run([str(reference)], data)
        expected = (transcript.platform_output(output, nan), error, status)
        program = differential.run(command, data)
        found = []
        if program != expected:
            found.append(f"libc++ and libstdc++ differ on {data!r}\n    "
                         + differential.first_difference(expected, program))
        # None after a hang; and the driver runs the target on no empty
        # input.
        if hung.is_set() or not data:
            return [(case, failure) for failure in found]
        ran = run_target(target, case, outputs / str(number))
        if ran is None:
            hung.set()
            found.append(f"the fuzz target hangs on {data!r} (over {HANG_ALONE_S} s)")
        elif ran[2] != 0:
            found.append(f"the fuzz target fails on {data!r} (exit status {ran[2]})\n"
                         + ran[1].decode(errors="replace"))
        elif ran[0] != program[0]:
            found.append(f"the fuzz target (candidate) writes otherwise than the libc++ program"
                         f" (reference) on {data!r}\n    "
                         + differential.first_difference((program[0], b"", 0), (ran[0], b"", 0)))
        return [(case, failure) for failure in found]

    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        return [failure for failures in pool.map(one, range(len(cases)), cases)
                for failure in failures]


def save_findings(failing: list[pathlib.Path], saved: pathlib.Path) -> str:
    """The failing inputs copied into saved; what to do with them."""
    shutil.rmtree(saved, ignore_errors=True)
    saved.mkdir()
    contents = dict.fromkeys(case.read_bytes() for case in failing)
    for number, data in enumerate(contents):
        (saved / f"finding-{number}.in").write_bytes(data)
    return f"the inputs are in {saved}: make each a transcript case"


def minimise_into_corpus(target: pathlib.Path, instance: pathlib.Path, corpus: pathlib.Path,
                         transcripts: pathlib.Path, work: pathlib.Path) -> None:
    """The smallest set of the queue and the corpus that reaches the same
    coverage, without the transcript inputs (which seed every run anyway),
    as the corpus."""
    candidates = work / "candidates"
    candidates.mkdir()
    for path in [*kept_inputs(instance, "queue"), *corpus.glob("*")]:
        data = path.read_bytes()
        (candidates / hashlib.sha256(data).hexdigest()[:16]).write_bytes(data)
    minimised = work / "minimised"
    result = subprocess.run(["afl-cmin", "-i", str(candidates), "-o", str(minimised), "-t",
                             str(HANG_MS), "--", str(target)], capture_output=True,
                            env=fuzzing_environment(), timeout=1800, check=False)
    if result.returncode != 0:
        sys.exit("afl-cmin failed:\n" + result.stdout.decode(errors="replace")
                 + result.stderr.decode(errors="replace"))
    seeded = {case.read_bytes() for case in transcripts.glob("*.in")}
    corpus.mkdir(exist_ok=True)
    for old in corpus.iterdir():
        old.unlink()
    for path in sorted(minimised.iterdir()):
        if path.read_bytes() not in seeded:
            shutil.copy(path, corpus / path.name)
    print(f"{corpus}: {len(list(corpus.iterdir()))} inputs")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--source", required=True, type=pathlib.Path)
    parser.add_argument("--build", required=True, type=pathlib.Path)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--warnings", default="", help="CALCULADORA_WARNINGS for the target")
    parser.add_argument("--update-corpus", action="store_true")
    parser.add_argument("--nan", default=transcript.X86_NAN, help="how COMMAND writes a NaN")
    parser.add_argument("command", nargs="+", help="how to run the libc++ program")
    args = parser.parse_args()

    for tool in TOOLS:
        if shutil.which(tool) is None:
            prerequisite.missing(f"{tool} not found (Debian package afl++)")
    fuzz_folder = pathlib.Path(__file__).parent / "fuzz"
    corpus = fuzz_folder / "corpus"
    args.build.mkdir(parents=True, exist_ok=True)
    reference = differential.build_reference(args.cmake, args.source,
                                             args.build / "libstdcxx_reference")
    target = build_target(args.cmake, args.source, args.build / "target", args.warnings)

    with tempfile.TemporaryDirectory(dir=args.build) as work_name:
        work = pathlib.Path(work_name)
        kept_corpus = sorted(corpus.glob("*"))
        seeds(args.source, kept_corpus if args.update_corpus else [], work / "seeds")

        def checked(cases: list[pathlib.Path]) -> list[tuple[pathlib.Path, str]]:
            return check(cases, target, reference, args.command, args.nan, work)

        # Before fuzzing: a target that does not answer as the program does
        # on these fails at once.
        known = [*sorted((work / "seeds").iterdir()), *kept_corpus]
        found = checked(known)
        print(f"{len(known)} transcript and corpus inputs, each run through the target"
              " and both programs")
        if found:
            failures = [failure for _, failure in found]
            failures.append(save_findings([case for case, _ in found], args.build / "findings"))
            return failure_report.printed(failures)

        instance = fuzz(target, work / "seeds", fuzz_folder / "reading.dict", work / "findings",
                        args.seconds, args.build / "afl-fuzz.log")
        run = stats(instance)
        print("afl-fuzz: " + ", ".join(f"{name} {run.get(name, '?')}" for name in REPORTED_STATS))

        failures = []
        failing = []
        hangs = kept_inputs(instance, "hangs")
        for folder, cases in (("crashes", kept_inputs(instance, "crashes")), ("hangs", hangs)):
            for case in cases:
                failing.append(case)
                failures.append(f"the fuzz target {folder} on {case.read_bytes()!r}")
        # Each input the fuzzer kept that is not one of those checked
        # before, but for the hangs (which would each take the whole wait).
        seen = {case.read_bytes() for case in known}
        kept = [case for case in [*kept_inputs(instance, "queue"),
                                  *kept_inputs(instance, "crashes")]
                if case.read_bytes() not in seen]
        found = checked(kept)
        print(f"{len(kept)} more inputs kept by the fuzzer, each run through the target"
              " and both programs")
        failures += [failure for _, failure in found]
        failing += [case for case, _ in found]

        if failing:
            failures.append(save_findings(failing, args.build / "findings"))
        elif args.update_corpus:
            minimise_into_corpus(target, instance, corpus,
                                 args.source / "tests" / "transcripts", work)
        return failure_report.printed(failures)


if __name__ == "__main__":
    sys.exit(main())
