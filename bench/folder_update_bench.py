#!/usr/bin/env python3
"""Writing a large folder back after deleting every tenth message, next to cp.

Uses the folder of folder_open_bench.py (default 100,000 messages) and times:
  cp          copying the folder
  update      zelk opening it, deleting every tenth message and quitting, less the same
              session left with exit (no update): what the write-back itself costs,
              including the fsync of the working copy before the folder is emptied and
              of the rewritten folder afterwards
  cp+sync     the same copy made durable (sync of the copy), since the update must
              flush what it writes
and prints the update time with its ratios, and where the time of each goes (user and
system time; reads, writes and syncs when strace is installed). Target: update at most 2.2 x cp+sync. The fsync
of the working copy costs most right after the folder was loaded, as here; in a real
session the system has long written the copy back by the time the user quits.

  bench/folder_update_bench.py --zelk build/zelk [--messages 100000] [--runs 3] [--keep DIR]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from folder_open_bench import generate, where_time_goes  # noqa: E402


def timed(cmd, stdin_path, env):
    with open(stdin_path) as stdin:
        start = time.perf_counter()
        p = subprocess.run(cmd, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           env=env)
        elapsed = time.perf_counter() - start
    if p.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(cmd), p.returncode, p.stderr.decode()[-500:]))
    return elapsed


def delete_lines(count):
    # Typed lines are kept short (the line editor takes 256 characters): many d commands.
    lines, words = [], []
    for n in range(1, count + 1, 10):
        words.append(str(n))
        if len(" ".join(words)) > 200:
            lines.append("d " + " ".join(words) + "\n")
            words = []
    if words:
        lines.append("d " + " ".join(words) + "\n")
    return "".join(lines)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zelk", default=os.environ.get("ZELK_BIN", "build/zelk"))
    ap.add_argument("--messages", type=int, default=100000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--keep", help="generate into (and keep) this directory")
    args = ap.parse_args()

    zelk = os.path.abspath(args.zelk)
    work = args.keep or tempfile.mkdtemp(prefix="folder_update_bench.")
    os.makedirs(work, exist_ok=True)
    home, tmp = os.path.join(work, "home"), os.path.join(work, "tmp")
    for d in (home, tmp, os.path.join(work, "mail")):
        os.makedirs(d, exist_ok=True)
    pristine = os.path.join(work, "pristine")
    folder = os.path.join(work, "folder")
    rc = os.path.join(work, "rc")
    with open(rc, "w") as f:
        f.write("Home=%s\nMailbox=bench\nMailDir=%s\n" % (home, os.path.join(work, "mail")))
    env = {"HOME": home, "LOGNAME": "bench", "TMPDIR": tmp, "PATH": os.environ.get("PATH", ""),
           "VESKSYSRC": rc, "VESKUSRRC": rc, "MAILRC": "/dev/null", "ZELKRC": "/dev/null"}
    deletes = delete_lines(args.messages)
    scripts = {}
    for name, last in (("quit", "q\n"), ("exit", "exit\n")):
        scripts[name] = os.path.join(work, name)
        with open(scripts[name], "w") as f:
            f.write(deletes + last)

    try:
        if not os.path.exists(pristine):
            t = time.perf_counter()
            generate(pristine, args.messages)
            print("generated %d messages, %.1f MiB in %.1fs" %
                  (args.messages, os.path.getsize(pristine) / 2**20, time.perf_counter() - t))
        cmd = [zelk, "-i", "-N", "-f", folder]

        def session(script):
            shutil.copyfile(pristine, folder)
            subprocess.run(["cat", folder], stdout=subprocess.DEVNULL)  # from the page cache
            return timed(cmd, scripts[script], env)

        def cp():
            copy = os.path.join(work, "copy")
            t = timed(["cp", pristine, copy], os.devnull, env)
            os.remove(copy)
            return t

        def cp_sync():
            copy = os.path.join(work, "copy")
            t = timed(["sh", "-c", 'cp "$0" "$1" && sync "$1"', pristine, copy], os.devnull, env)
            os.remove(copy)
            return t

        t_cp = min(cp() for _ in range(args.runs))
        t_cps = min(cp_sync() for _ in range(args.runs))
        t_exit = min(session("exit") for _ in range(args.runs))
        t_quit = min(session("quit") for _ in range(args.runs))
        kept = open(folder, "rb").read().count(b"\nSubject: message number ")
        t_update = max(t_quit - t_exit, 0.0)
        print("%-10s %8.3fs" % ("cp", t_cp))
        print("%-10s %8.3fs" % ("cp+sync", t_cps))
        print("%-10s %8.3fs  (open, deletes, exit)" % ("session", t_exit))
        print("%-10s %8.3fs  %5.2f x cp, %5.2f x cp+sync (target <= 2.2), %d messages kept" %
              ("update", t_update, t_update / t_cp, t_update / t_cps, kept))
        fresh = lambda: (shutil.copyfile(pristine, folder),
                         subprocess.run(["cat", folder], stdout=subprocess.DEVNULL))
        # The update's share is what the quitting session does beyond the exiting one.
        print("  cp+sync:   " + where_time_goes(["sh", "-c", 'cp "$0" "$1" && sync "$1"', pristine,
                                                 os.path.join(work, "copy")], env))
        os.remove(os.path.join(work, "copy"))
        print("  session:   " + where_time_goes(cmd, env, scripts["exit"], fresh))
        print("  with quit: " + where_time_goes(cmd, env, scripts["quit"], fresh))
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
