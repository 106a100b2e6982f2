# SPDX-License-Identifier: MIT
"""What the catalogue tests share: the command line as a subprocess, and
readers of a catalogue folder that use numpy, json, csv and hashlib only,
never the package's own reader."""
import csv
import hashlib
import json
import os
import subprocess
import sys
from pathlib import Path

import numpy as np

PYTHON = sys.executable


def absolute_env():
    """This environment with PYTHONPATH made absolute, for children that run
    in other folders."""
    env = dict(os.environ)
    if env.get("PYTHONPATH"):
        env["PYTHONPATH"] = os.pathsep.join(
            os.path.abspath(p) for p in env["PYTHONPATH"].split(os.pathsep)
        )
    return env


def cli(*args, cwd=None, timeout=240, env=None):
    return subprocess.run(
        [PYTHON, "-m", "tesmor.catalogue", *map(str, args)],
        capture_output=True,
        text=True,
        timeout=timeout,
        cwd=cwd,
        env=env or absolute_env(),
    )


def read_folder(folder):
    """(properties, manifest rows, {sector: array}) read independently."""
    folder = Path(folder)
    props = json.loads((folder / "properties.json").read_text())
    with open(folder / "manifest.csv", newline="") as f:
        lines = list(csv.reader(f))
    assert lines[0] == ["sector", "rows", "sha256"]
    manifest = [(int(s), int(r), h) for s, r, h in lines[1:]]
    files = {}
    for sector, rows, sha in manifest:
        path = folder / f"sector-{sector:010d}.npy"
        assert hashlib.sha256(path.read_bytes()).hexdigest() == sha, path.name
        # Verified by its digest: a wide catalogue's header may pass numpy's
        # default limit.
        files[sector] = np.load(path, allow_pickle=False, max_header_size=1 << 24)
        assert len(files[sector]) == rows, path.name
    names = sorted(p.name for p in folder.iterdir())
    want = sorted(
        ["properties.json", "manifest.csv"] + [f"sector-{s:010d}.npy" for s in files]
    )
    assert names == want, "the folder holds exactly the catalogue's files"
    return props, manifest, files


def snapshot(folder):
    """Every file under `folder` with its bytes, to compare before and after."""
    folder = Path(folder)
    return {
        str(p.relative_to(folder)): p.read_bytes()
        for p in sorted(folder.rglob("*"))
        if p.is_file()
    }


def one_message(stderr):
    """A failure is one message, never a traceback."""
    assert "Traceback" not in stderr, stderr
    lines = [l for l in stderr.splitlines() if l.strip()]
    assert len(lines) >= 1, "a failure says why"
    return lines[0]


def catalogue_folders(parent):
    """The folders under `parent` that hold a properties.json."""
    return sorted(p.parent.name for p in Path(parent).glob("*/properties.json"))


def write_csv(path, header, rows):
    with open(path, "w", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(header)
        writer.writerows(rows)
    return path
