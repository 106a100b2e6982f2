// SPDX-License-Identifier: MIT
// tesmor._rows: rows of one array copied into rows of another by an index,
// as byte spans of their records, in one pass without the GIL. The
// cross-match gathers a's and b's columns into its result records with it:
// each source record is read once for all its columns, where numpy's fancy
// indexing would read it once a column.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Where one stretch of a source record goes: `size_bytes` from
// `src_offset_bytes` into record i of `out` at `out_offset_bytes`.
struct Target {
  char* out = nullptr;
  npy_intp out_size_bytes = 0;  // out's record size
  npy_intp out_offset_bytes = 0;
  npy_intp src_offset_bytes = 0;
  npy_intp size_bytes = 0;
};

// How far ahead of the copy the source rows are asked for: rows of b come
// in no useful order, so most reads would otherwise wait on memory.
constexpr npy_intp kPrefetchRows = 16;

// Returns the first i whose index is outside [-1, src_rows), with the
// records before it copied, or -1 when all are. Each index is read once, so
// an index another thread changes meanwhile cannot lead the copy astray.
npy_intp copy_rows(const char* src, npy_intp src_size, npy_intp src_rows, const int64_t* index,
                   npy_intp rows, const std::vector<Target>& targets) {
  for (npy_intp i = 0; i < rows; ++i) {
    if (i + kPrefetchRows < rows) {
      const int64_t ahead = index[i + kPrefetchRows];
      if (ahead >= 0 && ahead < src_rows) __builtin_prefetch(src + ahead * src_size);
    }
    const int64_t j = index[i];
    if (j < -1 || j >= src_rows) return i;
    if (j < 0) continue;
    const char* from = src + j * src_size;
    for (const Target& t : targets) {
      // memmove: an out may be src itself.
      std::memmove(t.out + i * t.out_size_bytes + t.out_offset_bytes, from + t.src_offset_bytes,
                   static_cast<size_t>(t.size_bytes));
    }
  }
  return -1;
}

// A 1-D C-contiguous array, or false with an error set.
bool is_rows(PyObject* obj, const char* name) {
  if (!PyArray_Check(obj)) {
    PyErr_Format(PyExc_TypeError, "%s must be a numpy array", name);
    return false;
  }
  auto* array = reinterpret_cast<PyArrayObject*>(obj);
  if (PyArray_NDIM(array) != 1 || !PyArray_IS_C_CONTIGUOUS(array)) {
    PyErr_Format(PyExc_ValueError, "%s must be a 1-D C-contiguous array", name);
    return false;
  }
  return true;
}

// The targets (out, out_offset, src_offset, size), each checked against its
// array: writeable, `rows` long, the stretch inside both records. `held`
// keeps the arrays alive while the copy runs without the GIL.
bool parse_targets(PyObject* obj, npy_intp src_size, npy_intp rows, std::vector<Target>& targets,
                   std::vector<PyObject*>& held) {
  PyObject* seq = PySequence_Fast(obj,
                                  "targets must be a sequence of (out, out_offset, "
                                  "src_offset, size)");
  if (seq == nullptr) return false;
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
  bool ok = true;
  for (Py_ssize_t i = 0; i < n && ok; ++i) {
    PyObject* out_obj = nullptr;
    Target t{};
    if (!PyArg_ParseTuple(PySequence_Fast_GET_ITEM(seq, i),
                          "Onnn;a target is (out, out_offset, src_offset, size)", &out_obj,
                          &t.out_offset_bytes, &t.src_offset_bytes, &t.size_bytes)) {
      ok = false;
      break;
    }
    if (!is_rows(out_obj, "out")) {
      ok = false;
      break;
    }
    auto* out = reinterpret_cast<PyArrayObject*>(out_obj);
    t.out = static_cast<char*>(PyArray_DATA(out));
    t.out_size_bytes = PyArray_ITEMSIZE(out);
    if (!PyArray_ISWRITEABLE(out)) {
      PyErr_SetString(PyExc_ValueError, "out must be writeable");
      ok = false;
    } else if (PyArray_DIM(out, 0) != rows) {
      PyErr_SetString(PyExc_ValueError, "each out must be as long as index");
      ok = false;
    } else if (t.src_offset_bytes < 0 || t.out_offset_bytes < 0 || t.size_bytes < 0 ||
               t.size_bytes > src_size - t.src_offset_bytes ||
               t.size_bytes > t.out_size_bytes - t.out_offset_bytes) {
      PyErr_SetString(PyExc_ValueError, "a target reaches outside a record");
      ok = false;
    } else if (t.size_bytes > 0) {
      Py_INCREF(out_obj);
      held.push_back(out_obj);
      targets.push_back(t);
    }
  }
  Py_DECREF(seq);
  return ok;
}

struct Held {
  std::vector<PyObject*> objects;
  ~Held() {
    for (PyObject* o : objects) Py_DECREF(o);
  }
};

PyObject* take_rows(PyObject*, PyObject* args) {
  PyObject *src_obj, *index_obj, *targets_obj;
  if (!PyArg_ParseTuple(args, "OOO:take_rows", &src_obj, &index_obj, &targets_obj)) {
    return nullptr;
  }
  if (!is_rows(src_obj, "src")) return nullptr;
  auto* src = reinterpret_cast<PyArrayObject*>(src_obj);
  Held held;
  auto* index = reinterpret_cast<PyArrayObject*>(
      PyArray_FROMANY(index_obj, NPY_INT64, 1, 1, NPY_ARRAY_IN_ARRAY));
  if (index == nullptr) return nullptr;
  held.objects.push_back(reinterpret_cast<PyObject*>(index));
  const npy_intp rows = PyArray_DIM(index, 0);
  std::vector<Target> targets;
  if (!parse_targets(targets_obj, PyArray_ITEMSIZE(src), rows, targets, held.objects)) {
    return nullptr;
  }
  const auto* at = static_cast<const int64_t*>(PyArray_DATA(index));
  const npy_intp src_rows = PyArray_DIM(src, 0);
  npy_intp bad = -1;
  Py_BEGIN_ALLOW_THREADS;
  bad = copy_rows(static_cast<const char*>(PyArray_DATA(src)), PyArray_ITEMSIZE(src), src_rows, at,
                  rows, targets);
  Py_END_ALLOW_THREADS;
  if (bad >= 0) {
    PyErr_Format(PyExc_IndexError, "index[%zd] is %lld: rows of src are 0 to %zd, or -1 for none",
                 static_cast<Py_ssize_t>(bad), static_cast<long long>(at[bad]),
                 static_cast<Py_ssize_t>(src_rows) - 1);
    return nullptr;
  }
  Py_RETURN_NONE;
}

const char take_rows_doc[] =
    "take_rows(src, index, targets)\n\n"
    "For each i, copies parts of record index[i] of src into record i of each\n"
    "target's array: a target (out, out_offset, src_offset, size) copies\n"
    "size bytes from src_offset in src's record to out_offset in out's. An\n"
    "index of -1 leaves those records as they are. src and each out are 1-D\n"
    "C-contiguous arrays, each out writeable and as long as index; index is\n"
    "int64, each from -1 to len(src) - 1: another raises IndexError, with the\n"
    "records before it copied. Each record of src is read once for all its\n"
    "targets. Runs without the GIL.";

PyMethodDef methods[] = {
    {"take_rows", take_rows, METH_VARARGS, take_rows_doc},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_rows",
    "Rows copied between arrays by an index (tesmor.catalogue).",
    -1,
    methods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__rows(void) {
  import_array();
  return PyModule_Create(&module_def);
}
