#!/usr/bin/env python3
"""Plants a repeated field number in every list of core/SavedFields.h and compiles it.

Usage: plant.py COMPILER SOURCE_DIR WORK_DIR

The lists as they are must compile. Then each list gets an entry that repeats the number of
its first entry, and the copy is compiled again: the build must stop on every list, naming
its level and the number. Exits 1 when a list lets its repeated number through."""
import pathlib
import re
import subprocess
import sys

compiler, source, work = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
here = pathlib.Path(__file__).resolve().parent
unit = here / "IncludeFields.cpp"


def compile_with(include):
    return subprocess.run([compiler, "-std=c++20", "-fsyntax-only", "-I", str(include), str(unit)],
                          capture_output=True, text=True)


plain = compile_with(source / "src")
if plain.returncode != 0:
    sys.exit("the lists as they are do not compile:\n" + plain.stderr)

header = (source / "src/core/SavedFields.h").read_text()
# The first entry of each list: "#define ORVANTE_<LEVEL>_FIELDS(FIELD)", then FIELD(name, number).
first_entry = re.compile(r"(#define ORVANTE_\w+_FIELDS\(FIELD\)(?:\s|\\|/\*.*?\*/)*FIELD\(\w+, (\d+)\))", re.S)
planted, count = first_entry.subn(lambda m: m.group(1) + " FIELD(kPlantedTwice, " + m.group(2) + ")", header)
if count == 0:
    sys.exit("no list found to plant a number in")
target = work / "core/SavedFields.h"
target.parent.mkdir(parents=True, exist_ok=True)
target.write_text(planted)

# Each list's check must stop the build, naming its level and the number planted.
levels = re.findall(r"^ORVANTE_SAVED_FIELDS\((\w+), \w+\);", planted, re.M)
numbers = [m.group(2) for m in first_entry.finditer(header)]
result = compile_with(work)
stopped = set(re.findall(r"TNumberedOnce<(\w+), (\d+)U?>", result.stderr))
missed = 0
for level, number in zip(levels, numbers):
    if (level, number) in stopped:
        print(f"{level}: {number} planted twice, the build stops")
    else:
        print(f"{level}: {number} planted twice, and the build goes on")
        missed += 1
if len(levels) != count or missed or result.returncode == 0:
    print(result.stderr)
    sys.exit(1)
