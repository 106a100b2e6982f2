// SPDX-License-Identifier: MIT
// tesmor._match: the separation rule as a numpy ufunc and the cross-matcher
// (tesmor_match) over numpy arrays. The matcher runs without the GIL; its
// results are handed to numpy without a copy.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Has to be defined before the numpy headers, which read it to leave out the API deprecated as of
// that version.
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

#include <cfenv>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "match.h"
#include "separation.h"

namespace {

namespace tm = tesmor::match;

// Copies the eight bytes instead of dereferencing a double pointer, so any address a stride leads
// to is valid, aligned or not.
double load(const char* p) {
  double v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The inner loop numpy calls for a run of dimensions[0] elements. Steps are in bytes and may be 0
// for a broadcast scalar or negative for a reversed array, so each pointer advances by its own
// step.
void separation_loop(char** args, npy_intp const* dimensions, npy_intp const* steps, void*) {
  char *lon1 = args[0], *lat1 = args[1], *lon2 = args[2], *lat2 = args[3], *out = args[4];
  for (npy_intp i = 0; i < dimensions[0]; ++i) {
    const double sep = tm::separation_deg(load(lon1), load(lat1), load(lon2), load(lat2));
    std::memcpy(out, &sep, sizeof sep);
    lon1 += steps[0];
    lat1 += steps[1];
    lon2 += steps[2];
    lat2 += steps[3];
    out += steps[4];
  }
  // NaN and infinite input give NaN, not a warning.
  std::feclearexcept(FE_ALL_EXCEPT);
}

// One loop, with five type codes for its four inputs and one output. The ufunc keeps pointers to
// these tables and does not copy them, so they need static lifetime.
PyUFuncGenericFunction separation_funcs[] = {separation_loop};
char separation_types[] = {NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE};
void* no_data[] = {nullptr};

const char separation_doc[] =
    "separation_deg(lon1, lat1, lon2, lat2) -> float64 degrees, 0 to 180\n\n"
    "The angle between two points given in degrees: atan2(|u x v|, u . v) of\n"
    "their unit vectors (cos lat cos lon, cos lat sin lon, sin lat), with sines\n"
    "and cosines reduced exactly in degrees. Accurate at every distance, the\n"
    "same bit for bit on every CPU, symmetric, 0 for the same point (also for\n"
    "longitudes 360 degrees apart and a pole at any longitude). NaN or infinite\n"
    "input gives NaN. The rule tesmor.match.match_arrays decides by.";

// A 1-D float64 array of coordinates (a view where the input already is
// one, any strides); null with an error set.
PyArrayObject* coordinates(PyObject* obj, const char* name) {
  // The depth limits 0, 0 mean no limit, so a scalar or a 2-D input gets past the conversion and
  // is refused below with the argument's name in the message.
  auto* array =
      reinterpret_cast<PyArrayObject*>(PyArray_FROMANY(obj, NPY_DOUBLE, 0, 0, NPY_ARRAY_ALIGNED));
  if (array == nullptr) return nullptr;
  if (PyArray_NDIM(array) != 1) {
    PyErr_Format(PyExc_ValueError, "%s must be a 1-D array of degrees, not %d-D", name,
                 PyArray_NDIM(array));
    Py_DECREF(array);
    return nullptr;
  }
  return array;
}

// Borrows both arrays' memory and takes no reference, so they must outlive the result. The length
// comes from lon alone, so the caller has to compare the two lengths first.
tm::Coordinates view(PyArrayObject* lon, PyArrayObject* lat) {
  return {static_cast<const char*>(PyArray_DATA(lon)), PyArray_STRIDE(lon, 0),
          static_cast<const char*>(PyArray_DATA(lat)), PyArray_STRIDE(lat, 0),
          static_cast<int64_t>(PyArray_DIM(lon, 0))};
}

// k: None for every pair within the radius, else an integer >= 1 (beyond
// int64, as many as there are).
bool parse_k(PyObject* obj, int64_t& k) {
  if (obj == Py_None) {
    k = tm::kAll;
    return true;
  }
  // bool is a subclass of int and would pass the index check, so True is refused explicitly. A
  // float such as 2.0 has no index and is refused too.
  if (PyBool_Check(obj) || !PyIndex_Check(obj)) {
    PyErr_SetString(PyExc_TypeError, "k must be a whole number of at least 1, or None for all");
    return false;
  }
  PyObject* index = PyNumber_Index(obj);
  if (index == nullptr) return false;
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(index, &overflow);
  Py_DECREF(index);
  // -1 is a valid value as well as the error mark, and it is also returned on overflow with no
  // exception set. Only a pending exception means failure here.
  if (value == -1 && PyErr_Occurred()) return false;
  // 0 and -5 are refused by value and -2**70 by its negative overflow. 2**70 overflows upwards and
  // becomes INT64_MAX below.
  if (overflow < 0 || (overflow == 0 && value < 1)) {
    PyErr_SetString(PyExc_ValueError, "k must be at least 1, or None for all");
    return false;
  }
  k = overflow > 0 ? INT64_MAX : static_cast<int64_t>(value);
  return true;
}

// The matcher's three columns as numpy arrays over its block of memory,
// which a capsule owns and each array holds on to.
PyObject* result_arrays(tm::Matches&& matches) {
  npy_intp size = static_cast<npy_intp>(matches.pairs);
  const int types[3] = {NPY_INT64, NPY_INT64, NPY_FLOAT64};
  PyObject* arrays[3] = {nullptr, nullptr, nullptr};
  // Drops the arrays made so far; those not yet made are still null, which Py_XDECREF accepts.
  const auto fail = [&arrays] {
    for (PyObject* array : arrays) Py_XDECREF(array);
    return nullptr;
  };
  // With no pairs there is no memory to share, so numpy allocates three empty arrays and no
  // capsule is needed.
  if (size == 0) {
    for (int c = 0; c < 3; ++c) {
      if ((arrays[c] = PyArray_SimpleNew(1, &size, types[c])) == nullptr) return fail();
    }
    return Py_BuildValue("(NNN)", arrays[0], arrays[1], arrays[2]);
  }
  // Moved to the heap because the block must outlive this call. Until the capsule exists, this
  // function has to delete it itself.
  auto* held = new (std::nothrow) tm::Matches(std::move(matches));
  if (held == nullptr) return PyErr_NoMemory();
  // The destructor runs when the last reference goes, so keeping one column keeps the block of all
  // three. The null name must be the same in PyCapsule_New and PyCapsule_GetPointer.
  PyObject* capsule = PyCapsule_New(held, nullptr, [](PyObject* c) {
    delete static_cast<tm::Matches*>(PyCapsule_GetPointer(c, nullptr));
  });
  if (capsule == nullptr) {
    delete held;
    return nullptr;
  }
  for (int c = 0; c < 3; ++c) {
    void* data = const_cast<std::byte*>(held->column(c));
    arrays[c] = PyArray_SimpleNewFromData(1, &size, types[c], data);
    // Each array takes a reference to the capsule, on failure too.
    Py_INCREF(capsule);
    if (arrays[c] == nullptr) {
      // Two references go: the one just taken for this array and the function's own. Arrays
      // finished earlier hold theirs until fail() releases them.
      Py_DECREF(capsule);
      Py_DECREF(capsule);
      return fail();
    }
    if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(arrays[c]), capsule) < 0) {
      Py_DECREF(capsule);
      return fail();
    }
  }
  // Gives up the function's own reference; the three arrays now keep the block alive. The N format
  // below hands the arrays to the tuple without a further count.
  Py_DECREF(capsule);
  return Py_BuildValue("(NNN)", arrays[0], arrays[1], arrays[2]);
}

// Always returns null with a ValueError set, so callers can return its result directly. The value
// is found by byte stride: row 3 at stride 16 is 48 bytes in.
PyObject* bad_row(const char* name, PyArrayObject* array, int64_t row, const char* rule) {
  const double value = load(static_cast<const char*>(PyArray_DATA(array)) +
                            PyArray_STRIDE(array, 0) * static_cast<npy_intp>(row));
  // PyErr_Format has no conversion for a double, so the value goes in as a Python float through
  // %R.
  PyObject* number = PyFloat_FromDouble(value);
  if (number == nullptr) return nullptr;
  PyErr_Format(PyExc_ValueError, "%s[%lld] is %R: %s", name, static_cast<long long>(row), number,
               rule);
  Py_DECREF(number);
  return nullptr;
}

const char kLonRule[] = "longitudes must be finite degrees";
const char kLatRule[] = "latitudes must be degrees from -90 to 90";

// Owns the converted inputs and releases them on every return path, including when only some were
// made. They must stay alive while the matcher reads their memory through the borrowed views.
struct Arrays {
  PyArrayObject* a_lon = nullptr;
  PyArrayObject* a_lat = nullptr;
  PyArrayObject* b_lon = nullptr;
  PyArrayObject* b_lat = nullptr;
  ~Arrays() {
    Py_XDECREF(a_lon);
    Py_XDECREF(a_lat);
    Py_XDECREF(b_lon);
    Py_XDECREF(b_lat);
  }
};

PyObject* match_arrays(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"a_lon",      "a_lat", "b_lon", "b_lat",
                                         "radius_deg", "k",     nullptr};
  PyObject *a_lon, *a_lat, *b_lon, *b_lat;
  double radius_deg;
  PyObject* k_obj = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOOd|O:match_arrays",
                                   const_cast<char**>(keywords), &a_lon, &a_lat, &b_lon, &b_lat,
                                   &radius_deg, &k_obj)) {
    return nullptr;
  }
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
  if (!(radius_deg >= 0.0 && radius_deg <= 180.0)) {
    PyErr_SetString(PyExc_ValueError, "radius_deg must be degrees from 0 to 180");
    return nullptr;
  }
  // Stays 1 when k is omitted. An explicit None arrives as a non-null object and goes through
  // parse_k.
  int64_t k = 1;
  if (k_obj != nullptr && !parse_k(k_obj, k)) return nullptr;
  Arrays in;
  if ((in.a_lon = coordinates(a_lon, "a_lon")) == nullptr ||
      (in.a_lat = coordinates(a_lat, "a_lat")) == nullptr ||
      (in.b_lon = coordinates(b_lon, "b_lon")) == nullptr ||
      (in.b_lat = coordinates(b_lat, "b_lat")) == nullptr) {
    return nullptr;
  }
  if (PyArray_DIM(in.a_lon, 0) != PyArray_DIM(in.a_lat, 0) ||
      PyArray_DIM(in.b_lon, 0) != PyArray_DIM(in.b_lat, 0)) {
    PyErr_SetString(PyExc_ValueError,
                    "a_lon and a_lat, and b_lon and b_lat, must be of the same length");
    return nullptr;
  }
  const tm::Coordinates a = view(in.a_lon, in.a_lat);
  const tm::Coordinates b = view(in.b_lon, in.b_lat);

  tm::Matches matches;
  tm::Outcome outcome;
  bool out_of_memory = false;
  // No Python call is allowed until the matching end macro, and an exception leaving the block
  // would skip taking the GIL back, so bad_alloc is only noted here and raised afterwards.
  Py_BEGIN_ALLOW_THREADS;
  try {
    outcome = tm::match(a, b, radius_deg, k, matches);
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  }
  std::feclearexcept(FE_ALL_EXCEPT);
  Py_END_ALLOW_THREADS;
  // Checked before the status, because outcome was never assigned when the matcher threw.
  if (out_of_memory) return PyErr_NoMemory();
  switch (outcome.status) {
    case tm::Status::ok:
      break;
    case tm::Status::bad_a_lon:
      return bad_row("a_lon", in.a_lon, outcome.bad_row, kLonRule);
    case tm::Status::bad_a_lat:
      return bad_row("a_lat", in.a_lat, outcome.bad_row, kLatRule);
    case tm::Status::bad_b_lon:
      return bad_row("b_lon", in.b_lon, outcome.bad_row, kLonRule);
    case tm::Status::bad_b_lat:
      return bad_row("b_lat", in.b_lat, outcome.bad_row, kLatRule);
    case tm::Status::too_many_b:
      PyErr_SetString(PyExc_ValueError, "b must have fewer than 2**32 rows");
      return nullptr;
    // Possible because the inputs may be views of the caller's arrays, which other threads can
    // write to while the GIL is released.
    case tm::Status::input_changed:
      PyErr_SetString(PyExc_RuntimeError, "the coordinates changed while they were read");
      return nullptr;
    default:
      PyErr_SetString(PyExc_RuntimeError, "tesmor._match: unexpected outcome");
      return nullptr;
  }
  return result_arrays(std::move(matches));
}

const char match_doc[] =
    "match_arrays(a_lon, a_lat, b_lon, b_lat, radius_deg, k=1)\n"
    "    -> (a_index, b_index, separation_deg)\n\n"
    "For each row of a, its k nearest rows of b within radius_deg; with\n"
    "k=None, every row of b within it. See tesmor.match.";

PyMethodDef methods[] = {
    {"match_arrays", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(match_arrays)),
     METH_VARARGS | METH_KEYWORDS, match_doc},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_match",
    "The separation rule and the cross-matcher (use them from tesmor and tesmor.match).",
    -1,
    methods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__match(void) {
  // Both imports fill the function tables that numpy's C API calls go through, so they come before
  // any such call; on failure they return from here with an error set.
  import_array();
  import_umath();
  PyObject* module = PyModule_Create(&module_def);
  if (module == nullptr) return nullptr;
  PyObject* ufunc = PyUFunc_FromFuncAndData(separation_funcs, no_data, separation_types, 1, 4, 1,
                                            PyUFunc_None, "separation_deg", separation_doc, 0);
  // PyModule_AddObject takes over the reference only on success, so a failure leaves the ufunc to
  // be released here, or null if it was never made.
  if (ufunc == nullptr || PyModule_AddObject(module, "separation_deg", ufunc) < 0) {
    Py_XDECREF(ufunc);
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}
