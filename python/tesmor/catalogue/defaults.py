# SPDX-License-Identifier: MIT
"""The defaults of a partitioning and of a cross-match, written once: the
library's functions take them as their defaults and the command line takes
them from here, so that the two cannot drift apart."""
from typing import Final

LON_COLUMN: Final = "lon"
LAT_COLUMN: Final = "lat"
ORDER: Final = 8
LIMIT_DEG: Final = 80.0
# Rows per chunk of .npy and synthetic input: a chunk is what one task holds.
CHUNK_ROWS: Final = 2_000_000
# The synthetic catalogue's seed.
SEED: Final = 2026
# Nearest rows of b per row of a in a cross-match.
MATCHES_PER_ROW: Final = 1
# Bytes of rows per chunk of FITS and in-memory input (the larger of the
# stored and the catalogue's rows): with CHUNK_ROWS, what bounds a task.
TABLE_CHUNK_BYTES: Final = 64 << 20
# The largest VOTable read: astropy parses one whole, in up to about ten
# times its size of memory (BINARY2; about its size for TABLEDATA).
VOTABLE_BYTES_MAX: Final = 256 << 20
