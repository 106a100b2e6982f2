# SPDX-License-Identifier: MIT
"""python3 -m tesmor.catalogue COMMAND ...; see cli.py."""
import sys

from .cli import main


def ignore_unraisable(unraisable: "sys.UnraisableHookArgs") -> None:
    """Errors in finalizers while an interrupted run is torn down (a Dask
    future cut short by Ctrl-C, say) are not the command's outcome, which
    main has already said in one line; Python would print them as
    tracebacks."""


sys.unraisablehook = ignore_unraisable
sys.exit(main())
