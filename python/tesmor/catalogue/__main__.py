# SPDX-License-Identifier: MIT
"""python3 -m tesmor.catalogue COMMAND ...; see cli.py."""
import sys

from .cli import main

sys.exit(main())
