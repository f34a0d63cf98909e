#!/usr/bin/env python3
"""A game started from an interactive shell in a terminal keeps its save when the terminal window
is closed.

The terminal is a pseudo-terminal running `bash -i`; the game is typed into it and runs as the
shell's foreground job. Closing the terminal closes the master side: the kernel hangs the
terminal up and sends SIGHUP to the shell, which sends SIGHUP on to its jobs and exits, and the
kernel sends another SIGHUP to the foreground job as the shell, the session's leader, exits. Two
hang-ups, a moment apart, are one wish to end: the game ends with its save at exit and status 0.

- "held": the game's onSave hook holds its save at exit until the shell has exited (so every
  hang-up has been sent) and the game has taken them all: the second arrives while the save is
  under way, whatever the schedule.
- "plain" (three rounds): nothing held, as a player closes the window.
- "launcher" (six rounds): the game is started by a launcher script that passes the hang-up on
  to it as a SIGTERM (`trap 'kill -TERM $pid' HUP INT TERM`), as launchers that clean up after
  their game do: the game gets the hang-ups and the launcher's SIGTERM, in whatever order, and
  they are still one wish to end.

The game runs under `sh -c 'trap : HUP; GAME; echo $? >status'`, whose caught SIGHUP is back at
its default in the game, so that the game's status outlives the shell.

Usage: ClosedTerminal.py ORVANTE SCRATCH_FOLDER
"""
import os
import pty
import select
import shlex
import shutil
import sys
import time

orvante, work = sys.argv[1], sys.argv[2]
failures = []


def fail(text):
    print("FAIL: " + text)
    failures.append(text)


def wait_until(test, seconds=30.0, step=0.05):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if test():
            return True
        time.sleep(step)
    return test()


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def hang_up_waiting(pid):
    """Whether a SIGHUP sent to the process still waits for a thread of it to take it."""
    for line in read(f"/proc/{pid}/status").splitlines():
        if line.startswith("ShdPnd:"):
            return int(line.split()[1], 16) & 1 != 0
    return False


def child_of(parent):
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = read(f"/proc/{entry}/stat")
            fields = stat[stat.rfind(")") + 2:].split()
            if len(fields) > 1 and fields[1] == str(parent):
                return int(entry)
    return None


def new_game(folder, held):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with open(os.path.join(folder, "system.ini"), "w") as f:
        f.write("[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=2\n")
    with open(os.path.join(folder, "main.iet"), "w") as f:
        if held:
            release = os.path.join(folder, "release")
            f.write("[lua]\nfunction hold(e) local f repeat f = io.open(%s) "
                    "if not f then socket.sleep(0.02) end until f f:close() end\n"
                    'function setup(e) e:setEventHandler{onSave = "hold"} end\n[/lua]\n'
                    "[autosave allow=1]\n[calllua function=setup]\n" % lua_string(release))
        f.write("[debugprint data=ready]\n[wait time=100000]\n")


def lua_string(text):
    return "[[" + text + "]]"


def drain(master):
    while True:
        ready, _, _ = select.select([master], [], [], 0)
        if not ready:
            return
        try:
            if not os.read(master, 4096):
                return
        except OSError:
            return


def play(name, held, launcher=False):
    folder = os.path.join(work, name)
    new_game(folder, held)
    shell, master = pty.fork()
    if shell == 0:
        os.execvp("bash", ["bash", "--norc", "--noprofile", "-i"])
    if launcher:
        command = ("sh -c 'echo $$ >\"$1/wrapper.pid\"; trap \"kill -TERM \\$pid\" HUP INT TERM; "
                   "\"$0\" -gamedir \"$1\" >\"$1/out.txt\" 2>\"$1/err.txt\" & pid=$!; "
                   "wait $pid; s=$?; while kill -0 $pid 2>/dev/null; do wait $pid; s=$?; done; "
                   "echo $s >\"$1/status\"' %s %s\n"
                   % (shlex.quote(orvante), shlex.quote(folder)))
    else:
        command = ("sh -c 'echo $$ >\"$1/wrapper.pid\"; trap : HUP; "
                   "\"$0\" -gamedir \"$1\" >\"$1/out.txt\" 2>\"$1/err.txt\"; echo $? >\"$1/status\"' %s %s\n"
                   % (shlex.quote(orvante), shlex.quote(folder)))
    os.write(master, command.encode())
    out = os.path.join(folder, "out.txt")

    def ready():
        drain(master)
        return ": ready\n" in read(out)

    if not wait_until(ready):
        fail(f"{name}: the game never began: {read(out)}{read(os.path.join(folder, 'err.txt'))}")
        os.close(master)
        os.waitpid(shell, 0)
        return
    wrapper = int(read(os.path.join(folder, "wrapper.pid")))
    game = child_of(wrapper)
    # The terminal window closes.
    os.close(master)
    os.waitpid(shell, 0)
    if held:
        # The shell is gone, so every hang-up has been sent; once the game has taken them, its
        # save at exit may go on.
        if game is None or not wait_until(lambda: not hang_up_waiting(game)):
            fail(f"{name}: the game ({game}) did not take its hang-ups")
        open(os.path.join(folder, "release"), "w").close()
    status_file = os.path.join(folder, "status")
    if not wait_until(lambda: read(status_file).strip() != ""):
        fail(f"{name}: the game has not ended 30 s after its terminal was closed")
        return
    status = read(status_file).strip()
    err = read(os.path.join(folder, "err.txt"))
    print(f"{name}: status {status}")
    if status != "0":
        fail(f"{name}: status {status}, not 0")
    if not os.path.exists(os.path.join(folder, "saveg.dat")):
        fail(f"{name}: no save at exit")
    if err != "":
        fail(f"{name}: standard error says {err!r}")
    if "再び求められた" in read(out):
        fail(f"{name}: the log says a second request ended the game")
    if status != "0" or err:
        print(read(out) + err)


play("held", True)
for round_ in range(1, 4):
    play(f"plain{round_}", False)
for round_ in range(1, 7):
    play(f"launcher{round_}", False, launcher=True)
sys.exit(1 if failures else 0)
