#!/usr/bin/env python3
"""MIME letters: summaries of encoded headers, and decoding a big base64 part.

  summaries  zelk -H on a folder whose every message has an encoded subject and author,
             next to the same folder in plain ASCII (same lengths of text, same bodies);
             the two run by turns, each run's times printed, the least of each compared
             (at least --runs runs, more while a least time has come only once)
  base64     zelk showing a letter with a 10 MB base64 attachment (decoded for its note),
             less opening that folder without showing it, next to base64 -d of the part

Targets: summaries at most 1.2 x plain; base64 at most 2 x base64 -d.

  bench/mime_bench.py --zelk build/zelk [--messages 100000] [--runs 7]
"""

import argparse
import base64
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile


def sandbox(root, folder_text):
    for d in ("home", "mail", "lib", "tmp"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    with open(os.path.join(root, "mail", "bench"), "wb") as f:
        f.write(folder_text)
    with open(os.path.join(root, "sys.rc"), "w") as f:
        f.write("MailDir=%s/mail\nZelkDir=%s/lib\n" % (root, root))
    with open(os.path.join(root, "usr.rc"), "w") as f:
        f.write("Home=%s/home\nMailbox=bench\n" % root)
    return {"HOME": root + "/home", "LOGNAME": "bench", "TMPDIR": root + "/tmp", "TZ": "UTC",
            "VESKSYSRC": root + "/sys.rc", "VESKUSRRC": root + "/usr.rc", "LC_ALL": "C.UTF-8",
            "PATH": "/usr/bin:/bin"}


def cpu_time(argv, env, stdin=b""):
    """Processor time (user + system) of one run: steadier than the clock on a shared
    machine."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(argv, env=env, input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def best_time(argv, env, runs, stdin=b""):
    """The least processor time of the runs."""
    return min(cpu_time(argv, env, stdin) for _ in range(runs))


def settled(times):
    """Whether the least time has come twice (within 3 %): a single quiet moment of a busy
    machine may favour one side."""
    least = min(times)
    return sum(t <= least * 1.03 for t in times) >= 2


def best_pair(first, second, runs):
    """The least time of each of two commands, run by turns so that a busy moment of the
    machine falls on both alike; more runs, up to four times as many, while either least
    time has not come twice. Every run's figures are printed. A first run of each, not
    counted, finds the files in the cache for the others."""
    cpu_time(*first)
    cpu_time(*second)
    t1, t2 = [], []
    while len(t1) < runs or (len(t1) < 4 * runs and not (settled(t1) and settled(t2))):
        t1.append(cpu_time(*first))
        t2.append(cpu_time(*second))
        print("  run %d: %.3f s, %.3f s, ratio %.2f" % (len(t1), t1[-1], t2[-1], t2[-1] / max(t1[-1], 1e-6)))
    return min(t1), min(t2)


def folders(n):
    rnd = random.Random(17)
    encoded, plain = [], []
    for i in range(n):
        name = "J\u00fcrgen M\u00fcller %d" % i
        subject = "Gr\u00fc\u00dfe aus K\u00f6ln, Nummer %d" % i
        b_name = "=?UTF-8?B?%s?=" % base64.b64encode(name.encode()).decode()
        q_subject = "=?UTF-8?Q?%s?=" % "".join(
            c if c.isalnum() and ord(c) < 128 else "_" if c == " " else "".join("=%02X" % b for b in c.encode())
            for c in subject)
        body = "body " * rnd.randint(1, 40)  # the same in both folders
        for out, who, subj in ((encoded, b_name, q_subject),
                               (plain, "J" * len(b_name), "S" * len(q_subject))):
            out.append("From u%d Fri Dec 25 10:%02d:00 2026\nFrom: %s <j%d@example.de>\n"
                       "Date: Fri, 25 Dec 2026 10:%02d:00 +0000\nSubject: %s\n\n%s\n\n"
                       % (i, i % 60, who, i, i % 60, subj, body))
    return "".join(encoded).encode(), "".join(plain).encode()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zelk", required=True)
    ap.add_argument("--messages", type=int, default=100000)
    ap.add_argument("--runs", type=int, default=7)
    args = ap.parse_args()
    zelk = os.path.abspath(args.zelk)
    root = tempfile.mkdtemp(prefix="mime-bench-")
    try:
        enc, plain = folders(args.messages)
        env_p = sandbox(root + "/p", plain)
        env_e = sandbox(root + "/e", enc)
        print("summaries (plain, encoded):")
        t_p, t_e = best_pair(([zelk, "-H"], env_p), ([zelk, "-H"], env_e), args.runs)
        print("summaries: plain %.3f s, encoded %.3f s, ratio %.2f (target <= 1.2)" % (t_p, t_e, t_e / t_p))

        data = os.urandom(10 * 1024 * 1024)
        part = base64.encodebytes(data)
        with open(root + "/part.b64", "wb") as f:
            f.write(part)
        letter = (b"From u Fri Dec 25 10:00:00 2026\nFrom: u@example.org\nSubject: big\nMIME-Version: 1.0\n"
                  b"Content-Type: multipart/mixed; boundary=b\n\n--b\n\nsee the file\n--b\n"
                  b"Content-Type: application/octet-stream; name=big.bin\nContent-Transfer-Encoding: base64\n\n"
                  + part + b"--b--\n")
        env_b = sandbox(root + "/b", letter)
        t_open = best_time([zelk, "-i", "-N"], env_b, args.runs, b"x\n")
        t_show = best_time([zelk, "-i", "-N"], env_b, args.runs, b"type 1\nx\n")
        t_b64 = best_time(["sh", "-c", "base64 -d %s/part.b64 >/dev/null" % root], env_b, args.runs)
        decode = max(t_show - t_open, 0.0)
        print("base64: base64 -d %.3f s, zelk's decoding %.3f s (show %.3f - open %.3f), ratio %.2f (target <= 2)"
              % (t_b64, decode, t_show, t_open, decode / t_b64))
    finally:
        shutil.rmtree(root)
    return 0


if __name__ == "__main__":
    sys.exit(main())
