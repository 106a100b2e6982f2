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
