#!/usr/bin/env python3
"""Fails when the build, the tests, the benchmarks or the fuzz targets name a path that climbs
out of the repository: a user's clone has nothing beside it, so data read from "../something"
next to the clone is there only on the machine that wrote the line.

Usage: check-inside-repository.py ROOT

Every path with ".." segments is followed from where it starts:
- build and script files (CMakeLists.txt, *.cmake, Makefile, *.sh, *.py, .ci/run): a path that
  starts at the root (${PROJECT_SOURCE_DIR}, ${CMAKE_SOURCE_DIR}, $(CURDIR), $root), at the test
  data (${TESTDATA}), or at any other variable or none at all, which count as the file's own
  folder (${CMAKE_CURRENT_SOURCE_DIR}, $(dirname "$0"), ${GAME} of a game's prepare.cmake);
- C++ files: #include "..." from the file's folder; paths built on ORVANTE_SOURCE_DIR,
  ORVANTE_TESTDATA_DIR, TestDataPath(...) or TestImageBytes(...); and other relative literals
  from the folder the test programs run in (<build>/tests). Literals that begin with "/" are
  URL paths and system files, not paths into the tree.
A path that climbs above the root is reported as FILE:LINE. Build folders (any holding a
CMakeCache.txt), build-deps/, .git/, tests/data/ and the planted offenders of tests/lint/ are
not read.
"""
import os
import re
import sys

BUILD_FILES = re.compile(r"(^CMakeLists\.txt$|\.cmake$|^Makefile$|\.sh$|\.py$|^run$)")
CPP_FILES = re.compile(r"\.(cpp|h|hpp|c|cc|inl)$")

# Where an anchored path starts, as a folder relative to the root ("" is the root itself and
# "." the file's own folder).
BUILD_ANCHORS = [
    (r"\$\{(?:PROJECT_SOURCE_DIR|CMAKE_SOURCE_DIR)\}", ""),
    (r"\$\(CURDIR\)", ""),
    (r"\$\{?root\}?", ""),
    (r"\$\{TESTDATA\}", "tests/data"),
    (r"\$\{(?:CMAKE_CURRENT_SOURCE_DIR|CMAKE_CURRENT_LIST_DIR)\}", "."),
    (r"\$\(\s*dirname\s+\"?\$(?:0|\{BASH_SOURCE\[0\]\})\"?\s*\)", "."),
    (r"\$\{[A-Za-z_][A-Za-z0-9_]*\}|\$\([A-Za-z_][A-Za-z0-9_]*\)|\$[A-Za-z_][A-Za-z0-9_]*", "."),
]
CPP_ANCHORS = [
    (r"ORVANTE_SOURCE_DIR\s*\)?\s*\+?\s*\"", ""),
    (r"ORVANTE_TESTDATA_DIR\s*\)?\s*\+?\s*\"", "tests/data"),
    (r"TestDataPath\(\s*\"", "tests/data/"),
    (r"TestImageBytes\(\s*\"", "tests/data/images/"),
]
CPP_RUN_FOLDER = "build/tests"
ANCHOR_MARK = "\x01"
TOKEN_END = r"\s\"'<>;,|&(){}`"


def climbs_out(start, path):
    """Whether `path`, read from the folder `start` (relative to the root), leaves the root."""
    depth = [part for part in start.split("/") if part and part != "."]
    for part in path.split("/"):
        if part in ("", "."):
            continue
        if part == "..":
            if not depth:
                return True
            depth.pop()
        else:
            depth.append(part)
    return False


def anchored_paths(line, anchors):
    """(start folder, path) of each path in the line that begins at one of the anchors."""
    found = []
    for pattern, start in anchors:
        for match in re.finditer(pattern, line):
            rest = re.match(r"[^" + TOKEN_END + r"]*", line[match.end():]).group(0)
            found.append((start, rest, match.start()))
        line = re.sub(pattern, lambda m: ANCHOR_MARK * len(m.group(0)), line)
    return found, line


def check_line(relative, folder, line, is_cpp):
    offences = []
    if is_cpp:
        include = re.match(r'\s*#\s*include\s*"([^"]+)"', line)
        if include:
            return [include.group(1)] if climbs_out(folder, include.group(1)) else []
        anchored, rest = anchored_paths(line, CPP_ANCHORS)
        for start, path, _ in anchored:
            if climbs_out(start, path):
                offences.append(path)
        # Other literals with ".." are read from where the test programs run.
        for literal in re.findall(r'"((?:[^"\\]|\\.)*)"', rest):
            if ".." in literal.split("/") and not literal.startswith("/"):
                if climbs_out(CPP_RUN_FOLDER, literal):
                    offences.append(literal)
        return offences
    if line.lstrip().startswith("#"):
        return []
    anchored, rest = anchored_paths(line, BUILD_ANCHORS)
    for start, path, _ in anchored:
        if climbs_out(folder if start == "." else start, path):
            offences.append(path)
    # Unanchored relative paths start at the file's folder.
    for token in re.findall(r"[^" + TOKEN_END + ANCHOR_MARK + r"=]+", rest):
        if ".." in token.split("/") and not token.startswith("/"):
            if climbs_out(folder, token):
                offences.append(token)
    return offences


def skipped(root, path):
    relative = os.path.relpath(path, root)
    if relative in (".git", "build-deps", os.path.join("tests", "data"), os.path.join("tests", "lint")):
        return True
    return os.path.exists(os.path.join(path, "CMakeCache.txt"))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check-inside-repository.py ROOT")
    root = os.path.abspath(sys.argv[1])
    status = 0
    for folder, folders, files in os.walk(root):
        folders[:] = sorted(f for f in folders if not skipped(root, os.path.join(folder, f)))
        relative_folder = os.path.relpath(folder, root)
        relative_folder = "" if relative_folder == "." else relative_folder
        for name in sorted(files):
            is_cpp = bool(CPP_FILES.search(name))
            if not is_cpp and not BUILD_FILES.search(name):
                continue
            relative = os.path.join(relative_folder, name)
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    for path in check_line(relative, relative_folder, line.rstrip("\n"), is_cpp):
                        print(f"{relative}:{number}: a path that leaves the repository ({path}): {line.strip()}")
                        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
