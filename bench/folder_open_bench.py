#!/usr/bin/env python3
"""Opening a large folder, next to cp of the same file.

Generates a folder (default 100,000 messages, about 700 MiB) of varied sizes and header
forms in a temporary directory, then times:
  cp         copying the folder
  zelk -H    headers-only mode: read-only, no working copy is written
  open+quit  opening the folder normally (the working copy is written) and quitting
             without changes
and prints each time with its ratio to cp, where the time of each goes (user and system
time; the count and bytes of its reads, writes and syncs when strace is installed), and the
memory per message (the growth of the maximum resident size over a one-message folder,
divided by the message count).

Targets: -H at most 0.6 x cp, open+quit at most 1.1 x cp, at most 120 bytes per message
including its two date strings.

  bench/folder_open_bench.py --zelk build/zelk [--messages 100000] [--runs 3] [--keep DIR]
"""

import argparse
import os
import random
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time

SEP_DATES = [
    "Tue Jan  1 10:00:00 1991",
    "Wed Mar 13 22:51:07 2024",
    "Fri, 5 Jul 2019 08:15:00 +0200",
    "Mon Dec 31 23:59:59 EST 1990",
]
DATE_HEADERS = [
    "Date: Tue, 1 Jan 1991 10:00:00 -0500",
    "Date: Wed, 13 Mar 2024 22:51:07 +0000 (UTC)",
    "Date: 5 Jul 19 08:15 GMT",
    "Date: Monday, 31-Dec-90 23:59:59 EST",
]
WORDS = ("mail folder message reader modem dial line packet spool queue host news "
         "batch letter reply forward header summary table working copy update").split()


def make_body(rng, size):
    lines = []
    total = 0
    while total < size:
        n = rng.randint(3, 14)
        line = " ".join(rng.choice(WORDS) for _ in range(n))
        r = rng.random()
        if r < 0.01:
            line = "From the desk of " + line  # a "From " body line that is no separator
        elif r < 0.02:
            line = ">From " + line
        elif r < 0.03:
            line = "x" * rng.randint(600, 2000)  # longer than a line piece
        lines.append(line)
        total += len(line) + 1
    return "\n".join(lines) + "\n"


def generate(path, count, seed=1):
    rng = random.Random(seed)
    bodies = [make_body(rng, s) for s in (300, 1500, 4000, 6500, 9000, 20000, 60000)]
    weights = [10, 20, 25, 20, 15, 8, 2]
    with open(path, "w", buffering=1 << 20) as f:
        for i in range(count):
            sender = "user%d@host%d.example.org" % (i % 997, i % 31)
            parts = ["From %s %s\n" % (sender, SEP_DATES[i % len(SEP_DATES)])]
            if i % 7 == 0:
                parts.append(">From relay%d %s remote from gw%d\n" % (i % 13, SEP_DATES[0], i % 5))
            parts.append("Received: from host%d.example.org by mail.example.org;\n\t%s\n"
                         % (i % 31, DATE_HEADERS[i % len(DATE_HEADERS)][6:]))
            parts.append("From: User %d <%s>\n" % (i, sender))
            parts.append("To: someone@example.org,\n    other@example.org\n")
            parts.append("Subject: message number %d about %s\n" % (i, rng.choice(WORDS)))
            if i % 5 != 0:
                parts.append(DATE_HEADERS[i % len(DATE_HEADERS)] + "\n")
            if i % 3 == 0:
                parts.append("Status: %s\n" % ("RO", "O", "N", "ROr")[i % 4])
            eol = "\r\n" if i % 11 == 0 else "\n"
            parts.append(eol)
            parts.append(rng.choices(bodies, weights)[0])
            f.write("".join(parts))


def run_timed(cmd, stdin=None, env=None):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    p = subprocess.run(cmd, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                       env=env)
    elapsed = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if p.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(cmd), p.returncode, p.stderr.decode()[-500:]))
    return elapsed, after.ru_maxrss


def max_rss_kib(cmd, env):
    # A child forked from this interpreter starts with its pages counted, so the peak is
    # taken by time(1) around the program alone.
    if not os.path.exists("/usr/bin/time"):
        return None
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    return int(out.stderr.strip().splitlines()[-1])


IO_CALLS = ("read", "pread64", "readv", "preadv", "write", "pwrite64", "writev", "pwritev",
            "copy_file_range", "sendfile", "splice", "fsync", "fdatasync", "sync", "syncfs")


def where_time_goes(cmd, env, stdin_path=None, prepare=None):
    """One more run of cmd, telling where its time goes: user and system time from
    getrusage, and each I/O call's count and bytes (the sum of what it returned) and the
    syncs from strace, when strace is installed."""
    def run(prefix):
        if prepare:
            prepare()
        with open(stdin_path or os.devnull) as stdin:
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            subprocess.run(prefix + cmd, stdin=stdin, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, env=env)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
        return after.ru_utime - before.ru_utime, after.ru_stime - before.ru_stime

    user, system = run([])
    parts = ["user %.3fs, system %.3fs" % (user, system)]
    strace = shutil.which("strace")
    if not strace:
        return "; ".join(parts + ["I/O calls not measured (no strace)"])
    fd, log = tempfile.mkstemp(prefix="strace.")
    os.close(fd)
    try:
        run([strace, "-f", "-qq", "-o", log, "-e", "trace=" + ",".join(IO_CALLS)])
        calls, sizes = {}, {}
        pattern = re.compile(r"^\d+\s+(?:<\.\.\. )?(\w+)(?:\(| resumed>).*\)\s+=\s+(-?\d+)")
        with open(log, errors="replace") as f:
            for line in f:
                m = pattern.match(line)
                if not m:
                    continue
                name, ret = m.group(1), int(m.group(2))
                calls[name] = calls.get(name, 0) + 1
                sizes[name] = sizes.get(name, 0) + max(ret, 0)
    finally:
        os.remove(log)
    for name in IO_CALLS:
        if name not in calls:
            continue
        if name in ("fsync", "fdatasync", "sync", "syncfs"):
            parts.append("%s %d" % (name, calls[name]))
        else:
            parts.append("%s %d x, %.1f MiB" % (name, calls[name], sizes[name] / 2**20))
    if not any(n in calls for n in ("fsync", "fdatasync", "sync", "syncfs")):
        parts.append("no syncs")
    return "; ".join(parts)


def best(runs, fn):
    return min(fn() for _ in range(runs))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zelk", default=os.environ.get("ZELK_BIN", "build/zelk"))
    ap.add_argument("--messages", type=int, default=100000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--keep", help="generate into (and keep) this directory")
    args = ap.parse_args()

    zelk = os.path.abspath(args.zelk)
    work = args.keep or tempfile.mkdtemp(prefix="folder_open_bench.")
    os.makedirs(work, exist_ok=True)
    home = os.path.join(work, "home")
    tmp = os.path.join(work, "tmp")
    for d in (home, tmp, os.path.join(work, "mail")):
        os.makedirs(d, exist_ok=True)
    folder = os.path.join(work, "folder")
    small = os.path.join(work, "small")
    rc = os.path.join(work, "rc")
    with open(rc, "w") as f:
        f.write("Home=%s\nMailDir=%s\nMailbox=bench\n" % (home, os.path.join(work, "mail")))
    env = {"HOME": home, "LOGNAME": "bench", "TMPDIR": tmp, "PATH": os.environ.get("PATH", ""),
           "VESKSYSRC": rc, "VESKUSRRC": rc, "MAILRC": "/dev/null", "ZELKRC": "/dev/null"}
    quit_file = os.path.join(work, "quit")
    with open(quit_file, "w") as f:
        f.write("q\n")

    try:
        if not os.path.exists(folder):
            t = time.perf_counter()
            generate(folder, args.messages)
            print("generated %d messages, %.1f MiB in %.1fs" %
                  (args.messages, os.path.getsize(folder) / 2**20, time.perf_counter() - t))
        generate(small, 1)
        copy = os.path.join(work, "copy")

        def cp():
            r = run_timed(["cp", folder, copy])[0]
            os.remove(copy)
            return r

        def headers():
            return run_timed([zelk, "-N", "-H", "-f", folder], env=env)[0]

        def open_quit():
            with open(quit_file) as q:
                return run_timed([zelk, "-i", "-N", "-f", folder], stdin=q, env=env)[0]

        # Warm the page cache so that every contender reads from memory.
        run_timed(["cat", folder], stdin=None)
        t_cp = best(args.runs, cp)
        t_h = best(args.runs, headers)
        t_o = best(args.runs, open_quit)
        print("%-10s %8.3fs" % ("cp", t_cp))
        print("%-10s %8.3fs  %5.2f x cp  (target <= 0.6)" % ("zelk -H", t_h, t_h / t_cp))
        print("%-10s %8.3fs  %5.2f x cp  (target <= 1.1)" % ("open+quit", t_o, t_o / t_cp))
        print("  cp:        " + where_time_goes(["cp", folder, copy], env,
                                                 prepare=lambda: os.path.exists(copy) and os.remove(copy)))
        print("  zelk -H:   " + where_time_goes([zelk, "-N", "-H", "-f", folder], env))
        print("  open+quit: " + where_time_goes([zelk, "-i", "-N", "-f", folder], env, quit_file))
        if os.path.exists(copy):
            os.remove(copy)

        big = max_rss_kib([zelk, "-N", "-H", "-f", folder], env)
        base = max_rss_kib([zelk, "-N", "-H", "-f", small], env)
        if big is None or base is None:
            print("memory    (no /usr/bin/time to measure it)")
        else:
            per = (big - base) * 1024.0 / args.messages
            print("memory    %8.1f bytes per message (target <= 120; max RSS %d KiB over %d KiB)" % (per, big, base))
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
