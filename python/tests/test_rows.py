# SPDX-License-Identifier: MIT
"""tesmor._rows.take_rows, the cross-match's gather of result columns,
against numpy's own indexing, and its refusals."""
import numpy as np
import pytest

from tesmor._rows import take_rows

# Mixed widths, a byte string and a column at an odd offset (a packed
# dtype whose columns are not aligned).
SOURCE = np.dtype([("id", "<i8"), ("flag", "u1"), ("lat", "<f8"), ("name", "S5")])


def source_rows(n):
    rows = np.zeros(n, dtype=SOURCE)
    rows["id"] = np.arange(n) * 7 + 3
    rows["flag"] = np.arange(n) % 251
    rows["lat"] = np.linspace(-90, 90, n)
    rows["name"] = [f"s{i}".encode() for i in range(n)]
    return rows


def columns_targets(index):
    out = {n: np.full(len(index), 99, dtype=SOURCE[n]) for n in SOURCE.names}
    targets = [
        (out[n], 0, SOURCE.fields[n][1], SOURCE[n].itemsize) for n in SOURCE.names
    ]
    return out, targets


@pytest.mark.parametrize(
    "index",
    [
        [],  # no rows
        [0],  # one row
        list(range(40)),  # in order, past the prefetch distance
        [39, 0, 39, 17, 17, 5] * 9,  # repeats and jumps back
        [-1, 3, -1, -1, 0],  # -1 leaves the row as it is
    ],
    ids=["empty", "one", "in order", "repeats", "none marks"],
)
def test_columns_equal_numpy_indexing(index):
    src = source_rows(40)
    index = np.asarray(index, dtype=np.int64)
    out, targets = columns_targets(index)
    take_rows(src, index, targets)
    found = index >= 0
    for n in SOURCE.names:
        assert out[n][found].tolist() == src[n][index[found]].tolist(), n
        assert (out[n][~found] == np.array(99, dtype=SOURCE[n])).all(), n


def test_records_take_spans_of_a_record_into_another():
    """Spans of columns copied into records of a wider dtype, at their own
    offsets: what the written cross-match catalogue is made of."""
    src = source_rows(10)
    wide = np.dtype([("x", "<f4")] + [(f"{n}_b", SOURCE[n]) for n in SOURCE.names])
    out = np.zeros(3, dtype=wide)
    index = np.array([9, 2, 2], dtype=np.int64)
    # One span for the whole source record: the columns lie alike.
    take_rows(src, index, [(out, 4, 0, SOURCE.itemsize)])
    for n in SOURCE.names:
        assert out[f"{n}_b"].tolist() == src[n][index].tolist()
    assert out["x"].tolist() == [0, 0, 0]


@pytest.mark.parametrize(
    "index,target,error,words",
    [
        ([0, 10], None, IndexError, "index[1] is 10"),  # past the end
        ([-2], None, IndexError, "index[0] is -2"),  # below -1
        ([0], (np.zeros(2), 0, 0, 8), ValueError, "as long as index"),
        ([0], (np.zeros(1), 0, 20, 8), ValueError, "outside a record"),  # src end
        ([0], (np.zeros(1), 4, 0, 8), ValueError, "outside a record"),  # out end
        ([0], (np.zeros(1), 0, -1, 8), ValueError, "outside a record"),
        ([0], (np.zeros((1, 1)), 0, 0, 8), ValueError, "1-D C-contiguous"),
        ([0, 1], (np.zeros(4)[::2], 0, 0, 8), ValueError, "1-D C-contiguous"),
        ([0], ([0.0], 0, 0, 8), TypeError, "numpy array"),
    ],
    ids=[
        "past the end",
        "below -1",
        "out too short",
        "beyond the source record",
        "beyond the out record",
        "negative offset",
        "2-D out",
        "strided out",
        "a list",
    ],
)
def test_refusals(index, target, error, words):
    src = source_rows(10)
    if target is None:
        target = (np.zeros(len(index)), 0, 0, 8)
    with pytest.raises(error) as e:
        take_rows(src, np.asarray(index, dtype=np.int64), [target])
    assert words in str(e.value)


def test_read_only_out_is_refused():
    out = np.zeros(1)
    out.flags.writeable = False
    with pytest.raises(ValueError, match="writeable"):
        take_rows(source_rows(2), np.zeros(1, dtype=np.int64), [(out, 0, 0, 8)])
