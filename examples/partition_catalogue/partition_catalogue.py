#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Partitions a star catalogue into sector files with tesmor.catalogue:
the bundled Bright Star Catalogue when no input is given, otherwise the
options of `python3 -m tesmor.catalogue partition`, e.g.

    partition_catalogue.py --out build/stars
    partition_catalogue.py --synthetic 100000000 --workers 8 --out build/sectors
"""
import sys

from tesmor.catalogue.cli import main, parser

# The guard matters: Dask's worker processes import this file again.
if __name__ == "__main__":
    args = ["partition"] + sys.argv[1:]
    given = parser().parse_args(args)
    if not given.inputs and given.synthetic is None:
        args.append("--bright-stars")
    sys.exit(main(args))
