#!/usr/bin/env python3
"""Fails when a tag family's tests are not where, or not named as, a newcomer would look.

Every family's tests live under tests/tags/: on the fake engine context in tests/tags/ itself,
on the whole engine in tests/tags/onstage/. A file there is named <Family>Tags[Aspect]Test.cpp
for the family whose header is src/tags/<Family>Tags.h ("VariableTagsTextTest.cpp" for the
text functions of src/tags/VariableTags.h); only TagFamilyTest.cpp, which tests what every
family is built on, names no family. A test file elsewhere whose name starts with a family's
name belongs under tests/tags/.

Usage: check-family-tests.py ROOT   (ROOT/src/tags and ROOT/tests are read)
"""
import os
import re
import sys

NAME = re.compile(r"^([A-Z][A-Za-z]*?)Tags[A-Za-z]*Test\.cpp$")
SHARED = {"TagFamilyTest.cpp"}


def main(root):
    families = {f[: -len("Tags.h")] for f in os.listdir(os.path.join(root, "src", "tags")) if f.endswith("Tags.h")}
    tests = os.path.join(root, "tests")
    problems = []
    for folder, dirs, files in os.walk(tests):
        dirs.sort()
        if folder == tests:
            dirs[:] = [d for d in dirs if d != "lint"]  # the planted offenders
        rel = os.path.relpath(folder, root)
        under_tags = rel == "tests/tags" or rel.startswith("tests/tags/")
        for name in sorted(files):
            if not name.endswith("Test.cpp"):
                continue
            match = NAME.match(name)
            family = match.group(1) if match else None
            if under_tags:
                if name in SHARED:
                    continue
                if family is None:
                    problems.append(f"{rel}/{name}: not named <Family>Tags[Aspect]Test.cpp")
                elif family not in families:
                    problems.append(f"{rel}/{name}: no family src/tags/{family}Tags.h")
            elif family in families:
                problems.append(f"{rel}/{name}: tests the {family} family outside tests/tags")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: check-family-tests.py ROOT")
    sys.exit(main(sys.argv[1]))
