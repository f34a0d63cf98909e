#!/usr/bin/env python3
"""Fails when two files of one folder define the same name for their own use.

Each library of src/ and each test program of tests/ is a unity build (cmake/Orvante.cmake): the
files of a folder are compiled as one. A name that two of them keep to themselves (in an
anonymous namespace, or static) then meets itself. The same definition twice fails to compile,
but two functions of one name and different parameters become overloads, and a call in one file
may quietly go to the other file's function. So every such name must be unique within its
folder; helpers that really are the same belong in one shared header.

Usage: check-unity-names.py ROOT   (the folders of ROOT/src and ROOT/tests are checked)

Files that the CMake files of ROOT/src and ROOT/tests name under ALONE compile by themselves and
are left out. Aliases that are the same text everywhere ("using Lines = std::vector<std::string>;",
"namespace fs = std::filesystem;") are allowed: they name one thing. Macros (names in capitals,
such as TEST_F) are not names of the file.
"""
import collections
import os
import re
import sys

DECLARATIONS = [
    # class Name, struct Name, enum [class] Name, union Name
    re.compile(r"^(?:template\s*<.*>\s*)?(?:class|struct|union|enum(?:\s+class)?)\s+(\w+)"),
    # a constant or variable: ... kName = / kName[] = / kName{
    re.compile(r"^(?:inline\s+|static\s+|constexpr\s+|const\s+)*[\w:<>,\s\*&]+?\b(\w+)\s*(?:\[[^\]]*\])?\s*(?:=|\{)"),
    # a function: ... Name(
    re.compile(r"^(?:template\s*<.*>\s*)?(?:inline\s+|static\s+|constexpr\s+|\[\[\w+\]\]\s+)*[\w:<>,\s\*&]+?\b(\w+)\s*\("),
]
ALIAS = re.compile(r"^(?:using|namespace)\s+(\w+)\s*=")
SKIP_WORDS = {"if", "for", "while", "return", "switch", "operator", "namespace", "using", "typedef"}


def own_names(path):
    """(name, line number, text) of the file-scope names the file keeps to itself."""
    found = []
    in_anonymous = False
    with open(path, encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            text = line.rstrip("\n")
            if re.match(r"^namespace\s*\{", text):
                in_anonymous = True
                continue
            if in_anonymous and re.match(r"^\}\s*//\s*namespace\s*$", text):
                in_anonymous = False
                continue
            if not text or text[0].isspace() or text.startswith(("//", "#", "}", "{")):
                continue
            if not in_anonymous and not text.startswith("static "):
                continue
            alias = ALIAS.match(text)
            if alias:
                found.append((alias.group(1), number, text.strip()))
                continue
            if text.startswith("using "):
                continue
            for pattern in DECLARATIONS:
                match = pattern.match(text)
                if match:
                    name = match.group(1)
                    if name not in SKIP_WORDS and not re.fullmatch(r"[A-Z0-9_]+", name):
                        found.append((name, number, text.strip()))
                    break
    return found


def alone_files(root):
    """The file names that the CMake files list under ALONE."""
    names = set()
    for cmake in ("src/CMakeLists.txt", "tests/CMakeLists.txt"):
        path = os.path.join(root, cmake)
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as text:
            for call in re.findall(r"\bALONE\s+([^)]*)\)", text.read()):
                names.update(word for word in call.split() if word.endswith(".cpp"))
    return names


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check-unity-names.py ROOT")
    root = sys.argv[1]
    alone = alone_files(root)
    status = 0
    for top in (os.path.join(root, "src"), os.path.join(root, "tests")):
        # The planted offenders of tests/lint are checked on their own.
        for folder, folders, files in os.walk(top):
            folders[:] = sorted(f for f in folders if f != "lint")
            sources = sorted(f for f in files if f.endswith(".cpp") and f not in alone)
            if len(sources) < 2:
                continue
            seen = collections.defaultdict(list)
            for name in sources:
                for own, number, text in own_names(os.path.join(folder, name)):
                    seen[own].append((name, number, text))
            for own, places in sorted(seen.items()):
                if len({place[0] for place in places}) < 2:
                    continue
                if all(ALIAS.match(place[2]) for place in places) and len({place[2] for place in places}) == 1:
                    continue
                where = ", ".join(f"{name}:{number}" for name, number, _ in places)
                print(f"{os.path.relpath(folder, root)}: {own} is defined by more than one file ({where})")
                status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
