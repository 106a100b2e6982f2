# SPDX-License-Identifier: MIT
"""The one error the catalogue functions raise for bad input or a failed
run; its text is the whole message for the user."""


class CatalogueError(Exception):
    pass
