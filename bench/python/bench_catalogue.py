#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Catalogue queries and cross-matches, timed.

cone:  a synthetic catalogue of --points rows (order --order) partitioned,
       then cone searches of 0.1, 1 and 10 degrees (best of 5, centres
       from a fixed seed) beside a numpy scan of every sector file.
match: for each size N of --sizes (rows on each side; default 10^5, 10^6,
       10^7) the sets of crossmatch_cases.py (--sets: uniform and shifted
       at 1 arcsec, clumped at 1 and 60 arcsec), each side written as a
       .npy file of id, lon, lat and partitioned (order --match-order; by
       default the smallest with about 10^5 rows a file), then
       tesmor.catalogue.crossmatch with k=1 from the folders to a
       DataFrame on each number of workers K of --workers (0: in this
       process, no client), and on the largest K also with out= (the
       workers write the matches). Beside them, in the same run and on the
       same rows:
         scipy's cKDTree in one process, on the rows in memory;
         the zone baseline (zone_baseline.py) on K processes for each K:
         cKDTree in K plain processes, each matching a band of
         declination zones of a against b's rows in that band grown by
         the radius, giving the same columns.
       Every result is checked against cKDTree's pairs and separations;
       the run stops at a difference. With --out-only (catalogues too large
       for one process): no cKDTree and only the out= runs, each beside
       the zone baseline writing its matches as files, checked against its
       count of matches and the matches of 10^5 rows of a drawn at random.
       Input rows are len(a) + len(b); per core, over K. Each time is the
       best of --repeat runs, one where a run takes over 10 s. Peak memory
       per worker is each worker's own VmHWM, started afresh before each
       case (a spawned process's getrusage ru_maxrss starts at its
       parent's peak, here the benchmark's own rows and trees). The figures
       end in Markdown tables, one per K, and the goals the run measured,
       met or missed.

Pin the run (taskset -c) to K + 1 idle cores, and read the load printed.

usage: bench_catalogue.py [--points N] [--order N] [--sizes N,N,...]
       [--sets uniform,shifted,clumped] [--match-order N] [--workers 1,8]
       [--repeat R] [--tmp DIR] [--skip-astropy] [--only cone|match]
       [--out-only]
"""
import argparse
import contextlib
import math
import os
import resource
import shutil
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

import numpy as np

import tesmor.catalogue as tc
from crossmatch_cases import ARCSEC, SET_NAMES, ckdtree_match, match_sets
from tesmor.catalogue import cluster
from tesmor.catalogue.geometry import angular_distance_deg
from zone_baseline import SEPARATION, written_files, zone_match


def best(f, repeat=5):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        f()
        times.append(time.perf_counter() - start)
    return min(times)


def cone_figures(args, work):
    folder = work / "cone"
    tc.partition(
        out=folder,
        synthetic=args.points,
        order=args.order,
        workers=8,
        chunk_rows=3_125_000,
        check=False,
    )
    cat = tc.open(folder)
    rng = np.random.default_rng(5)
    print(
        f"cone searches on {len(cat)} rows, order {cat.order}, {len(cat.sectors)} files"
    )
    print(
        f"{'radius':>7} {'rows':>9} {'files':>6} {'cone s':>9} {'scan s':>9} {'ratio':>7}"
    )
    for radius in (0.1, 1.0, 10.0):
        lon, lat = rng.random() * 360, np.degrees(np.arcsin(rng.random() * 2 - 1))
        found = cat.cone(lon, lat, radius)

        def scan():
            hits = 0
            for s in cat.sectors.tolist():
                t = np.load(cat.path(s))
                hits += int(
                    np.sum(angular_distance_deg(lon, lat, t["lon"], t["lat"]) <= radius)
                )
            return hits

        assert scan() == len(found)
        cone_s, scan_s = best(lambda: cat.cone(lon, lat, radius)), best(scan, 1)
        import tesmor

        files = len(
            np.intersect1d(
                tesmor.cone_sectors(lon, lat, radius, cat.limit, cat.order), cat.sectors
            )
        )
        print(
            f"{radius:>7g} {len(found):>9} {files:>6} {cone_s:>9.4f} {scan_s:>9.2f} {scan_s / cone_s:>7.0f}"
        )
    shutil.rmtree(folder)


def peak_mib():
    """This process's own peak resident memory, MiB (VmHWM)."""
    with open("/proc/self/status", encoding="ascii") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def reset_peak():
    """Starts this process's peak resident memory (VmHWM) afresh, at what
    it holds now."""
    with open("/proc/self/clear_refs", "w", encoding="ascii") as f:
        f.write("5")


def cpu_seconds():
    """This process's CPU time so far, every thread of it: (user, system)."""
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return np.array([usage.ru_utime, usage.ru_stime])


# A case runs once only where one run takes longer than this.
LONG_RUN_S = 10.0
# Rows of a whose matches are compared where not all of them are.
SAMPLE_ROWS = 100_000
ROW_DTYPE = np.dtype([("id", "<i8"), ("lon", "<f8"), ("lat", "<f8")])
WRITE_ROWS = 10_000_000
# The goals, at 1 arcsec: input rows a second per core on 1 worker and
# its ratio to cKDTree (10^7 rows a side); the per-core rate on 8 workers
# against 1 worker's and 8 workers against the zone baseline on 8.
GOAL_RATE_PER_CORE = 10e6
GOAL_CKDTREE_RATIO = 10.0
GOAL_SCALING = 0.7
GOAL_ZONE_RATIO = 3.0


def timed(function, repeat, before=None):
    """(best seconds, last result) of up to `repeat` runs, only one where it
    took over LONG_RUN_S; `before` runs before each, untimed."""
    best, result = math.inf, None
    for _ in range(repeat):
        if before:
            before()
        result = None
        start = time.perf_counter()
        result = function()
        seconds = time.perf_counter() - start
        best = min(best, seconds)
        if seconds > LONG_RUN_S:
            break
    return best, result


def order_for(rows):
    """The smallest order holding at most about 10^5 rows a file on a
    uniform sky (docs/catalogue.md, Choosing the order)."""
    return max(1, math.ceil(math.sqrt(rows / (4 * 100_000))))


def fresh_folder(path):
    shutil.rmtree(path, ignore_errors=True)
    path.mkdir()


@dataclass
class Pairs:
    """Pairs (id of a, id of b) as keys id_a * n + id_b, sorted, with their
    separations."""

    key: np.ndarray
    sep: np.ndarray

    @classmethod
    def of(cls, id_a, id_b, sep, n):
        key = np.asarray(id_a, dtype=np.int64) * n + np.asarray(id_b, dtype=np.int64)
        order = np.argsort(key, kind="stable")
        return cls(key[order], np.asarray(sep, dtype=np.float64)[order])


# Separations further apart than this from the reference's stop the run;
# nearer but not equal ones are reported (two formulas' rounding).
SEPARATION_SLACK_DEG = 1e-12


def differences(got, want, n):
    """What differs between two sets of pairs: (a fault that stops the run,
    a note); empty strings for nothing."""
    if not np.array_equal(got.key, want.key):
        extra = np.setdiff1d(got.key, want.key)
        missing = np.setdiff1d(want.key, got.key)

        def show(keys):
            return ", ".join(f"(a {k // n}, b {k % n})" for k in keys[:5].tolist())

        return (
            f"{len(got.key)} pairs against {len(want.key)}; {len(extra)} more: "
            f"{show(extra)}; {len(missing)} missing: {show(missing)}",
            "",
        )
    apart = np.abs(got.sep - want.sep)
    off = np.flatnonzero(apart > 0)
    if not len(off):
        return "", ""
    i = off[np.argmax(apart[off])]
    text = (
        f"{len(off)} of {len(got.key)} separations differ, by up to {apart[i]:.3g} "
        f"degrees (a {got.key[i] // n}, b {got.key[i] % n}: {got.sep[i]!r} "
        f"against {want.sep[i]!r})"
    )
    return (text, "") if apart[i] > SEPARATION_SLACK_DEG else ("", text)


def check(label, got, want, n, against):
    fault, note = differences(got, want, n)
    if fault:
        raise SystemExit(f"{label}: the matches differ from {against}'s: {fault}")
    if note:
        print(f"{label}: note: {note}", flush=True)


@dataclass
class Case:
    """A set matched at a radius: its files and catalogues, and the figures
    measured on them."""

    rows: int
    name: str
    arcsec: float
    a_npy: Path
    b_npy: Path
    a: Path
    b: Path
    want: Pairs | None = None
    pairs: int = 0
    ckdtree_s: float = math.nan
    zone_s: dict = field(default_factory=dict)
    tesmor_s: dict = field(default_factory=dict)
    out_s: dict = field(default_factory=dict)
    peak_mib: dict = field(default_factory=dict)
    cpu_s: dict = field(default_factory=dict)

    @property
    def label(self):
        return f'{self.rows:>10} {self.name:>8} {self.arcsec:>3g}"'

    @property
    def radius(self):
        return self.arcsec * ARCSEC

    @property
    def zone_out(self):
        return self.a.parent / f"zone-{self.name}-{self.arcsec:g}"

    def per_core(self, seconds, k):
        """Input rows (both sides) a second and core."""
        return 2 * self.rows / seconds / k


def write_side(path, lon, lat):
    """A side's rows (id from 0, lon, lat) as a .npy file, written in
    pieces."""
    rows = np.lib.format.open_memmap(
        path, mode="w+", dtype=ROW_DTYPE, shape=(len(lon),)
    )
    for lo in range(0, len(lon), WRITE_ROWS):
        hi = min(len(lon), lo + WRITE_ROWS)
        rows["id"][lo:hi] = np.arange(lo, hi)
        rows["lon"][lo:hi] = lon[lo:hi]
        rows["lat"][lo:hi] = lat[lo:hi]
    rows.flush()
    del rows


def make_cases(args, n, folder, partition_workers):
    """The cases of n rows a side, each side written once as .npy and
    partitioned (the shifted set's a is the uniform set's); returns them
    with the sets' rows in memory."""
    sets = match_sets(n, args.sets)
    stems = {}
    cases = []
    for name, a, b, arcsec in sets:
        paths = []
        for tag, side in (("a", a), ("b", b)):
            if id(side) not in stems:
                stems[id(side)] = f"{name}-{tag}"
                write_side(folder / f"{name}-{tag}.npy", *side)
            paths.append(stems[id(side)])
        npys = [folder / f"{p}.npy" for p in paths]
        cases.append(Case(n, name, arcsec, *npys, *(folder / p for p in paths)))
    if args.out_only:
        # Only cKDTree in one process matches the rows in memory.
        sets = [None] * len(sets)
    order = args.match_order or order_for(n)
    with cluster.dask_client(workers=partition_workers) as client:
        for stem in stems.values():
            tc.partition(
                [folder / f"{stem}.npy"],
                folder / stem,
                order=order,
                client=client,
                check=False,
            )
    files = len(tc.open(cases[0].a).sectors)
    print(
        f"{n} rows a side, order {order} ({files} files a catalogue); "
        f"load average {os.getloadavg()[0]:.1f}",
        flush=True,
    )
    return cases, sets


def rate_text(case, seconds, k):
    return (
        f"{seconds:9.3f} s {2 * case.rows / seconds / 1e6:8.2f} M input rows/s, "
        f"{case.per_core(seconds, k) / 1e6:7.2f} per core"
    )


def astropy_figure(case, a, b):
    from astropy import units as u
    from astropy.coordinates import SkyCoord, match_coordinates_sky

    def match():
        ca = SkyCoord(a[0] * u.deg, a[1] * u.deg)
        cb = SkyCoord(b[0] * u.deg, b[1] * u.deg)
        return match_coordinates_sky(ca, cb)

    seconds, _ = timed(match, 1)
    print(
        f"{case.label} astropy match_coordinates_sky {rate_text(case, seconds, 1)} "
        "(nearest at any distance)",
        flush=True,
    )


def reference_figures(args, cases, sets, workers):
    """cKDTree in one process (not with --out-only) and the zone baseline on
    each number of processes, each checked against cKDTree."""
    for case, rows in zip(cases, sets):
        if not args.out_only:
            _, a, b, _ = rows
            case.ckdtree_s, (ai, bi, sep) = timed(
                lambda: ckdtree_match(a, b, case.radius), args.repeat
            )
            case.want = Pairs.of(ai, bi, sep, case.rows)
            case.pairs = len(ai)
            print(
                f"{case.label} scipy cKDTree, one process  "
                f"{rate_text(case, case.ckdtree_s, 1)}; {case.pairs} pairs",
                flush=True,
            )
            del ai, bi, sep
            if case.name == "shifted" and not args.skip_astropy:
                astropy_figure(case, a, b)
        for k in sorted({cores(w) for w in workers}):
            if args.out_only:
                case.zone_s[k], case.pairs = timed(
                    lambda: zone_match(
                        case.a_npy, case.b_npy, case.radius, k, case.zone_out
                    ),
                    args.repeat,
                    lambda: fresh_folder(case.zone_out),
                )
            else:
                case.zone_s[k], got = timed(
                    lambda: zone_match(case.a_npy, case.b_npy, case.radius, k),
                    args.repeat,
                )
                check(
                    f"{case.label}, zone baseline on {k}",
                    Pairs.of(got.id_a, got.id_b, got.separation_deg, case.rows),
                    case.want,
                    case.rows,
                    "cKDTree",
                )
                del got
            print(
                f"{case.label} zone baseline, {k:>2} processes "
                f"{rate_text(case, case.zone_s[k], k)}; {case.pairs} pairs",
                flush=True,
            )


def catalogue_files(folder):
    cat = tc.open(folder)
    return [cat.path(s) for s in cat.sectors.tolist()]


def read_matches(paths, chosen=None):
    """(id_a, id_b, separation_deg) of the matches in .npy files of matches,
    or of the rows of a whose ids are marked in `chosen`."""
    parts = []
    for path in paths:
        m = np.load(path, mmap_mode="r")
        if chosen is not None:
            m = m[chosen[m["id_a"]]]
        parts.append((m["id_a"].copy(), m["id_b"].copy(), m[SEPARATION].copy()))
    return tuple(
        np.concatenate([p[i] for p in parts]) if parts else np.empty(0)
        for i in range(3)
    )


def cpu_text(seconds):
    user, system = seconds
    return f"{user + system:.2f} s a run ({user:.2f} user, {system:.2f} system)"


def cores(k):
    """The cores of a run on k workers, 0 for this process without a client."""
    return max(k, 1)


def workers_text(k):
    if k == 0:
        return "in this process"
    return f"{k:>2} worker" + ("s" if k > 1 else "")


def tesmor_figures(args, cases, k, largest):
    """The catalogue's cross-match on k workers (0: in this process, no
    client): to a DataFrame (not with --out-only) and with out= (with
    --out-only, or on the largest k), each checked."""
    with cluster.dask_client(workers=k) if k else contextlib.nullcontext() as client:
        if client:
            client.run(warm_up)
        for case in cases:
            if client:
                client.run(reset_peak)
                before = sum(client.run(cpu_seconds).values(), np.zeros(2))
            else:
                before = cpu_seconds()
            runs = 0

            def counted(function):
                nonlocal runs
                runs += 1
                return function()

            frame = lambda: tc.crossmatch(case.a, case.b, case.radius, client=client)
            out = case.a.parent / "matches"
            written = lambda: tc.crossmatch(
                case.a, case.b, case.radius, out=out, client=client
            )
            clear = lambda: shutil.rmtree(out, ignore_errors=True)
            line = f"{case.label} tesmor.catalogue, {workers_text(k)}"
            zone_s = case.zone_s[cores(k)]
            if not args.out_only:
                case.tesmor_s[k], got = timed(lambda: counted(frame), args.repeat)
                check(
                    f"{line}",
                    Pairs.of(got.id_a, got.id_b, got.separation_deg, case.rows),
                    case.want,
                    case.rows,
                    "cKDTree",
                )
                del got
                print(
                    f"{line} {rate_text(case, case.tesmor_s[k], cores(k))}; "
                    f"{case.ckdtree_s / case.tesmor_s[k]:.1f}x cKDTree, "
                    f"{zone_s / case.tesmor_s[k]:.2f}x zone baseline",
                    flush=True,
                )
            if args.out_only or k == largest:
                case.out_s[k], summary = timed(
                    lambda: counted(written), args.repeat, clear
                )
                if args.out_only:
                    case.tesmor_s[k] = case.out_s[k]
                    check_sample(line, case, out, summary["rows"])
                else:
                    check(
                        f"{line}, out=",
                        Pairs.of(*read_matches(catalogue_files(out)), case.rows),
                        case.want,
                        case.rows,
                        "cKDTree",
                    )
                clear()
                print(
                    f"{line}, out= {rate_text(case, case.out_s[k], cores(k))}; "
                    f"{zone_s / case.out_s[k]:.2f}x zone baseline; "
                    f"{summary['rows']} matches",
                    flush=True,
                )
            if client:
                peaks = list(client.run(peak_mib).values())
                case.peak_mib[k] = (min(peaks), max(peaks))
                after = sum(client.run(cpu_seconds).values(), np.zeros(2))
                case.cpu_s[k] = (after - before) / runs
                print(
                    f"{line}: peak memory (VmHWM) per worker {min(peaks):.0f} to "
                    f"{max(peaks):.0f} MiB; worker CPU {cpu_text(case.cpu_s[k])}",
                    flush=True,
                )
            else:
                case.cpu_s[k] = (cpu_seconds() - before) / runs
                print(f"{line}: CPU {cpu_text(case.cpu_s[k])}", flush=True)


def warm_up():
    """What a worker imports for a cross-match, before the clock starts."""
    import tesmor.catalogue.matching  # noqa: F401


def check_sample(label, case, out, rows):
    """A written cross-match against the zone baseline's: the count, and the
    matches of a sample of a's rows."""
    if rows != case.pairs:
        raise SystemExit(
            f"{label}: {rows} matches written against the zone baseline's {case.pairs}"
        )
    sample = min(SAMPLE_ROWS, case.rows)
    chosen = np.zeros(case.rows, dtype=bool)
    chosen[np.random.default_rng(7).choice(case.rows, sample, replace=False)] = True
    check(
        f"{label}, {sample} rows of a",
        Pairs.of(*read_matches(catalogue_files(out), chosen), case.rows),
        Pairs.of(*read_matches(written_files(case.zone_out), chosen), case.rows),
        case.rows,
        "the zone baseline",
    )


def goal_line(text, value, target):
    verdict = (
        "met" if value >= target else f"missed by {100 * (1 - value / target):.1f} %"
    )
    return f"  {text}: {verdict}"


def goals(cases):
    """Each goal that the run measured, met or missed by how much."""
    lines = []
    for c in cases:
        one, eight = c.tesmor_s.get(1), c.tesmor_s.get(8)
        if c.rows == 10**7 and c.arcsec == 1 and one:
            rate = c.per_core(one, 1)
            lines.append(
                goal_line(
                    f"{c.label}, 1 worker: {rate / 1e6:.2f} M input rows/s per core "
                    f"(goal {GOAL_RATE_PER_CORE / 1e6:g} M)",
                    rate,
                    GOAL_RATE_PER_CORE,
                )
            )
            if not math.isnan(c.ckdtree_s):
                lines.append(
                    goal_line(
                        f"{c.label}, 1 worker: {c.ckdtree_s / one:.2f}x cKDTree "
                        f"(goal {GOAL_CKDTREE_RATIO:g}x)",
                        c.ckdtree_s / one,
                        GOAL_CKDTREE_RATIO,
                    )
                )
        if c.rows >= 10**7 and c.arcsec == 1 and eight:
            if one:
                scaling = c.per_core(eight, 8) / c.per_core(one, 1)
                lines.append(
                    goal_line(
                        f"{c.label}, 8 workers: per-core rate {scaling:.2f} of 1 worker's "
                        f"(goal {GOAL_SCALING:g})",
                        scaling,
                        GOAL_SCALING,
                    )
                )
            ratio = c.zone_s[8] / eight
            lines.append(
                goal_line(
                    f"{c.label}, 8 workers: {ratio:.2f}x the zone baseline on 8 "
                    f"(goal {GOAL_ZONE_RATIO:g}x)",
                    ratio,
                    GOAL_ZONE_RATIO,
                )
            )
        for k in (0, 1):
            s = c.tesmor_s.get(k)
            if c.rows == 10**5 and s and not math.isnan(c.ckdtree_s):
                lines.append(
                    goal_line(
                        f"{c.label}, {workers_text(k).strip()}: {c.ckdtree_s / s:.2f}x "
                        "cKDTree (goal: faster)",
                        c.ckdtree_s / s,
                        1.0,
                    )
                )
    return lines


def figures_table(cases, k, out_only):
    """The run's figures on k workers as a Markdown table."""
    kind = "out=" if out_only else "DataFrame"
    lines = [
        f"tesmor.catalogue {workers_text(k).strip()}:",
        "",
        f"| rows a side | set | radius | pairs | cKDTree s | zone baseline on {cores(k)} s "
        f"| tesmor ({kind}) s | M input rows/s | per core | x cKDTree | x zone "
        "| peak MiB a worker | out= s |",
        "|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
    ]
    for c in cases:
        if k not in c.tesmor_s:
            continue
        s = c.tesmor_s[k]
        ckd = "" if math.isnan(c.ckdtree_s) else f"{c.ckdtree_s:.3f}"
        versus = "" if math.isnan(c.ckdtree_s) else f"{c.ckdtree_s / s:.1f}"
        out = f"{c.out_s[k]:.3f}" if k in c.out_s and not out_only else ""
        zone = c.zone_s[cores(k)]
        peak = f"{c.peak_mib[k][1]:.0f}" if k in c.peak_mib else ""
        lines.append(
            f'| {c.rows} | {c.name} | {c.arcsec:g}" | {c.pairs} | {ckd} '
            f"| {zone:.3f} | {s:.3f} | {2 * c.rows / s / 1e6:.2f} "
            f"| {c.per_core(s, cores(k)) / 1e6:.2f} | {versus} | {zone / s:.2f} "
            f"| {peak} | {out} |"
        )
    return lines


def match_figures(args, work):
    sizes = [int(s) for s in args.sizes.split(",")]
    workers = [int(w) for w in args.workers.split(",")]
    print(
        f"cores this process may use: {sorted(os.sched_getaffinity(0))}; "
        f"load average {os.getloadavg()[0]:.2f}",
        flush=True,
    )
    measured = []
    for n in sizes:
        folder = work / str(n)
        folder.mkdir()
        cases, sets = make_cases(args, n, folder, max(workers))
        reference_figures(args, cases, sets, workers)
        del sets
        for k in workers:
            tesmor_figures(args, cases, k, max(workers))
        for c in cases:
            c.want = None
        measured += cases
        shutil.rmtree(folder)
    print(f"load average {os.getloadavg()[0]:.2f}")
    for k in workers:
        print()
        print("\n".join(figures_table(measured, k, args.out_only)))
    lines = goals(measured)
    print()
    print("goals:" if lines else "goals: none at these sizes")
    print("\n".join(lines))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--points", type=int, default=100_000_000)
    ap.add_argument("--order", type=int, default=8)
    ap.add_argument(
        "--sizes", "--match-rows", dest="sizes", default="100000,1000000,10000000"
    )
    ap.add_argument("--sets", default=",".join(SET_NAMES))
    ap.add_argument("--match-order", type=int, default=None)
    ap.add_argument("--workers", default="1,8")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--tmp", default=tempfile.gettempdir())
    ap.add_argument("--skip-astropy", action="store_true")
    ap.add_argument("--only", choices=["cone", "match"])
    ap.add_argument("--out-only", action="store_true")
    args = ap.parse_args()
    args.sets = args.sets.split(",")
    unknown = set(args.sets) - set(SET_NAMES)
    if unknown:
        ap.error(f"unknown sets {sorted(unknown)}: choose from {', '.join(SET_NAMES)}")
    work = Path(tempfile.mkdtemp(prefix="tesmor-bench-", dir=args.tmp))
    print(f"{os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f}")
    try:
        if args.only != "match":
            cone_figures(args, work)
        if args.only != "cone":
            match_figures(args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
