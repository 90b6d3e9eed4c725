#!/usr/bin/env python3
"""Peak memory of zelk with a message whose body is one very long line.

Builds a folder of one message whose body is a single line of --mib MiB (default 200)
and reports zelk's peak resident size (with what it waited for) for:
  exit        opening the folder and leaving (the floor)
  copy        copy 1 /dev/null
  save        saving the message to a file
  pager       `type 1` through an external pager (cat into /dev/null)
  pipe        `pipe 1 cat` into /dev/null
  Pipe        `Pipe 1 cat` into /dev/null (bodies only)
Target: every case within a few MiB of the floor, not the length of the line.

  bench/long_line_memory_bench.py --zelk build/zelk [--mib 200] [--keep DIR]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile


def peak_kib(cmd, script, env):
    """Runs cmd with the script on standard input; the peak RSS in KiB."""
    with tempfile.TemporaryFile() as stdin:
        stdin.write(script.encode())
        stdin.seek(0)
        p = subprocess.Popen(cmd, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             env=env)
        err = p.stderr.read().decode()
        _, status, usage = os.wait4(p.pid, 0)
        p.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(cmd), status, err[-500:]))
    return usage.ru_maxrss


def generate(path, mib):
    with open(path, "w") as f:
        f.write("From a@example.com Tue Jan  2 10:00:00 1990\nFrom: a@example.com\n"
                "Subject: long line\nStatus: RO\n\nfirst\n")
        chunk = "A" * (1 << 20)
        for _ in range(mib):
            f.write(chunk)
        f.write("\nlast\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zelk", default=os.environ.get("ZELK_BIN", "build/zelk"))
    ap.add_argument("--mib", type=int, default=200)
    ap.add_argument("--keep", help="generate into (and keep) this directory")
    args = ap.parse_args()

    zelk = os.path.abspath(args.zelk)
    work = args.keep or tempfile.mkdtemp(prefix="long_line_memory_bench.")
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
            generate(folder, args.mib)
        cmd = [zelk, "-i", "-N", "-f", folder]
        saved = os.path.join(work, "saved")
        runs = [
            ("exit", "exit\n"),
            ("copy", "copy 1 /dev/null\nexit\n"),
            ("save", "save 1 %s\nexit\n" % saved),
            ("pager", "set crt=2 pager='cat > /dev/null'\ntype 1\nexit\n"),
            ("pipe", "pipe 1 cat > /dev/null\nexit\n"),
            ("Pipe", "Pipe 1 cat > /dev/null\nexit\n"),
        ]
        print("one message, one body line of %d MiB" % args.mib)
        for name, script in runs:
            if os.path.exists(saved):
                os.remove(saved)
            print("%-6s %8.1f MiB peak" % (name, peak_kib(cmd, script, env) / 1024.0))
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
