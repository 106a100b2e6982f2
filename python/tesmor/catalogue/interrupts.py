# SPDX-License-Identifier: MIT
"""Ctrl-C and SIGTERM, kept until the run has ended. A signal handler's
exception can be lost: raised while a finalizer runs (a Dask future let
go, say), Python only reports it as unraisable and goes on. So the command
line's handlers also note the signal here, and the run asks again before
each batch of results and before it puts a new catalogue in place."""
import signal
from types import FrameType

# The signals noted since the command line's handlers were installed: the
# command line's own record for this process, empty for library users.
_noted: list[int] = []


class Terminated(BaseException):
    """SIGTERM, raised as Ctrl-C raises KeyboardInterrupt."""


def on_signal(signum: int, frame: FrameType | None) -> None:
    """The command line's handler of SIGINT and SIGTERM."""
    _noted.append(signum)
    raise_if_noted()


def raise_if_noted() -> None:
    """Raises KeyboardInterrupt or Terminated if a stop was asked."""
    if not _noted:
        return
    if _noted[0] == signal.SIGTERM:
        raise Terminated()
    raise KeyboardInterrupt()


def forget() -> None:
    """Clears the record, when the command line's handlers are removed."""
    _noted.clear()
