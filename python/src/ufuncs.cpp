// SPDX-License-Identifier: MIT
// tesmor._ufuncs: the module's functions as numpy ufuncs.
//
// Each inner loop calls the module's exported function once per element;
// numpy does the broadcasting, casting, out= and where=, and runs the loops
// without the GIL (none of them touches a Python object). stereo takes
// degrees and converts them exactly as the script function does, so that
// every result equals the script call's bit for bit.
//
// Two loops do more where an argument is the same for the whole run numpy
// hands them (a step of 0): getraws and getsect with one order (and one
// limit) go to the array kernels (tesmor_arrays.h), whose vector paths give
// the module's results bit for bit; stereo with one centre, field and cx
// converts those once and computes the centre's terms once, with the
// module's own code (stereo_core.h), so its results stay the module's too.
//
// The module's results for degenerate and non-finite input (the antipode,
// fov 0, NaN) are its documented values, not errors, and the floating-point
// flags its arithmetic raises on the way are no part of them: each loop
// clears them before it returns, so that numpy warns of none.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

#include <cfenv>
#include <cstdint>

#include "arith.h"
#include "stereo_core.h"
#include "tesmor.h"
#include "tesmor_arrays.h"

// The order limit as text, for the docstrings.
#define TESMOR_TEXT_OF(value) #value
#define TESMOR_TEXT(value) TESMOR_TEXT_OF(value)
#define MAX_ORDER_TEXT TESMOR_TEXT(TESMOR_MAX_ORDER)

namespace {

// Degrees to radians as the script function converts them.
using tesmor::radians_from_degrees;

// The module's integers are 32-bit. A 64-bit integer argument outside that
// range cannot reach the native function; its result is INT32_MIN, the
// module's answer for arguments outside its ranges.
inline bool fits_int32(npy_long value) { return value >= INT32_MIN && value <= INT32_MAX; }

template <typename T>
inline T load(const char* p) {
  return *reinterpret_cast<const T*>(p);
}
template <typename T>
inline void store(char* p, T value) {
  *reinterpret_cast<T*>(p) = value;
}

// One centre of view, field and cx for the whole run: their conversions and
// the centre's terms once, then each point about them.
void stereo_one_centre(char** args, npy_intp count, npy_intp const* steps) {
  const double cx = load<double>(args[5]);
  const tesmor::stereo::Centre centre = tesmor::stereo::centre_of_view(
      radians_from_degrees(load<double>(args[2])), radians_from_degrees(load<double>(args[3])),
      radians_from_degrees(load<double>(args[4])), cx);
  char *lon = args[0], *lat = args[1], *cy = args[6], *outx = args[7], *outy = args[8];
  for (npy_intp i = 0; i < count; ++i) {
    double x;
    double y;
    tesmor::stereo::project(centre, radians_from_degrees(load<double>(lon)),
                            radians_from_degrees(load<double>(lat)), cx, load<double>(cy), &x, &y);
    store<double>(outx, x);
    store<double>(outy, y);
    lon += steps[0];
    lat += steps[1];
    cy += steps[6];
    outx += steps[7];
    outy += steps[8];
  }
}

void stereo_loop(char** args, npy_intp const* dimensions, npy_intp const* steps, void*) {
  const npy_intp count = dimensions[0];
  if (steps[2] == 0 && steps[3] == 0 && steps[4] == 0 && steps[5] == 0) {
    stereo_one_centre(args, count, steps);
    std::feclearexcept(FE_ALL_EXCEPT);
    return;
  }
  char* p[9];
  for (int k = 0; k < 9; ++k) p[k] = args[k];
  for (npy_intp i = 0; i < count; ++i) {
    double x;
    double y;
    tesmor_stereo(
        radians_from_degrees(load<double>(p[0])), radians_from_degrees(load<double>(p[1])),
        radians_from_degrees(load<double>(p[2])), radians_from_degrees(load<double>(p[3])),
        radians_from_degrees(load<double>(p[4])), load<double>(p[5]), load<double>(p[6]), &x, &y);
    store<double>(p[7], x);
    store<double>(p[8], y);
    for (int k = 0; k < 9; ++k) p[k] += steps[k];
  }
  std::feclearexcept(FE_ALL_EXCEPT);
}

// Every element INT32_MIN: an int64 order beyond 32 bits for the whole run.
void fill_int32_min(char* out, npy_intp count, npy_intp step) {
  for (npy_intp i = 0; i < count; ++i, out += step) store<int32_t>(out, INT32_MIN);
}

template <typename N>
void getraws_loop(char** args, npy_intp const* dimensions, npy_intp const* steps, void*) {
  const npy_intp count = dimensions[0];
  char *lon = args[0], *lat = args[1], *n = args[2], *out = args[3];
  if (steps[2] == 0) {
    const N order = load<N>(n);
    if (sizeof(N) == 4 || fits_int32(order)) {
      tesmor_getraws_array(reinterpret_cast<const double*>(lon), steps[0],
                           reinterpret_cast<const double*>(lat), steps[1],
                           static_cast<int32_t>(order), reinterpret_cast<int32_t*>(out), steps[3],
                           static_cast<size_t>(count));
    } else {
      fill_int32_min(out, count, steps[3]);
    }
    std::feclearexcept(FE_ALL_EXCEPT);
    return;
  }
  for (npy_intp i = 0; i < count; ++i) {
    const N order = load<N>(n);
    int32_t sector = INT32_MIN;
    if (sizeof(N) == 4 || fits_int32(order)) {
      sector = tesmor_getraws(load<double>(lon), load<double>(lat), static_cast<int32_t>(order));
    }
    store<int32_t>(out, sector);
    lon += steps[0];
    lat += steps[1];
    n += steps[2];
    out += steps[3];
  }
  std::feclearexcept(FE_ALL_EXCEPT);
}

template <typename N>
void getsect_loop(char** args, npy_intp const* dimensions, npy_intp const* steps, void*) {
  const npy_intp count = dimensions[0];
  char *lon = args[0], *lat = args[1], *limit = args[2], *n = args[3], *out = args[4];
  if (steps[2] == 0 && steps[3] == 0) {
    const N order = load<N>(n);
    if (sizeof(N) == 4 || fits_int32(order)) {
      tesmor_getsect_array(reinterpret_cast<const double*>(lon), steps[0],
                           reinterpret_cast<const double*>(lat), steps[1], load<double>(limit),
                           static_cast<int32_t>(order), reinterpret_cast<int32_t*>(out), steps[4],
                           static_cast<size_t>(count));
    } else {
      fill_int32_min(out, count, steps[4]);
    }
    std::feclearexcept(FE_ALL_EXCEPT);
    return;
  }
  for (npy_intp i = 0; i < count; ++i) {
    const N order = load<N>(n);
    int32_t sector = INT32_MIN;
    if (sizeof(N) == 4 || fits_int32(order)) {
      sector = tesmor_getsect(load<double>(lon), load<double>(lat), load<double>(limit),
                              static_cast<int32_t>(order));
    }
    store<int32_t>(out, sector);
    lon += steps[0];
    lat += steps[1];
    limit += steps[2];
    n += steps[3];
    out += steps[4];
  }
  std::feclearexcept(FE_ALL_EXCEPT);
}

template <typename I, int32_t (*F)(int32_t, int32_t)>
void index_loop(char** args, npy_intp const* dimensions, npy_intp const* steps, void*) {
  const npy_intp count = dimensions[0];
  char *index = args[0], *n = args[1], *out = args[2];
  for (npy_intp i = 0; i < count; ++i) {
    const I sector = load<I>(index);
    const I order = load<I>(n);
    int32_t result = INT32_MIN;
    if (sizeof(I) == 4 || (fits_int32(sector) && fits_int32(order))) {
      result = F(static_cast<int32_t>(sector), static_cast<int32_t>(order));
    }
    store<int32_t>(out, result);
    index += steps[0];
    n += steps[1];
    out += steps[2];
  }
  std::feclearexcept(FE_ALL_EXCEPT);
}

void round_loop(char** args, npy_intp const* dimensions, npy_intp const* steps, void*) {
  const npy_intp count = dimensions[0];
  char *value = args[0], *places = args[1], *out = args[2];
  for (npy_intp i = 0; i < count; ++i) {
    store<double>(out, tesmor_round(load<double>(value), load<double>(places)));
    value += steps[0];
    places += steps[1];
    out += steps[2];
  }
  std::feclearexcept(FE_ALL_EXCEPT);
}

// Loops and their types. Integer arguments have an int32 loop first and an
// int64 one after it; there is no loop with a floating-point grid order or
// sector number, so numpy refuses a float there instead of truncating it.
PyUFuncGenericFunction stereo_funcs[] = {stereo_loop};
char stereo_types[] = {NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE,
                       NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE};

PyUFuncGenericFunction getraws_funcs[] = {getraws_loop<npy_int32>, getraws_loop<npy_long>};
char getraws_types[] = {NPY_DOUBLE, NPY_DOUBLE, NPY_INT32, NPY_INT32,
                        NPY_DOUBLE, NPY_DOUBLE, NPY_LONG,  NPY_INT32};

PyUFuncGenericFunction getsect_funcs[] = {getsect_loop<npy_int32>, getsect_loop<npy_long>};
char getsect_types[] = {NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_INT32, NPY_INT32,
                        NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_LONG,  NPY_INT32};

PyUFuncGenericFunction getcol_funcs[] = {index_loop<npy_int32, tesmor_getcol>,
                                         index_loop<npy_long, tesmor_getcol>};
PyUFuncGenericFunction getrow_funcs[] = {index_loop<npy_int32, tesmor_getrow>,
                                         index_loop<npy_long, tesmor_getrow>};
char index_types[] = {NPY_INT32, NPY_INT32, NPY_INT32, NPY_LONG, NPY_LONG, NPY_INT32};

PyUFuncGenericFunction round_funcs[] = {round_loop};
char round_types[] = {NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE};

void* no_data[] = {nullptr, nullptr};

const char stereo_doc[] =
    "stereo(lon, lat, lon0, lat0, fov, cx, cy) -> (x, y)\n\n"
    "Oblique stereographic projection of the point (lon, lat) about the centre\n"
    "of view (lon0, lat0), with the script function's units: every angle in\n"
    "degrees, any real value (not reduced). fov is the full field of view: a\n"
    "point fov/2 away from the centre lands at the distance cx from (cx, cy),\n"
    "where the centre lands. x and y are float64, in the units of cx and cy;\n"
    "north at the centre points toward smaller y, larger longitude toward\n"
    "larger x.\n\n"
    "Each angle becomes radians as angle * pi / 180 (the product first), as in\n"
    "the script function, so the results equal the script call's bit for bit.\n"
    "The antipode of the centre, fov 0, and NaN or infinite angles give\n"
    "infinite or NaN coordinates.\n\n"
    "On dask arrays use tesmor.stereo_dask, which stays lazy.";

const char getraws_doc[] =
    "getraws(lon, lat, n) -> int32 raw sector number\n\n"
    "Sector of the point (lon, lat), in degrees, on the equal-area grid of order\n"
    "n: 2n bands equal in the sine of latitude by 2n columns of 180/n degrees,\n"
    "numbered 2n * band + column, from 1 to 4n^2 (band 0 northernmost, column 1\n"
    "from longitude 0). lon is expected in [0, 360) and is not reduced; a point\n"
    "on a boundary goes to the band south of it and to the column of larger\n"
    "longitude. n is an integer from 1 to " MAX_ORDER_TEXT
    "; a float n is refused by\n"
    "numpy's casting rules. NaN or infinite angles, n outside [1, " MAX_ORDER_TEXT
    "], or a\n"
    "longitude so far outside [0, 360) that the number leaves 32 bits give\n"
    "-2147483648 (INT32_MIN) or a number that repeats another sector's; an\n"
    "int64 n beyond 32 bits gives INT32_MIN.";

const char getsect_doc[] =
    "getsect(lon, lat, limit, n) -> int32 sector number\n\n"
    "As getraws, with polar caps beyond the latitude limit (degrees): 0 where\n"
    "lat > limit (north cap), 4n^2 + 1 where lat < -limit (south cap), the raw\n"
    "sector number otherwise, so from 0 to 4n^2 + 1. Both tests are strict; a\n"
    "NaN limit gives the raw number everywhere, a limit of 90 or more no caps.\n"
    "n is an integer from 1 to " MAX_ORDER_TEXT
    "; a float n is refused; an n beyond 32\n"
    "bits gives INT32_MIN.";

const char getcol_doc[] =
    "getcol(index, n) -> int32 column\n\n"
    "Column, from 1 to 2n, of the sector number index on the grid of order n\n"
    "(an integer from 1 to " MAX_ORDER_TEXT
    "): multiples of 2n are column 2n, the north cap\n"
    "0 gives 2n and the south cap 4n^2 + 1 gives 1. An n outside 1 to " MAX_ORDER_TEXT
    "\n"
    "gives INT32_MIN. Both arguments are integers; floats are refused; one\n"
    "beyond 32 bits gives INT32_MIN.";

const char getrow_doc[] =
    "getrow(index, n) -> int32 row\n\n"
    "Row (band + 1, from 1 to 2n) of the sector number index on the grid of\n"
    "order n (an integer from 1 to " MAX_ORDER_TEXT
    "): the north cap 0 gives row 0 and the\n"
    "south cap 4n^2 + 1 gives row 2n + 1. An n outside 1 to " MAX_ORDER_TEXT
    " gives\n"
    "INT32_MIN. Both arguments are integers; floats are refused; one beyond\n"
    "32 bits gives INT32_MIN.";

const char round_doc[] =
    "round(value, places) -> float64\n\n"
    "Rounds value to places decimals, halves upward:\n"
    "floor(value * 10**places + 0.5) / 10**places. places may be negative or\n"
    "fractional (567 with -1 places is 570); NaN in either gives NaN.";

struct UfuncDef {
  const char* name;
  PyUFuncGenericFunction* funcs;
  char* types;
  int ntypes;
  int nin;
  int nout;
  const char* doc;
};

int add_ufunc(PyObject* module, const UfuncDef& def) {
  PyObject* ufunc = PyUFunc_FromFuncAndData(def.funcs, no_data, def.types, def.ntypes, def.nin,
                                            def.nout, PyUFunc_None, def.name, def.doc, 0);
  if (ufunc == nullptr) return -1;
  if (PyModule_AddObject(module, def.name, ufunc) < 0) {
    Py_DECREF(ufunc);
    return -1;
  }
  return 0;
}

PyObject* array_path(PyObject*, PyObject*) { return PyUnicode_FromString(tesmor_array_path()); }

PyMethodDef module_methods[] = {
    {"array_path", array_path, METH_NOARGS,
     "array_path() -> str\n\n"
     "The path getraws and getsect take on whole runs of points with one order\n"
     "(and one limit): 'avx512', 'avx2' or 'scalar', chosen once per process\n"
     "from the CPU, or asked for with the environment variable\n"
     "TESMOR_ARRAY_PATH. Every path gives the same results."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_ufuncs",
    "The module's functions as numpy ufuncs (import them from tesmor).",
    -1,
    module_methods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__ufuncs(void) {
  import_array();
  import_umath();
  PyObject* module = PyModule_Create(&module_def);
  if (module == nullptr) return nullptr;
  const UfuncDef defs[] = {
      {"stereo", stereo_funcs, stereo_types, 1, 7, 2, stereo_doc},
      {"getraws", getraws_funcs, getraws_types, 2, 3, 1, getraws_doc},
      {"getsect", getsect_funcs, getsect_types, 2, 4, 1, getsect_doc},
      {"getcol", getcol_funcs, index_types, 2, 2, 1, getcol_doc},
      {"getrow", getrow_funcs, index_types, 2, 2, 1, getrow_doc},
      {"round", round_funcs, round_types, 1, 2, 1, round_doc},
  };
  for (const UfuncDef& def : defs) {
    if (add_ufunc(module, def) < 0) {
      Py_DECREF(module);
      return nullptr;
    }
  }
  if (PyModule_AddIntConstant(module, "MAX_ORDER", TESMOR_MAX_ORDER) < 0) {
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}
