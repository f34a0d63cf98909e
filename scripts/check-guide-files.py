#!/usr/bin/env python3
"""Fails when a guide's files drift from the game they describe.

Usage: check-guide-files.py GUIDE.md GAME_FOLDER

A guide shows a file of its game as a paragraph "File `NAME`:" followed by a fenced block. Each
such block must be, to the byte, the file NAME of the game folder (which the test run plays),
and every script (.iet) and settings file (.ini) of the folder must be shown.
"""
import os
import re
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


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: check-guide-files.py GUIDE.md GAME_FOLDER")
    guide, folder = sys.argv[1], sys.argv[2]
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
    return status


if __name__ == "__main__":
    sys.exit(main())
