// SPDX-License-Identifier: MIT
// tesmor._partition: the rows of a chunk gathered by sector in one pass, a
// stable counting sort of whole rows: the rows of each sector keep their
// input order, the sectors come in ascending order. The rows go into a
// buffer the caller gives, so that a process reuses one. The counting and
// the copying run without the GIL.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Copies row i of `src` to the next free row of its bucket in `dst`:
// `pos[bucket(i)]`, then advanced.
template <std::size_t kSize, typename Bucket>
void scatter_fixed(const char* src, char* dst, Bucket bucket, int64_t* pos, std::size_t rows) {
  for (std::size_t i = 0; i < rows; ++i) {
    std::memcpy(dst + static_cast<std::size_t>(pos[bucket(i)]++) * kSize, src + i * kSize, kSize);
  }
}

template <typename Bucket>
void scatter(const char* src, char* dst, Bucket bucket, int64_t* pos, std::size_t rows,
             std::size_t size) {
  switch (size) {
    case 8:
      return scatter_fixed<8>(src, dst, bucket, pos, rows);
    case 16:
      return scatter_fixed<16>(src, dst, bucket, pos, rows);
    case 24:
      return scatter_fixed<24>(src, dst, bucket, pos, rows);
    case 32:
      return scatter_fixed<32>(src, dst, bucket, pos, rows);
    case 40:
      return scatter_fixed<40>(src, dst, bucket, pos, rows);
    case 48:
      return scatter_fixed<48>(src, dst, bucket, pos, rows);
    case 64:
      return scatter_fixed<64>(src, dst, bucket, pos, rows);
    default:
      for (std::size_t i = 0; i < rows; ++i) {
        std::memcpy(dst + static_cast<std::size_t>(pos[bucket(i)]++) * size, src + i * size, size);
      }
  }
}

// The distinct sectors (ascending) and the first row of each in the
// gathered rows.
struct Gathered {
  std::vector<int32_t> sectors;
  std::vector<int64_t> starts;
};

// Each bucket's first row from the counts; the buckets with no rows are
// left out of `out` but keep their place in `pos`.
void place(const std::vector<int64_t>& counts, const std::vector<int32_t>& values,
           std::vector<int64_t>& pos, Gathered& out) {
  pos.assign(counts.size(), 0);
  int64_t next = 0;
  for (std::size_t b = 0; b < counts.size(); ++b) {
    pos[b] = next;
    if (counts[b] != 0) {
      out.sectors.push_back(values[b]);
      out.starts.push_back(next);
    }
    next += counts[b];
  }
}

Gathered gather(const char* src, char* dst, const int32_t* sect, std::size_t rows,
                std::size_t size) {
  Gathered out;
  if (rows == 0) return out;
  const auto [lo_it, hi_it] = std::minmax_element(sect, sect + rows);
  const int64_t lo = *lo_it;
  const int64_t span = static_cast<int64_t>(*hi_it) - lo + 1;
  std::vector<int64_t> counts;
  std::vector<int32_t> values;  // the sector of each bucket
  std::vector<int64_t> pos;
  // Sector numbers span at most 4n^2 + 2 values. A span up to twice the rows
  // (or 65536) is counted directly, a bucket per number; a wider one through
  // the distinct numbers, found by sorting.
  if (span <= static_cast<int64_t>(std::max<std::size_t>(2 * rows, 1 << 16))) {
    counts.assign(static_cast<std::size_t>(span), 0);
    values.resize(counts.size());
    for (std::size_t v = 0; v < values.size(); ++v) {
      values[v] = static_cast<int32_t>(lo + static_cast<int64_t>(v));
    }
    for (std::size_t i = 0; i < rows; ++i) ++counts[static_cast<std::size_t>(sect[i] - lo)];
    place(counts, values, pos, out);
    scatter(
        src, dst, [sect, lo](std::size_t i) { return static_cast<std::size_t>(sect[i] - lo); },
        pos.data(), rows, size);
  } else {
    values.assign(sect, sect + rows);
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    std::vector<uint32_t> bucket(rows);
    counts.assign(values.size(), 0);
    for (std::size_t i = 0; i < rows; ++i) {
      bucket[i] = static_cast<uint32_t>(std::lower_bound(values.begin(), values.end(), sect[i]) -
                                        values.begin());
      ++counts[bucket[i]];
    }
    place(counts, values, pos, out);
    const uint32_t* b = bucket.data();
    scatter(
        src, dst, [b](std::size_t i) { return b[i]; }, pos.data(), rows, size);
  }
  return out;
}

template <typename T>
PyObject* vector_array(const std::vector<T>& values, int type) {
  npy_intp dims[1] = {static_cast<npy_intp>(values.size())};
  PyObject* array = PyArray_SimpleNew(1, dims, type);
  if (array != nullptr && !values.empty()) {
    std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array)), values.data(),
                values.size() * sizeof(T));
  }
  return array;
}

PyObject* gather_by_sector(PyObject*, PyObject* args) {
  PyObject* rows_obj = nullptr;
  PyObject* sect_obj = nullptr;
  PyObject* out_obj = nullptr;
  if (!PyArg_ParseTuple(args, "OOO:gather_by_sector", &rows_obj, &sect_obj, &out_obj)) {
    return nullptr;
  }
  if (!PyArray_Check(rows_obj) || !PyArray_Check(out_obj)) {
    PyErr_SetString(PyExc_TypeError, "rows and out must be numpy arrays");
    return nullptr;
  }
  auto* given = reinterpret_cast<PyArrayObject*>(rows_obj);
  auto* out = reinterpret_cast<PyArrayObject*>(out_obj);
  if (PyArray_NDIM(given) != 1) {
    PyErr_SetString(PyExc_ValueError, "rows must be one-dimensional");
    return nullptr;
  }
  PyArray_Descr* descr = PyArray_DESCR(given);
  if (PyDataType_REFCHK(descr)) {
    PyErr_SetString(PyExc_TypeError, "rows must not hold Python objects");
    return nullptr;
  }
  if (!PyArray_IS_C_CONTIGUOUS(out) || !PyArray_ISWRITEABLE(out) ||
      PyDataType_REFCHK(PyArray_DESCR(out))) {
    PyErr_SetString(PyExc_ValueError, "out must be a writable contiguous array of plain data");
    return nullptr;
  }
  if (PyArray_NBYTES(out) < PyArray_NBYTES(given)) {
    PyErr_SetString(PyExc_ValueError, "out is smaller than rows");
    return nullptr;
  }
  // Rows as they are if contiguous, else a contiguous copy.
  Py_INCREF(descr);
  auto* rows =
      reinterpret_cast<PyArrayObject*>(PyArray_FromArray(given, descr, NPY_ARRAY_C_CONTIGUOUS));
  if (rows == nullptr) return nullptr;
  auto* sect = reinterpret_cast<PyArrayObject*>(
      PyArray_FROMANY(sect_obj, NPY_INT32, 1, 1, NPY_ARRAY_IN_ARRAY));
  if (sect == nullptr) {
    Py_DECREF(rows);
    return nullptr;
  }
  const npy_intp n = PyArray_DIM(rows, 0);
  const char* src = static_cast<const char*>(PyArray_DATA(rows));
  char* dst = static_cast<char*>(PyArray_DATA(out));
  if (PyArray_DIM(sect, 0) != n) {
    PyErr_SetString(PyExc_ValueError, "rows and sectors differ in length");
  } else if (n != 0 && src < dst + PyArray_NBYTES(rows) && dst < src + PyArray_NBYTES(rows)) {
    PyErr_SetString(PyExc_ValueError, "out overlaps rows");
  }
  if (PyErr_Occurred()) {
    Py_DECREF(rows);
    Py_DECREF(sect);
    return nullptr;
  }
  const std::size_t size = static_cast<std::size_t>(PyArray_ITEMSIZE(rows));
  Gathered result;
  bool failed = false;
  Py_BEGIN_ALLOW_THREADS;
  try {
    result = gather(src, dst, static_cast<const int32_t*>(PyArray_DATA(sect)),
                    static_cast<std::size_t>(n), size);
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  Py_END_ALLOW_THREADS;
  Py_DECREF(rows);
  Py_DECREF(sect);
  if (failed) return PyErr_NoMemory();
  PyObject* sectors = vector_array(result.sectors, NPY_INT32);
  PyObject* starts = vector_array(result.starts, NPY_INT64);
  if (sectors == nullptr || starts == nullptr) {
    Py_XDECREF(sectors);
    Py_XDECREF(starts);
    return nullptr;
  }
  return Py_BuildValue("NN", sectors, starts);
}

PyMethodDef methods[] = {{"gather_by_sector", gather_by_sector, METH_VARARGS,
                          "gather_by_sector(rows, sectors, out) -> (distinct sectors, starts)\n\n"
                          "Copies the rows of the 1-D array `rows`, ordered by their int32\n"
                          "`sectors`, into the first bytes of `out` (a writable contiguous array\n"
                          "at least as large, not overlapping rows): a stable counting sort, each\n"
                          "sector's rows in input order, the sectors ascending. Returns the\n"
                          "distinct sectors (int32, ascending) and the first row of each (int64)."},
                         {nullptr, nullptr, 0, nullptr}};

PyModuleDef module = {PyModuleDef_HEAD_INIT,
                      "_partition",
                      "Rows gathered by sector for the catalogue partitioning.",
                      -1,
                      methods,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__partition(void) {
  import_array();
  return PyModule_Create(&module);
}
