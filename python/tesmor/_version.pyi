# SPDX-License-Identifier: MIT
# The type of tesmor._version, which the build writes.
__version__: str
