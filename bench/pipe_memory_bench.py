#!/usr/bin/env python3
"""Peak memory of zelk piping a message with one very long body line, next to copy.

Writes a folder of one message whose body is a single line of --megabytes MiB (default
200) and runs, each in a zelk of its own, with the folder opened and then left with exit:
  open        nothing but opening the folder (the baseline)
  copy        copy 1 /dev/null
  pipe        pipe 1 cat >/dev/null
  Pipe        Pipe 1 cat >/dev/null (bodies only)
and prints the peak resident size of each (the zelk process and what it waited for).
Target: pipe within a few MiB of copy, not the size of the line.

  bench/pipe_memory_bench.py --zelk build/zelk [--megabytes 200] [--keep DIR]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

CASES = (
    ("open", ""),
    ("copy", "copy 1 /dev/null\n"),
    ("pipe", "pipe 1 cat >/dev/null\n"),
    ("Pipe", "Pipe 1 cat >/dev/null\n"),
)


def generate(path, megabytes):
    with open(path, "wb") as f:
        f.write(b"From bench Mon Jan  8 09:15:02 2024\nFrom: bench\nSubject: one long line\n\n")
        chunk = b"A" * 2**20
        for _ in range(megabytes):
            f.write(chunk)
        f.write(b"\n")


def peak_kib(cmd, script, env):
    """The peak resident size of the process and its waited-for children, in KiB."""
    with open(script) as stdin:
        p = subprocess.Popen(cmd, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             env=env)
        err = p.stderr.read()
        _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(cmd), p.returncode, err.decode()[-500:]))
    return usage.ru_maxrss


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zelk", default=os.environ.get("ZELK_BIN", "build/zelk"))
    ap.add_argument("--megabytes", type=int, default=200)
    ap.add_argument("--keep", help="generate into (and keep) this directory")
    args = ap.parse_args()

    zelk = os.path.abspath(args.zelk)
    work = args.keep or tempfile.mkdtemp(prefix="pipe_memory_bench.")
    home, tmp, mail = (os.path.join(work, d) for d in ("home", "tmp", "mail"))
    for d in (home, tmp, mail):
        os.makedirs(d, exist_ok=True)
    folder = os.path.join(work, "folder")
    rc = os.path.join(work, "rc")
    with open(rc, "w") as f:
        f.write("Home=%s\nMailbox=bench\nMailDir=%s\n" % (home, mail))
    env = {"HOME": home, "LOGNAME": "bench", "TMPDIR": tmp, "PATH": os.environ.get("PATH", ""),
           "VESKSYSRC": rc, "VESKUSRRC": rc, "MAILRC": "/dev/null", "ZELKRC": "/dev/null"}
    try:
        if not os.path.exists(folder):
            generate(folder, args.megabytes)
        print("one message, one body line of %d MiB" % args.megabytes)
        for name, command in CASES:
            script = os.path.join(work, name + ".in")
            with open(script, "w") as f:
                f.write(command + "exit\n")
            kib = peak_kib([zelk, "-i", "-N", "-r", "-f", folder], script, env)
            print("%-6s %9.1f MiB peak" % (name, kib / 1024))
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
