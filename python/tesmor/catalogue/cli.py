# SPDX-License-Identifier: MIT
"""python3 -m tesmor.catalogue: partition, info, cone, map and crossmatch on
the command line. Every failure is one message on standard error and a
non-zero status, never a traceback: 1 for a failed run (an exception not
foreseen too, named by its type), 2 for bad usage, 130 after SIGINT and 143
after SIGTERM."""
import argparse
import os
import signal
import sys
from collections.abc import Callable, Sequence
from typing import TYPE_CHECKING

import numpy as np

import tesmor

from . import defaults
from .angles import angle_option
from .cluster import client_security, dask_client
from . import interrupts
from .errors import CatalogueError
from .matching import crossmatch
from .partitioning import partition
from .query import open as open_catalogue

if TYPE_CHECKING:
    from dask.distributed import Client
    from distributed.security import Security

PROGRAM = "python3 -m tesmor.catalogue"

# info warns when the median file holds fewer rows than this (above order 1).
FEW_ROWS_A_FILE = 1000


def add_cluster_options(p: argparse.ArgumentParser) -> None:
    where = p.add_mutually_exclusive_group()
    where.add_argument(
        "--workers",
        type=int,
        metavar="K",
        help="worker processes of the local cluster (default: min(8, cores))",
    )
    where.add_argument(
        "--scheduler",
        metavar="ADDRESS",
        help="a running Dask scheduler: tls://HOST:8786 with the --tls-* files, "
        "or tcp://HOST:8786, which anyone who reaches it may use",
    )
    p.add_argument(
        "--dashboard",
        action="store_true",
        help="serve the local cluster's dashboard on 127.0.0.1:8787",
    )
    tls = p.add_argument_group("TLS to a tls:// scheduler")
    tls.add_argument(
        "--tls-ca-file",
        metavar="FILE",
        help="the certificate (PEM) of the authority that signed the cluster's",
    )
    tls.add_argument("--tls-cert", metavar="FILE", help="this client's certificate")
    tls.add_argument(
        "--tls-key",
        metavar="FILE",
        help="this client's key, mode 0600 (default: in the --tls-cert file)",
    )


def cluster_security(args: argparse.Namespace) -> "Security | None":
    """The --tls-* files as the client's TLS settings, or None."""
    return client_security(args.tls_ca_file, args.tls_cert, args.tls_key)


def parser() -> argparse.ArgumentParser:
    ap = argparse.ArgumentParser(
        prog=PROGRAM, description="Sky catalogues partitioned by tesmor sector."
    )
    sub = ap.add_subparsers(dest="command", required=True, metavar="COMMAND")
    p = sub.add_parser("partition", help="partition a catalogue into sector files")
    p.add_argument(
        "inputs",
        nargs="*",
        metavar="INPUT",
        help="CSV files with a header row, FITS binary tables, VOTables "
        "or .npy structured arrays",
    )
    p.add_argument(
        "--bright-stars",
        action="store_true",
        help="the bundled Bright Star Catalogue (with its HR numbers)",
    )
    p.add_argument(
        "--synthetic", type=int, metavar="N", help="N points uniform on the sphere"
    )
    p.add_argument(
        "--seed",
        type=int,
        default=defaults.SEED,
        help="seed of the synthetic catalogue (default %(default)s)",
    )
    p.add_argument(
        "--lon",
        default=defaults.LON_COLUMN,
        metavar="COLUMN",
        help="longitude column, degrees (default %(default)s)",
    )
    p.add_argument(
        "--lat",
        default=defaults.LAT_COLUMN,
        metavar="COLUMN",
        help="latitude column, degrees (default %(default)s)",
    )
    p.add_argument(
        "--order",
        type=int,
        default=defaults.ORDER,
        metavar="N",
        help=f"grid order, 1 to {tesmor.MAX_ORDER} (default %(default)s)",
    )
    p.add_argument(
        "--limit",
        type=angle_option(f"{PROGRAM} partition", "--limit"),
        default=defaults.LIMIT_DEG,
        metavar="ANGLE",
        help=f"cap limit, 0 <= ANGLE < 90 degrees (default {defaults.LIMIT_DEG:g})",
    )
    p.add_argument(
        "--out",
        required=True,
        metavar="DIR",
        help="the catalogue folder to write or replace",
    )
    p.add_argument(
        "--chunk-rows",
        type=int,
        default=defaults.CHUNK_ROWS,
        metavar="R",
        help="rows per chunk of .npy, FITS, VOTable and synthetic input "
        "(default %(default)s)",
    )
    p.add_argument(
        "--hdu",
        type=int,
        metavar="N",
        help="the HDU read of each FITS input, 0 the primary (default: the first "
        "binary table with both coordinate columns)",
    )
    p.add_argument(
        "--no-check", action="store_true", help="skip the self-check (benchmarks only)"
    )
    add_cluster_options(p)
    p = sub.add_parser("info", help="describe a catalogue folder")
    p.add_argument("folder", metavar="DIR")
    p = sub.add_parser("cone", help="print the rows within RADIUS of a point as CSV")
    p.add_argument("folder", metavar="DIR")
    cone = f"{PROGRAM} cone"
    p.add_argument("lon", type=angle_option(cone, "LON"), metavar="LON")
    p.add_argument("lat", type=angle_option(cone, "LAT"), metavar="LAT")
    p.add_argument("radius", type=angle_option(cone, "RADIUS"), metavar="RADIUS")
    p = sub.add_parser("map", help="draw the rows per square degree on a sky map")
    p.add_argument("folder", metavar="DIR")
    p.add_argument("--out", required=True, metavar="FILE.png", help="the PNG to write")
    p = sub.add_parser(
        "crossmatch", help="match each row of A with its nearest rows of B"
    )
    p.add_argument("a", metavar="A")
    p.add_argument("b", metavar="B")
    p.add_argument(
        "--radius",
        type=angle_option(f"{PROGRAM} crossmatch", "--radius"),
        required=True,
        metavar="ANGLE",
        help="match radius: degrees, or 5arcsec, 30arcmin, 1.5deg",
    )
    p.add_argument(
        "--k",
        type=matches_per_row,
        default=defaults.MATCHES_PER_ROW,
        metavar="K",
        help="nearest rows of B per row of A, or 'all' for every row within "
        "the radius (default %(default)s)",
    )
    p.add_argument(
        "--how",
        choices=["inner", "left"],
        default="inner",
        help="left: keep the rows of A without a match, with empty B columns "
        "(default %(default)s)",
    )
    p.add_argument(
        "--out",
        metavar="DIR",
        help="write a catalogue of the matches (default: CSV on standard output)",
    )
    add_cluster_options(p)
    return ap


def matches_per_row(text: str) -> int | None:
    """--k: a whole number, or "all" (None)."""
    if text == "all":
        return None
    try:
        return int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(
            f"{text!r} is not a whole number or 'all'"
        ) from None


def command_partition(args: argparse.Namespace) -> None:
    if args.workers is not None and args.workers < 1:
        raise CatalogueError("--workers must be at least 1")
    summary = partition(
        args.inputs,
        args.out,
        lon=args.lon,
        lat=args.lat,
        order=args.order,
        limit=args.limit,
        bright_stars=args.bright_stars,
        synthetic=args.synthetic,
        seed=args.seed,
        chunk_rows=args.chunk_rows,
        hdu=args.hdu,
        workers=args.workers,
        scheduler=args.scheduler,
        dashboard=args.dashboard,
        security=cluster_security(args),
        check=not args.no_check,
        progress=True,
    )
    seconds = summary["partition_seconds"]
    print(f"{summary['rows']} rows into {summary['files']} files in {args.out}")
    print(
        f"partitioned in {seconds:.2f} s ({summary['rows'] / max(seconds, 1e-9):.0f} rows/s)"
    )
    for line in summary["report"]:
        print(line)


def command_info(args: argparse.Namespace) -> None:
    cat = open_catalogue(args.folder)
    print(f"rows: {len(cat)}")
    print(f"order: {cat.order}")
    print(f"limit_deg: {cat.limit:g}")
    print(f"sector files: {len(cat.sectors)}")
    counts = cat.reader.rows
    median = float(np.median(counts)) if len(counts) else 0.0
    median_text = f"{median:.0f}" if median.is_integer() else f"{median:.1f}"
    if len(counts):
        print(
            f"rows per file: min {int(counts.min())}, median {median_text}, "
            f"max {int(counts.max())}"
        )
    print(f"coordinates: {cat.lon}, {cat.lat}")
    print("columns: " + ", ".join(f"{n} {cat.dtype[n].str}" for n in cat.columns))
    # At order 1 no lower order makes fewer files.
    if len(counts) and cat.order > 1 and median < FEW_ROWS_A_FILE:
        print(
            f"warning: most files hold few rows (median {median_text}, below "
            f"{FEW_ROWS_A_FILE}): a lower order makes fewer, larger files; see "
            '"Choosing the order and the cap limit" in docs/catalogue.md',
            file=sys.stderr,
        )


def command_cone(args: argparse.Namespace) -> None:
    cat = open_catalogue(args.folder)
    try:
        rows = cat.cone(args.lon, args.lat, args.radius)
    except ValueError as e:
        raise CatalogueError(str(e)) from None
    rows.to_csv(sys.stdout, index=False)


def command_map(args: argparse.Namespace) -> None:
    from .sky_map import describe, write_map

    drawn = write_map(open_catalogue(args.folder), args.out)
    print(f"{args.out}: {describe(drawn)}")


def command_crossmatch(args: argparse.Namespace) -> None:
    def go(client: "Client | None") -> None:
        if args.out is None:
            matches = crossmatch(
                args.a, args.b, args.radius, k=args.k, client=client, how=args.how
            )
            matches.to_csv(sys.stdout, index=False)
        else:
            summary = crossmatch(
                args.a,
                args.b,
                args.radius,
                k=args.k,
                out=args.out,
                client=client,
                how=args.how,
            )
            print(
                f"{summary['rows']} matches into {summary['files']} files in {args.out}"
            )

    security = cluster_security(args)
    if args.workers is None and args.scheduler is None and security is None:
        go(None)
    else:
        with dask_client(
            args.scheduler, args.workers, args.dashboard, security=security
        ) as client:
            go(client)


COMMANDS: dict[str, Callable[[argparse.Namespace], None]] = {
    "partition": command_partition,
    "info": command_info,
    "cone": command_cone,
    "map": command_map,
    "crossmatch": command_crossmatch,
}


def one_line(text: str) -> str:
    """A message of an exception not ours, its lines joined."""
    return " ".join(part.strip() for part in text.splitlines() if part.strip())


def main(argv: Sequence[str] | None = None) -> int:
    args = parser().parse_args(argv)
    previous_term = signal.signal(signal.SIGTERM, interrupts.on_signal)
    previous_int = signal.signal(signal.SIGINT, interrupts.on_signal)
    try:
        COMMANDS[args.command](args)
        # A signal whose exception a finalizer swallowed still counts.
        interrupts.raise_if_noted()
        return 0
    except CatalogueError as e:
        print(f"{PROGRAM} {args.command}: {e}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print(
            f"{PROGRAM} {args.command}: interrupted; nothing was replaced",
            file=sys.stderr,
        )
        return 130
    except interrupts.Terminated:
        print(
            f"{PROGRAM} {args.command}: terminated; nothing was replaced",
            file=sys.stderr,
        )
        return 143
    except BrokenPipeError:
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    except (OSError, ImportError, ValueError) as e:
        print(f"{PROGRAM} {args.command}: {one_line(str(e))}", file=sys.stderr)
        return 1
    except MemoryError:
        print(f"{PROGRAM} {args.command}: out of memory", file=sys.stderr)
        return 1
    except Exception as e:
        # Whatever else goes wrong is still one line, with its kind.
        print(
            f"{PROGRAM} {args.command}: {type(e).__name__}: {one_line(str(e))}",
            file=sys.stderr,
        )
        return 1
    finally:
        signal.signal(signal.SIGTERM, previous_term)
        signal.signal(signal.SIGINT, previous_int)
        interrupts.forget()
