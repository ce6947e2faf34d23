#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Fault soak: zem against zemsim on a line that loses bytes at random.

Runs `zem get` and `zem put` of 4 KiB, 100 KiB and 1 MiB (random data, and a file of one
repeated byte, '0' unless --byte says otherwise), a `zem backup` of 300 files and a `zem dump`, each against a zemsim of its own
that drops bytes in both directions with the chance p (--fault drop=p, one seed a run), for
p = 0.01 %, 0.02 %, 0.1 % and 0.5 %. Runs go in parallel, seed after seed round all the cases,
until the time budget is spent. Each run is judged:

  ok          exit 0, and the data are right (the file, the control's copy, every file of
              the backup, the same image as a run without faults)
  clean fail  exit code other than 0
  wrong+0     exit 0 but the data are wrong or missing (must never happen)
  hang        the run did not end within its time bound and was killed (must never happen)

Beside the figures stands what the block procedure allows: a block of about 267 bytes is lost
with q = 1 - (1 - p)^267, both sides give a block up after three attempts, so a transfer of B
data blocks comes through one try with (1 - q^3)^B; with R retries of the whole job,
1 - (1 - that)^(R + 1). `--retries` is passed only when `zem --help` offers it.

    bench/soak.py [--build build] [--seconds 1200] [--jobs N] [--seeds N] [--retries 3]
                  [--byte 0x30] [--only TEXT] [--rates P,P] [--keep]
"""

import argparse
import collections
import concurrent.futures
import math
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

RATES = [0.0001, 0.0002, 0.001, 0.005]
SIZES = [("4KiB", 4096), ("100KiB", 102400), ("1MiB", 1048576)]
BLOCK_DATA = 252  # data bytes of one S_FL
BLOCK_WIRE = 267  # bytes of such a block on the line, its handshake included
RETRY_PIECE = 63  # data bytes of an S_FL of a put tried again
BACKUP_FILES = 300
# The byte of the repeated-byte files: '0', as the zeros of an NC program. Two lost in one block
# pass the block check. With --byte 0 every single lost byte passes it as well.
REPEATED_BYTE = 0x30
BAUD = 9600
repeated_byte = REPEATED_BYTE
# A run that adds nothing to the control's log for this long has hung: longer than any wait of
# the protocol (the longest, a sender's drawn-out acknowledgement wait, is about 12 s) and than
# zem's reply limit.
STALL_SECONDS = 90
RUN_CAP_SECONDS = 900


def log(text):
    print(text, file=sys.stderr, flush=True)


class Programs:
    def __init__(self, build):
        build = os.path.abspath(build)
        self.zem = os.path.join(build, "bin", "zem")
        self.zemsim = os.path.join(build, "bin", "zemsim")
        for p in (self.zem, self.zemsim):
            if not os.access(p, os.X_OK):
                sys.exit(f"soak: {p} is missing; run make build first")
        # --retries is one of the options every command takes: zem's own help lists it.
        help_text = subprocess.run([self.zem, "--help"], capture_output=True, text=True)
        self.has_retries = "--retries" in help_text.stdout + help_text.stderr


def write_screen(path):
    """The control's screen: 640 x 490 pixels of colour numbers 0 to 31, bands and noise."""
    rng = random.Random(490)
    rows = []
    for y in range(490):
        band = (y // 30) % 16
        rows.append(bytes(band if rng.random() < 0.9 else rng.randrange(32) for _ in range(640)))
    with open(path, "wb") as f:
        f.write(b"P5\n640 490\n31\n" + b"".join(rows))


def case_data(kind, size, seed):
    if kind == "random":
        return random.Random(seed * 7919 + size).randbytes(size)
    return bytes([repeated_byte]) * size


def backup_files(seed):
    """300 files of 0 to 4,000 bytes, a tenth of them one repeated byte."""
    rng = random.Random(seed)
    files = {}
    for i in range(BACKUP_FILES):
        size = rng.randrange(0, 4001)
        data = bytes([repeated_byte]) * size if i % 10 == 0 else rng.randbytes(size)
        files[f"F{i:03d}.BIN"] = data
    return files


def blocks(size):
    return max(1, math.ceil(size / BLOCK_DATA))


def find_case_insensitive(directory, name):
    if not os.path.isdir(directory):
        return None
    for entry in os.listdir(directory):
        if entry.upper() == name.upper():
            return os.path.join(directory, entry)
    return None


def read_or_none(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


class Run:
    """One job against one zemsim: prepares its root, runs zem, judges the outcome."""

    def __init__(self, programs, case, rate, seed, work, retries, reference_image):
        self.programs = programs
        self.case = case
        self.rate = rate
        self.seed = seed
        self.work = work
        self.retries = retries
        self.reference_image = reference_image

    def start_sim(self, root, faults):
        # The fault seed differs for every case and rate, so that no two runs share their
        # losses; the data depend on the seed alone.
        fault_seed = (self.seed * 1000003 + int(self.rate * 1e6) * 7919 +
                      sum(self.case.label.encode())) % (1 << 63)
        args = [self.programs.zemsim, "--root", root, "--drive", "NC:", "--baud", str(BAUD),
                "--log", os.path.join(self.work, "telegrams.log"), "--seed", str(fault_seed)]
        if faults:
            args += ["--fault", faults]
        sim = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        line = sim.stdout.readline()
        match = re.match(r"zemsim: listening on (\S+)", line)
        if not match:
            stop(sim)
            raise RuntimeError(f"zemsim did not start: {line!r}")
        return sim, match.group(1)

    def zem(self, device, command, timeout):
        args = [self.programs.zem, "--device", device, "-b", str(BAUD), "-q"]
        sub, rest = command[0], command[1:]
        args.append(sub)
        if self.programs.has_retries and self.retries is not None:
            args += ["--retries", str(self.retries)]
        args += rest
        # No keyboard: no key can end a wait, and zem's reply limit applies.
        proc = subprocess.Popen(args, cwd=os.path.join(self.work, "pc"), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                start_new_session=True)
        # Progress is the control's log growing: a run that adds nothing to it for longer than
        # any wait of the protocol has hung; one still going at the cap is cut off.
        telegrams = os.path.join(self.work, "telegrams.log")
        started = last_change = time.monotonic()
        last_size = -1
        while True:
            try:
                _, err = proc.communicate(timeout=1)
                return proc.returncode, err.decode(errors="replace")
            except subprocess.TimeoutExpired:
                pass
            now = time.monotonic()
            size = os.path.getsize(telegrams) if os.path.exists(telegrams) else 0
            if size != last_size:
                last_size, last_change = size, now
            if now - last_change > STALL_SECONDS:
                stop(proc)
                return "hang", ""
            if now - started > timeout:
                stop(proc)
                return "cut", ""

    def execute(self):
        root = os.path.join(self.work, "root")
        os.makedirs(os.path.join(root, "NC"))
        os.makedirs(os.path.join(self.work, "pc"))
        op, kind, size = self.case.op, self.case.kind, self.case.size
        expected = None
        if op in ("get", "put"):
            expected = case_data(kind, size, self.seed)
            target = os.path.join(root, "NC", "DATA.BIN") if op == "get" else \
                os.path.join(self.work, "pc", "data.bin")
            with open(target, "wb") as f:
                f.write(expected)
        elif op == "backup":
            expected = backup_files(self.seed)
            for name, data in expected.items():
                with open(os.path.join(root, "NC", name), "wb") as f:
                    f.write(data)
        if op == "dump":
            write_screen(os.path.join(root, "screen.pnm"))
        faults = f"drop={self.rate}" if self.rate > 0 else ""
        sim, device = self.start_sim(root, faults)
        try:
            command = {
                "get": ["get", "NC:DATA.BIN", "back.bin"],
                "put": ["put", "data.bin", "NC:DATA.BIN"],
                "backup": ["backup", "saved"],
                "dump": ["dump", "screen.png"],
            }[op]
            code, err = self.zem(device, command, self.case.timeout(self.retries))
        finally:
            stop(sim)
        if code in ("hang", "cut"):
            return code, err
        right = self.data_right(root, expected)
        if code != 0:
            return "clean fail", err
        return ("ok" if right else "wrong+0"), err

    def data_right(self, root, expected):
        pc = os.path.join(self.work, "pc")
        op = self.case.op
        if op == "get":
            return read_or_none(os.path.join(pc, "back.bin")) == expected
        if op == "put":
            found = find_case_insensitive(os.path.join(root, "NC"), "DATA.BIN")
            return found is not None and read_or_none(found) == expected
        if op == "backup":
            saved = os.path.join(pc, "saved", "NC")
            for name, data in expected.items():
                found = find_case_insensitive(saved, name)
                if found is None or read_or_none(found) != data:
                    return False
            return True
        return read_or_none(os.path.join(pc, "screen.png")) == self.reference_image


def stop(proc):
    if proc.poll() is not None:
        return
    try:
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait(timeout=5)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()


class Case:
    def __init__(self, op, kind, size, label, data_blocks, datas=None):
        self.op, self.kind, self.size, self.label = op, kind, size, label
        self.data_blocks = data_blocks
        # The data of one run (seed 1), for the chance of the losses the block check cannot
        # see; None for the dump, whose telegrams the soak does not hold.
        self.datas = datas
        self._stats = {}

    def piece_stats(self, piece):
        """For each file, (zero bytes, pairs of equal bytes) of each of its pieces."""
        if piece not in self._stats:
            files = []
            for data in self.datas:
                stats = []
                for start in range(0, max(len(data), 1), piece):
                    counts = collections.Counter(data[start:start + piece])
                    stats.append((counts.get(0, 0), sum(n * (n - 1) // 2 for n in counts.values())))
                files.append(stats)
            self._stats[piece] = files
        return self._stats[piece]

    def timeout(self, retries):
        # The cap of one run: far above what a clean run takes (a few milliseconds a block),
        # with room for the waits of many recoveries.
        tries = 1 + (retries or 0)
        return min(RUN_CAP_SECONDS, tries * (120 + 0.1 * self.data_blocks))


def make_cases(dump_blocks):
    cases = []
    for op in ("get", "put"):
        for label, size in SIZES:
            for kind in ("random", "repeated"):
                cases.append(Case(op, kind, size, f"{op} {label} {kind}", blocks(size),
                                  [case_data(kind, size, 1)]))
    backup_blocks = sum(blocks(len(d)) for d in backup_files(0).values())
    cases.append(Case("backup", "", 0, f"backup {BACKUP_FILES} files", backup_blocks,
                      list(backup_files(1).values())))
    cases.append(Case("dump", "", 0, "dump", dump_blocks))
    return cases


def one_try(rate, data_blocks):
    q = 1 - (1 - rate) ** BLOCK_WIRE
    return (1 - q ** 3) ** data_blocks


def file_try_blind(rate, stats, piece, refused):
    """One try of a file with the losses the block check cannot see as well: a lost zero byte,
    or two equal bytes lost from one block, pass it (to first order: zeros * p + pairs * p^2).
    `refused`: a fetch refuses a piece that came short, so only three damaged attempts pass."""
    q = 1 - (1 - rate) ** (piece + BLOCK_WIRE - BLOCK_DATA)
    chance = 1.0
    for zeros, pairs in stats:
        blind = min(1.0, zeros * rate + pairs * rate ** 2)
        chance *= (1 - q ** 3) * (1 - (blind ** 3 if refused else blind))
    return chance


def one_try_blind(rate, case, piece=BLOCK_DATA):
    chance = 1.0
    for stats in case.piece_stats(piece):
        chance *= file_try_blind(rate, stats, piece, case.op != "put")
    return chance


def with_retries_blind(rate, case, retries):
    """Each file tried again on its own (a backup's too); a put in pieces of RETRY_PIECE bytes."""
    chance = 1.0
    files = zip(case.piece_stats(BLOCK_DATA), case.piece_stats(RETRY_PIECE))
    for first_stats, small_stats in files:
        first = file_try_blind(rate, first_stats, BLOCK_DATA, case.op != "put")
        again = file_try_blind(rate, small_stats, RETRY_PIECE, False) if case.op == "put" \
            else first
        chance *= 1 - (1 - first) * (1 - again) ** retries
    return chance


def reference_dump(programs, scratch):
    """A dump without faults: the image every faulty run must give, and its S_SD count."""
    work = os.path.join(scratch, "reference")
    os.makedirs(work)
    run = Run(programs, Case("dump", "", 0, "dump", 1), 0, 0, work, None, None)
    outcome, err = run.execute()
    image = read_or_none(os.path.join(work, "pc", "screen.png"))
    if outcome == "hang" or image is None:
        sys.exit(f"soak: the reference dump failed: {err}")
    with open(os.path.join(work, "telegrams.log")) as f:
        count = sum(1 for line in f if line.startswith("CTL>PC S_SD"))
    return image, max(1, count)


def print_targets(results):
    """The goals the soak is held against, each with what this run measured."""

    def share(match, rate):
        ok = runs = 0
        for (label, r), counts in results.items():
            if r == rate and match(label):
                ok += counts.get("ok", 0)
                runs += sum(counts.values())
        return ok, runs

    def line(text, ok, runs, least):
        if runs == 0:
            print(f"  {text}: no runs")
            return
        verdict = "met" if ok / runs >= least else "NOT met"
        print(f"  {text}: {ok} of {runs} ({100 * ok / runs:.1f} %, goal {100 * least:g} %) {verdict}")

    print("\nGoals:")
    ok, runs = share(lambda l: ("get 100KiB" in l or "put 100KiB" in l), 0.0002)
    line("0.02 %, 100 KiB get and put end with exit 0 and the right data", ok, runs, 0.99)
    ok, runs = share(lambda l: "1MiB" in l or l.startswith("backup"), 0.0002)
    line("0.02 %, 1 MiB get and put and the backups complete", ok, runs, 1.0)
    ok, runs = share(lambda l: ("get 4KiB" in l or "put 4KiB" in l), 0.001)
    line("0.1 %, 4 KiB get and put end with exit 0 and the right data", ok, runs, 0.99)
    wrong = sum(c.get("wrong+0", 0) for c in results.values())
    hangs = sum(c.get("hang", 0) for c in results.values())
    print(f"  every rate: wrong data with exit 0: {wrong}, hangs: {hangs} (goal 0 and 0) "
          f"{'met' if wrong == 0 and hangs == 0 else 'NOT met'}")


def main():
    parser = argparse.ArgumentParser(description="zem against a lossy zemsim line")
    parser.add_argument("--build", default="build")
    parser.add_argument("--seconds", type=float, default=1200, help="time budget for new runs")
    parser.add_argument("--jobs", type=int, default=max(1, min(8, (os.cpu_count() or 2) // 2)))
    parser.add_argument("--seeds", type=int, default=1000, help="at most this many seeds a case")
    parser.add_argument("--retries", type=int, default=3, help="passed when zem offers it")
    parser.add_argument("--keep", action="store_true", help="keep the work directories")
    parser.add_argument("--only", default="", help="only cases whose label holds this text")
    parser.add_argument("--rates", default="",
                        help="comma-separated loss rates instead of all, e.g. 0.0002,0.001")
    parser.add_argument("--byte", type=lambda v: int(v, 0), default=REPEATED_BYTE,
                        help="the byte of the repeated-byte files (default 0x30)")
    args = parser.parse_args()
    global repeated_byte, RATES
    if args.rates:
        RATES = [float(r) for r in args.rates.split(",")]
    repeated_byte = args.byte & 0xFF

    programs = Programs(args.build)
    retries = args.retries if programs.has_retries else None
    scratch = tempfile.mkdtemp(prefix="zem-soak-")
    image, dump_blocks = reference_dump(programs, scratch)
    cases = [c for c in make_cases(dump_blocks) if args.only in c.label]
    log(f"soak: {len(cases)} cases x {len(RATES)} rates, {args.jobs} jobs, "
        f"{args.seconds:.0f} s, retries: {retries if retries is not None else 'not offered'}")

    results = {}  # (label, rate) -> {outcome: count}
    failures = []
    reasons = {}  # "op: zem's last message" -> count, of the clean failures
    lock = threading.Lock()
    deadline = time.monotonic() + args.seconds
    started = time.monotonic()

    def jobs():
        for seed in range(1, args.seeds + 1):
            for case in cases:
                for rate in RATES:
                    yield case, rate, seed

    def work(case, rate, seed):
        if time.monotonic() > deadline:
            return
        directory = tempfile.mkdtemp(prefix="run-", dir=scratch)
        try:
            outcome, err = Run(programs, case, rate, seed, directory, retries, image).execute()
        except (OSError, RuntimeError) as problem:  # the driver's own trouble, not zem's
            outcome, err = "error", str(problem)
        with open(os.path.join(directory, "run.txt"), "w") as f:
            f.write(f"{case.label}\np={rate}\nseed={seed}\n{outcome}\n{err}")
        with lock:
            counts = results.setdefault((case.label, rate), {})
            counts[outcome] = counts.get(outcome, 0) + 1
            if outcome == "clean fail":
                lines = [l for l in err.strip().splitlines() if l.strip()]
                reason = f"{case.op} p={100 * rate:g}%: {lines[-1] if lines else '(nothing on standard error)'}"
                reasons[reason] = reasons.get(reason, 0) + 1
            if outcome in ("wrong+0", "hang", "error"):
                failures.append(f"{outcome}: {case.label} p={rate} seed={seed} in {directory}"
                                + (f": {err}" if outcome == "error" else ""))
        if not args.keep and outcome not in ("wrong+0", "hang", "error"):
            shutil.rmtree(directory, ignore_errors=True)

    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        pending = set()
        for job in jobs():
            if time.monotonic() > deadline:
                break
            pending.add(pool.submit(work, *job))
            if len(pending) >= 2 * args.jobs:
                done, pending = concurrent.futures.wait(
                    pending, return_when=concurrent.futures.FIRST_COMPLETED)
                for d in done:
                    d.result()
        for d in concurrent.futures.as_completed(pending):
            d.result()

    elapsed = time.monotonic() - started
    print(f"\nzem fault soak: drop=p both ways, {BAUD} baud, {args.jobs} jobs, "
          f"repeated byte 0x{repeated_byte:02x}, "
          f"{elapsed:.0f} s, retries {retries if retries is not None else 'not offered by zem'}")
    header = (f"{'case':<24} {'p':>7} {'runs':>5} {'ok':>5} {'clean':>6} {'wrong+0':>8} "
              f"{'hang':>5} {'cut':>4} {'ok %':>6} {'1 try':>7} {'retries':>8} {'1 try*':>7} "
              f"{'retries*':>8} {'B':>6}")
    print(header)
    print("-" * len(header))
    totals = {}
    for case in cases:
        for rate in RATES:
            counts = results.get((case.label, rate), {})
            runs = sum(counts.values())
            for k, v in counts.items():
                totals[k] = totals.get(k, 0) + v
            ok = counts.get("ok", 0)
            p1 = one_try(rate, case.data_blocks)
            pr = 1 - (1 - p1) ** (1 + (retries or 0))
            ok_pct = f"{100 * ok / runs:5.1f}" if runs else "    -"
            if case.datas is not None:
                b1 = one_try_blind(rate, case, BLOCK_DATA)
                br = with_retries_blind(rate, case, retries or 0)
                blind = f"{100 * b1:>6.1f}% {100 * br:>7.1f}%"
            else:
                blind = f"{'-':>7} {'-':>8}"
            print(f"{case.label:<24} {100 * rate:>6.2f}% {runs:>5} {ok:>5} "
                  f"{counts.get('clean fail', 0):>6} {counts.get('wrong+0', 0):>8} "
                  f"{counts.get('hang', 0):>5} {counts.get('cut', 0):>4} {ok_pct:>6} "
                  f"{100 * p1:>6.1f}% {100 * pr:>7.1f}% {blind} "
                  f"{case.data_blocks:>6}")
    print("-" * len(header))
    runs = sum(totals.values())
    print(f"{'all':<24} {'':>7} {runs:>5} {totals.get('ok', 0):>5} "
          f"{totals.get('clean fail', 0):>6} {totals.get('wrong+0', 0):>8} "
          f"{totals.get('hang', 0):>5} {totals.get('cut', 0):>4}")
    print("\n1 try: (1 - q^3)^B with q = 1 - (1 - p)^267 and B data blocks; retries: "
          "1 - (1 - that)^(R + 1).\n1 try*, retries*: the same with the losses the block check "
          "cannot see, worked out from the data\n(a lost zero byte, two equal bytes lost from one "
          f"block); a put tries again in pieces of {RETRY_PIECE} bytes, a fetch refuses a piece "
          "that came short,\na backup tries each file again on its own.\n"
          "clean: exit code not 0; wrong+0: exit 0 with wrong or "
          f"missing data; hang: nothing on the line for {STALL_SECONDS} s; cut: still going "
          "at the run's cap, stopped.")
    print_targets(results)
    if reasons:
        print("\nWhy the clean failures failed (zem's last message):")
        for reason, n in sorted(reasons.items(), key=lambda item: -item[1]):
            print(f"{n:>6}  {reason}")
    for f in failures:
        print(f)
    if not args.keep and not failures:
        shutil.rmtree(scratch, ignore_errors=True)
    if totals.get("error", 0):
        print(f"{totals['error']} runs could not be made (the driver's trouble, listed above)")
    return 1 if totals.get("wrong+0", 0) or totals.get("hang", 0) or totals.get("error") else 0


if __name__ == "__main__":
    sys.exit(main())
