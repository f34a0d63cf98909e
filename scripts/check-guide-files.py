#!/usr/bin/env python3
"""Fails when a guide's files drift from the game they describe, or its commands do not work.

Usage: check-guide-files.py GUIDE.md GAME_FOLDER BUILD_DIR TARGET=FILE...

A guide shows a file of its game as a paragraph "File `NAME`:" followed by a fenced block. Each
such block must be, to the byte, the file NAME of the game folder (which the test run plays),
and every script (.iet) and settings file (.ini) of the folder must be shown.

The guide's other fenced blocks are commands, run from the top folder of a fresh clone, where the
build folder is `build` (BUILD_DIR here). A fresh clone has no build folder: a `cmake --build
build` must come after a command that sets it up, `make` (which builds every program too) or
`make deps build/CMakeCache.txt` (the packages, the fetched sources and then the configured
folder, as `make` leaves them). A program of the build folder that a command runs must have been built
by `make` or an earlier `cmake --build build --target ...` of the guide (one without --target
builds them all); TARGET=FILE pairs name the targets a guide may build and the file each makes.
A game folder that `-gamedir` plays must be one that a `cp -r` of the guide made.
"""
import os
import re
import shlex
import sys


def shown_files(guide):
    """{name: text} of the blocks the guide introduces with "File `NAME`:"."""
    lines = open(guide, encoding="utf-8").read().split("\n")
    shown = {}
    i = 0
    while i < len(lines):
        match = re.fullmatch(r"File `([^`]+)`:", lines[i].strip())
        if match:
            j = i + 1
            while j < len(lines) and not lines[j].strip():
                j += 1
            if j < len(lines) and lines[j].startswith("```"):
                end = j + 1
                while end < len(lines) and not lines[end].startswith("```"):
                    end += 1
                shown[match.group(1)] = "\n".join(lines[j + 1:end]) + "\n"
                i = end
        i += 1
    return shown


def command_lines(guide):
    """The lines of the fenced blocks that show no file, in the guide's order."""
    lines = open(guide, encoding="utf-8").read().split("\n")
    commands = []
    before = ""
    i = 0
    while i < len(lines):
        if lines[i].startswith("```"):
            end = i + 1
            while end < len(lines) and not lines[end].startswith("```"):
                end += 1
            if not re.fullmatch(r"File `([^`]+)`:", before.strip()):
                commands.extend(line for line in lines[i + 1:end] if line.strip())
            i = end
            before = ""
        elif lines[i].strip():
            before = lines[i]
        i += 1
    return commands


def check_commands(guide, build_dir, target_files):
    """Prints what is wrong with the guide's commands; True when anything is."""
    # The file each target makes, as the guide names it: below `build`.
    made_by = {}
    for target, path in target_files.items():
        made_by[target] = "build/" + os.path.relpath(path, build_dir)
    built, copied, wrong = set(), set(), False
    set_up = False
    for line in command_lines(guide):
        words = shlex.split(line, comments=True)
        if not words:
            continue
        if words[0] == "make":
            # Variables (DEPS_CACHE=...) and options are not targets; no target is "all".
            targets = [word for word in words[1:] if "=" not in word and not word.startswith("-")]
            if not targets or {"all", "build"} & set(targets):
                set_up = True
                built.update(made_by.values())
            elif "deps" in targets and "build/CMakeCache.txt" in targets[targets.index("deps"):]:
                # The configuration needs the fetched sources: deps first.
                set_up = True
        if words[:3] == ["cmake", "--build", "build"]:
            if not set_up:
                print(f"{guide}: builds in build before a command sets it up (a fresh clone has none)")
                wrong = True
            if "--target" not in words:
                built.update(made_by.values())
                continue
            for target in words[words.index("--target") + 1:]:
                if target.startswith("-"):
                    break
                if target not in made_by:
                    print(f"{guide}: builds {target}, which is not a target of the build")
                    wrong = True
                else:
                    built.add(made_by[target])
        elif words[0].startswith("build/") and words[0] not in built:
            print(f"{guide}: runs {words[0]} before a command builds it")
            wrong = True
        if words[:2] == ["cp", "-r"] and len(words) == 4:
            copied.add(words[3])
        if "-gamedir" in words[:-1]:
            game = words[words.index("-gamedir") + 1]
            if game not in copied:
                print(f"{guide}: plays {game}, which no cp -r before it made")
                wrong = True
    return wrong


def main():
    if len(sys.argv) < 4 or not all("=" in pair for pair in sys.argv[4:]):
        sys.exit("usage: check-guide-files.py GUIDE.md GAME_FOLDER BUILD_DIR TARGET=FILE...")
    guide, folder, build_dir = sys.argv[1], sys.argv[2], sys.argv[3]
    target_files = dict(pair.split("=", 1) for pair in sys.argv[4:])
    shown = shown_files(guide)
    status = 0
    for name, text in sorted(shown.items()):
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            print(f"{guide}: shows {name}, which the game {folder} does not have")
            status = 1
            continue
        actual = open(path, encoding="utf-8").read()
        if actual != text:
            want = actual.split("\n")
            got = text.split("\n")
            line = next((k for k in range(min(len(want), len(got))) if want[k] != got[k]), min(len(want), len(got)))
            print(f"{guide}: {name} differs from {path} at line {line + 1}")
            status = 1
    for name in sorted(os.listdir(folder)):
        if name.endswith((".iet", ".ini")) and name not in shown:
            print(f"{guide}: does not show {name} of {folder}")
            status = 1
    if check_commands(guide, build_dir, target_files):
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
