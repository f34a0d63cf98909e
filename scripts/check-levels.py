#!/usr/bin/env python3
"""Fails when a library's file includes a header of a library it does not link.

Each folder of src/ is one library (orvante_library in cmake/Orvante.cmake), and the links that
its CMake call declares are its level: a library sees the headers of the libraries it links,
directly or through their public links, and nothing above. A header included from a folder whose
library is not among those still compiles (every library has all of src/ on its include path),
but it ties the library to code above it: its tests then have to link that too, and a function
it calls there is a link error only in the programs that happen not to link it. So the levels
are checked here, from the declarations themselves.

Usage: check-levels.py ROOT   (the CMake files and sources of ROOT/src are read)

A library's files may include the headers of its own folder, of every library it names under
LINKS or PRIVATE_LINKS (or in a target_link_libraries call of its own), and of everything those
link publicly (LINKS), transitively: what a linked library links privately stays its own. A
library's files are every .cpp, .h and .inc below its folder, subfolders included, except those
below the folder of another library (src/media/sound/ is a library of its own inside media/).
An include is resolved as the compiler finds it: a quoted one first beside the including file
("../engine/Orvante.h", "detail/Kernels.inc"), then from src/; it names a library's header when
the resolved path lies below that library's folder (the deepest such folder), and other
includes (the standard library, third-party headers) are not looked at. Files outside any
library's folder (the program's src/app/) are not looked at either.
"""
import os
import re
import sys

CALL = re.compile(r"\b(orvante_library|target_link_libraries)\s*\(", re.S)
KEYWORDS = {"LINKS", "PRIVATE_LINKS", "PCH", "ALONE", "OWN_PCH", "NO_PCH", "PUBLIC", "PRIVATE", "INTERFACE"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCES = (".cpp", ".h", ".inc")


def calls(text):
    """(command, arguments) of each orvante_library and target_link_libraries call."""
    text = re.sub(r"#[^\n]*", "", text)
    for match in CALL.finditer(text):
        depth, end = 1, match.end()
        while depth and end < len(text):
            depth += {"(": 1, ")": -1}.get(text[end], 0)
            end += 1
        yield match.group(1), text[match.end() : end - 1].split()


def libraries(src):
    """{name: (folder, public links, private links)} from the CMake files below src."""
    found = {}
    extra = []
    for folder, _, files in sorted(os.walk(src)):
        if "CMakeLists.txt" not in files:
            continue
        with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as cmake:
            for command, words in calls(cmake.read()):
                if command == "orvante_library" and len(words) >= 2:
                    public, private, section = [], [], None
                    for word in words[2:]:
                        if word in KEYWORDS:
                            section = word
                        elif section == "LINKS":
                            public.append(word)
                        elif section == "PRIVATE_LINKS":
                            private.append(word)
                    found[words[0]] = (words[1], public, private)
                elif command == "target_link_libraries" and words:
                    extra.append(words)
    for words in extra:
        if words[0] not in found:
            continue
        section = "PUBLIC"
        for word in words[1:]:
            if word in KEYWORDS:
                section = word
            else:
                found[words[0]][2 if section == "PRIVATE" else 1].append(word)
    return found


def public_closure(name, found, seen):
    if name in seen or name not in found:
        return
    seen.add(name)
    for link in found[name][1]:
        public_closure(link, found, seen)


def reachable(name, found):
    """The libraries whose headers `name`'s files may include."""
    seen = {name}
    folder, public, private = found[name]
    for link in public + private:
        public_closure(link, found, seen)
    return seen


def owner(path, by_folder):
    """The library whose folder holds `path` (relative to src/, "/"-separated): the deepest."""
    folder = os.path.dirname(path)
    while folder:
        if folder in by_folder:
            return by_folder[folder]
        folder = os.path.dirname(folder)
    return None


def resolve(src, including, quote, name):
    """The path below src/ that an include names, as the compiler would find it."""
    candidates = [os.path.join(os.path.dirname(including), name)] if quote == '"' else []
    candidates.append(name)
    for candidate in candidates:
        path = os.path.normpath(candidate).replace(os.sep, "/")
        if not path.startswith("../") and os.path.isfile(os.path.join(src, path)):
            return path
    # A header that is not there (yet) is read from src/, as the include path has it.
    return os.path.normpath(name).replace(os.sep, "/")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check-levels.py ROOT")
    src = os.path.join(sys.argv[1], "src")
    found = libraries(src)
    by_folder = {folder: name for name, (folder, _, _) in found.items()}
    problems = []
    for folder, directories, files in os.walk(src):
        directories.sort()
        for file in sorted(files):
            if not file.endswith(SOURCES):
                continue
            relative = os.path.relpath(os.path.join(folder, file), src).replace(os.sep, "/")
            name = owner(relative, by_folder)
            if not name:
                continue
            allowed = reachable(name, found)
            with open(os.path.join(src, relative), encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    other = owner(resolve(src, relative, match.group(1), match.group(2)), by_folder)
                    if other and other not in allowed:
                        problems.append(
                            f"src/{relative}:{number}: includes {match.group(2)}, "
                            f"but {name} does not link {other}"
                        )
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
