#!/usr/bin/env python3
"""Fails when `make run` or `make install` would install a package that only the tests, the fuzz
targets or the benchmarks use, when `make test` would leave one of those out, or when any of
them would install a package whose installation starts a system service.

Usage: check-run-deps.py ROOT

What a command installs is found by doing its set-up: Make's dry run (`make -n`) shows its
commands, and those that run scripts/install-deps.sh run for real, in ROOT, with stand-ins for
apt-get, dpkg-query, sudo, localedef and the service tools ahead of them on PATH. The stand-ins
say that nothing is installed, record every `apt-get install` and change nothing. A target
whose dry run runs no install-deps.sh is reported too: it would build without its packages.
Each finding is one line, "make TARGET: ...".
"""
import os
import shlex
import subprocess
import sys
import tempfile

# The packages that only the tests, the fuzz targets and the benchmarks use, and what uses them.
TEST_ONLY = {
    "clang-format": "the format check",
    "libclang-rt-14-dev": "the sanitizers and libFuzzer",
    "libgtest-dev": "the unit tests",
    "libgmock-dev": "the unit tests",
    "libbenchmark-dev": "the benchmarks",
    "libpixman-1-dev": "the benchmarks",
    "libxcb1-dev": "the benchmarks",
    "libsamplerate0-dev": "the benchmarks",
    "onscripter": "the benchmarks",
    "ffmpeg": "the movie tests and the benchmarks",
    "locales": "the locale tests",
    "xdotool": "the real-window game tests",
    "openbox": "the real-window game tests",
    "curl": "the debug server's tests",
    "chromium": "the debug server's tests",
    "python3": "the lint checks and some game tests",
}
# Packages whose installation enables and starts a system service. The HTTP client's tests run
# Debian's nginx unpacked into the deps cache instead (scripts/fetch-sources.sh --with-nginx).
STARTS_SERVICE = {
    name: "starts a web server on port 80"
    for name in ("nginx", "nginx-common", "nginx-light", "nginx-core", "nginx-full", "nginx-extras")
}
# Each target, and whether it sets up for the tests.
TARGETS = [("run", False), ("install", False), ("test", True)]

STAND_IN = """#!/bin/sh
echo "$(basename "$0") $*" >>"$CHECK_RUN_DEPS_LOG"
"""
STAND_INS = {
    # Nothing is installed: every package is missing.
    "dpkg-query": STAND_IN + "exit 1\n",
    "sudo": '#!/bin/sh\nexec "$@"\n',
    "locale": "#!/bin/sh\nexit 0\n",
}
for tool in ("apt-get", "apt", "dpkg", "localedef", "systemctl", "deb-systemd-helper",
             "deb-systemd-invoke", "invoke-rc.d", "update-rc.d", "service"):
    STAND_INS[tool] = STAND_IN + "exit 0\n"


def set_up_commands(root, target):
    """The commands of `make -n TARGET` that run install-deps.sh."""
    dry = subprocess.run(["make", "--no-print-directory", "-n", "-C", root, target],
                         capture_output=True, text=True)
    if dry.returncode != 0:
        return None, dry.stderr.strip()
    return [line for line in dry.stdout.splitlines() if "install-deps.sh" in line], ""


def installed_by(root, commands, tools):
    """The packages that `apt-get install` is asked for by the commands, and their failures."""
    packages, failures = [], []
    with tempfile.TemporaryDirectory() as scratch:
        log = os.path.join(scratch, "log")
        env = dict(os.environ, PATH=tools + os.pathsep + os.environ.get("PATH", ""), CHECK_RUN_DEPS_LOG=log)
        for command in commands:
            open(log, "w").close()
            done = subprocess.run(["bash", "-c", command], cwd=root, env=env, capture_output=True, text=True)
            if done.returncode != 0:
                failures.append(f"{command} fails: {done.stderr.strip()}")
            with open(log) as f:
                for line in f:
                    words = shlex.split(line)
                    if words[:1] == ["apt-get"] and "install" in words:
                        packages += [w for w in words[words.index("install") + 1:] if not w.startswith("-")]
    return packages, failures


def main():
    if len(sys.argv) != 2:
        print("usage: check-run-deps.py ROOT", file=sys.stderr)
        return 2
    root = sys.argv[1]
    problems = []
    with tempfile.TemporaryDirectory() as tools:
        for name, text in STAND_INS.items():
            path = os.path.join(tools, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        for target, for_tests in TARGETS:
            commands, error = set_up_commands(root, target)
            if commands is None:
                problems.append(f"make {target}: make -n fails: {error}")
                continue
            if not commands:
                problems.append(f"make {target}: runs no scripts/install-deps.sh")
                continue
            packages, failures = installed_by(root, commands, tools)
            problems += [f"make {target}: {failure}" for failure in failures]
            for package in sorted(set(packages)):
                if package in STARTS_SERVICE:
                    problems.append(f"make {target}: installs {package}, whose installation {STARTS_SERVICE[package]}")
                elif package in TEST_ONLY and not for_tests:
                    problems.append(f"make {target}: installs {package}, a package only for {TEST_ONLY[package]}")
            if for_tests:
                for package in sorted(set(TEST_ONLY) - set(packages)):
                    problems.append(f"make {target}: does not install {package}, a package for {TEST_ONLY[package]}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
