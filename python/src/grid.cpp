// SPDX-License-Identifier: MIT
// tesmor._grid: the grid library's region queries for Python, returning
// sorted numpy int32 arrays. Arguments outside the domain raise ValueError
// naming the argument; the covers run without the GIL.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Must come before the numpy header, which reads it to hide the API deprecated since NumPy 1.7.
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string_view>

#include "pi.h"
#include "tesmor.h"
#include "tesmor_grid.h"

namespace {

using tesmor::kPi;
// Needed for the size guess of a cone; the library itself is given degrees.
constexpr double kRadPerDeg = kPi / 180.0;

// limit: None for no caps (NaN to the library); a NaN is refused, so that
// a computed NaN never passes for "no caps".
bool parse_limit(PyObject* obj, double& limit) {
  if (obj == Py_None) {
    limit = TESMOR_GRID_NO_CAPS;
    return true;
  }
  limit = PyFloat_AsDouble(obj);
  // -1.0 is both the error value and a number a caller may give, so the pending exception decides.
  // Whatever it was, it is replaced by a TypeError that names the argument.
  if (limit == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    PyErr_SetString(PyExc_TypeError, "limit must be a number of degrees or None (no caps)");
    return false;
  }
  if (std::isnan(limit)) {
    PyErr_SetString(PyExc_ValueError, "limit is NaN: give None for a grid without caps");
    return false;
  }
  return true;
}

bool parse_int32(PyObject* obj, const char* name, int32_t& value) {
  int overflow = 0;
  // An integer too large for long long sets overflow but raises nothing: 2**70 comes back as -1
  // with overflow 1, gets past the first test and is caught by the second. A non-integer keeps
  // Python's own exception.
  const long long v = PyLong_AsLongLongAndOverflow(obj, &overflow);
  if (v == -1 && PyErr_Occurred()) return false;
  if (overflow != 0 || v < INT32_MIN || v > INT32_MAX) {
    PyErr_Format(PyExc_ValueError, "%s is outside the 32-bit range", name);
    return false;
  }
  value = static_cast<int32_t>(v);
  return true;
}

// A grid's arguments (limit, n), as every query takes them.
bool parse_grid(PyObject* limit_obj, PyObject* n_obj, double& limit, int32_t& n) {
  // The limit is read first and a failure there skips n, so just one error is set.
  return parse_limit(limit_obj, limit) && parse_int32(n_obj, "n", n);
}

// Raises the error for a negative result code; names: the arguments behind
// each kind of error, for the message.
PyObject* raise(int64_t code, const char* lon_names, const char* lat_names) {
  // Returns nullptr on every path with an exception set, so that callers can write return
  // raise(...). The GIL must be held.
  switch (code) {
    case TESMOR_GRID_EORDER:
      PyErr_Format(PyExc_ValueError, "n must be a grid order from 1 to %d", TESMOR_MAX_ORDER);
      break;
    case TESMOR_GRID_ESECTOR:
      PyErr_SetString(PyExc_ValueError, "sector never occurs on this grid (n, limit)");
      break;
    case TESMOR_GRID_ELON:
      PyErr_Format(PyExc_ValueError, "%s must be finite degrees", lon_names);
      break;
    case TESMOR_GRID_ELAT:
      // The box query is recognised by the exact text of its latitude names, so that text has to
      // stay the same here and in box_sectors, or the message loses its hint about the order of
      // the two.
      PyErr_Format(
          PyExc_ValueError, "%s must be degrees in [-90, 90]%s", lat_names,
          std::string_view(lat_names) == "lat_min, lat_max" ? " with lat_min <= lat_max" : "");
      break;
    case TESMOR_GRID_ERADIUS:
      PyErr_SetString(PyExc_ValueError, "radius must be degrees, at least 0 and below 180");
      break;
    case TESMOR_GRID_EPOLYGON:
      PyErr_SetString(PyExc_ValueError,
                      "lons, lats must give rings of at least 3 distinct vertices each and no "
                      "180-degree edge");
      break;
    case TESMOR_GRID_ENOMEM:
      PyErr_NoMemory();
      break;
    default:
      PyErr_Format(PyExc_RuntimeError, "tesmor_grid: %s", tesmor_grid_strerror(code));
  }
  return nullptr;
}

// A first guess of a cover's size from the region's area (a fraction of
// the sphere) and the length of its edge (radians) on a grid of order n,
// so that most covers take one call.
npy_intp size_guess(double area_fraction, double edge_rad, int32_t n) {
  // The area term grows with n squared and the edge term with n; the 64 leaves room for small
  // regions. An n below 1 counts as 1, as its square would otherwise make a large guess for a call
  // that is going to fail.
  const double dn = n < 1 ? 1.0 : static_cast<double>(n);
  const double guess = 1.2 * area_fraction * 4.0 * dn * dn + 2.5 * edge_rad * dn + 64.0;
  // NaN where an argument is; the call then fails on it anyway.
  if (!(guess >= 64.0)) return 64;
  // The cap of 16,777,216 entries (64 MiB of int32) limits what a guess can allocate; a larger
  // cover takes the second call. It also keeps the cast in range: a whole sphere at n = 2147483647
  // would give about 2.2e19, more than 64 bits hold.
  return static_cast<npy_intp>(std::min(guess, static_cast<double>(1 << 24)));
}

// Runs a cover into a fresh int32 array: once into a first guess, once more
// at the size the first call reported if that was not enough.
using CoverCall = std::function<int64_t(int32_t*, int64_t)>;
// The call gets a buffer and its capacity, and returns the number of sectors or a negative error
// code. A count above the capacity means that the buffer was too small. Returns a new reference,
// or nullptr with an exception set.
PyObject* cover_array(const CoverCall& call, const char* lon_names, const char* lat_names,
                      npy_intp first_size = 256) {
  npy_intp size = first_size;
  // With the default size, a cover of 300 sectors reports 300 against room for 256; that array is
  // dropped and the second attempt gets exactly 300.
  for (int attempt = 0; attempt < 2; ++attempt) {
    PyArrayObject* array = reinterpret_cast<PyArrayObject*>(PyArray_SimpleNew(1, &size, NPY_INT32));
    if (array == nullptr) return nullptr;
    // Declared out here because the macros below open and close a block of their own.
    int64_t count;
    // Until the GIL is taken back the call must not touch Python objects. The array is new and
    // known to this function alone, so no other thread can see it half filled.
    Py_BEGIN_ALLOW_THREADS;
    count = call(static_cast<int32_t*>(PyArray_DATA(array)), size);
    Py_END_ALLOW_THREADS;
    if (count < 0) {
      Py_DECREF(array);
      return raise(count, lon_names, lat_names);
    }
    if (count <= size) {
      npy_intp shape = static_cast<npy_intp>(count);
      PyArray_Dims dims{&shape, 1};
      // Cuts the array to the entries filled, down to shape (0,) for an empty cover. The 0 turns
      // off the reference check, which is sound because nothing else refers to the array yet.
      PyObject* resized = PyArray_Resize(array, &dims, 0, NPY_CORDER);
      if (resized == nullptr) {
        Py_DECREF(array);
        return nullptr;
      }
      // On success PyArray_Resize returns a new reference to None, not the array, and that
      // reference has to be dropped.
      Py_DECREF(resized);
      return reinterpret_cast<PyObject*>(array);
    }
    Py_DECREF(array);
    size = static_cast<npy_intp>(count);
  }
  // Reached if the second call asks for more than the first one reported.
  PyErr_SetString(PyExc_RuntimeError, "tesmor_grid: cover size changed between calls");
  return nullptr;
}

// A sector query's arguments (sector, limit, n); `format` is "OOO:" and the
// function's name, for the messages. False with a Python error set.
struct SectorArgs {
  int32_t sector;
  double limit;
  int32_t n;
};

bool parse_sector_args(PyObject* args, PyObject* kwargs, const char* format, SectorArgs& out) {
  static const char* names[] = {"sector", "limit", "n", nullptr};
  PyObject *sector_obj, *limit_obj, *n_obj;
  // The three objects are borrowed from args and kwargs, so none is released here. The const_cast
  // suits the older signature of the function, which does not write to the names.
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(names), &sector_obj,
                                   &limit_obj, &n_obj))
    return false;
  // Stops at the first bad argument, in the order sector, limit, n; the fields after it stay
  // unset, so out must not be used after false.
  return parse_int32(sector_obj, "sector", out.sector) &&
         parse_grid(limit_obj, n_obj, out.limit, out.n);
}

PyObject* sector_bounds(PyObject*, PyObject* args, PyObject* kwargs) {
  SectorArgs query;
  if (!parse_sector_args(args, kwargs, "OOO:sector_bounds", query)) return nullptr;
  double b[4];
  const int32_t code = tesmor_grid_sector_bounds(query.sector, query.limit, query.n, b);
  // The names are empty because this query takes no longitude or latitude that a message could
  // blame.
  if (code < 0) return raise(code, "", "");
  return Py_BuildValue("(dddd)", b[0], b[1], b[2], b[3]);
}

PyObject* sector_centre(PyObject*, PyObject* args, PyObject* kwargs) {
  SectorArgs query;
  if (!parse_sector_args(args, kwargs, "OOO:sector_centre", query)) return nullptr;
  double lon, lat;
  const int32_t code = tesmor_grid_sector_centre(query.sector, query.limit, query.n, &lon, &lat);
  if (code < 0) return raise(code, "", "");
  return Py_BuildValue("(dd)", lon, lat);
}

PyObject* sector_neighbours(PyObject*, PyObject* args, PyObject* kwargs) {
  SectorArgs query;
  if (!parse_sector_args(args, kwargs, "OOO:sector_neighbours", query)) return nullptr;
  // The lambda copies the query, so it needs nothing of Python's while the GIL is released. No
  // guess is made here: the first array has the default 256 entries.
  return cover_array(
      [=](int32_t* out, int64_t capacity) {
        return tesmor_grid_sector_neighbours(query.sector, query.limit, query.n, out, capacity);
      },
      "", "");
}

PyObject* cone_sectors(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* names[] = {"lon", "lat", "radius", "limit", "n", nullptr};
  double lon, lat, radius;
  PyObject *limit_obj, *n_obj;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "dddOO:cone_sectors", const_cast<char**>(names),
                                   &lon, &lat, &radius, &limit_obj, &n_obj))
    return nullptr;
  int32_t n;
  double limit;
  if (!parse_grid(limit_obj, n_obj, limit, n)) return nullptr;
  // A cap of radius r covers (1 - cos r) / 2 of the sphere and its edge is 2 pi sin r long. For 60
  // degrees and n = 10 that is 0.25 and about 5.44, so the guess is 120 + 136 + 64 = 320 entries.
  // A radius out of range may give a wrong guess, which does no harm as the library refuses it.
  return cover_array(
      [=](int32_t* out, int64_t capacity) {
        return tesmor_grid_cone_sectors(lon, lat, radius, limit, n, out, capacity);
      },
      "lon", "lat",
      size_guess((1.0 - std::cos(radius * kRadPerDeg)) / 2.0,
                 2.0 * kPi * std::sin(radius * kRadPerDeg), n));
}

PyObject* box_sectors(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* names[] = {"lon_min", "lon_max", "lat_min", "lat_max", "limit", "n", nullptr};
  double lon_min, lon_max, lat_min, lat_max;
  PyObject *limit_obj, *n_obj;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "ddddOO:box_sectors", const_cast<char**>(names),
                                   &lon_min, &lon_max, &lat_min, &lat_max, &limit_obj, &n_obj))
    return nullptr;
  int32_t n;
  double limit;
  if (!parse_grid(limit_obj, n_obj, limit, n)) return nullptr;
  // The latitude names must match the text that raise() compares with. The first size is the
  // default, so a box of more than 256 sectors takes two calls.
  return cover_array(
      [=](int32_t* out, int64_t capacity) {
        return tesmor_grid_box_sectors(lon_min, lon_max, lat_min, lat_max, limit, n, out, capacity);
      },
      "lon_min, lon_max", "lat_min, lat_max");
}

// A polygon's vertices and its count per ring as C arrays, held for the
// length of a call. counts None: one ring of all the vertices.
class PolygonArgs {
 public:
  PolygonArgs() = default;
  // The object owns references, and a copy would release them a second time. With one ring,
  // part_counts() also points into the object itself.
  PolygonArgs(const PolygonArgs&) = delete;
  PolygonArgs& operator=(const PolygonArgs&) = delete;
  // Runs after a parse that failed midway too: arrays not reached are still null, which Py_XDECREF
  // accepts. The GIL must be held.
  ~PolygonArgs() {
    Py_XDECREF(lons_);
    Py_XDECREF(lats_);
    Py_XDECREF(counts_);
  }

  // False with a Python error set.
  bool parse(PyObject* lons_obj, PyObject* lats_obj, PyObject* counts_obj) {
    // Asks for one dimension of aligned, contiguous doubles, so that the data can be read as a
    // plain C array; a list or a strided slice is converted into a new array, and a suitable array
    // is just referenced again.
    lons_ = reinterpret_cast<PyArrayObject*>(
        PyArray_FROMANY(lons_obj, NPY_DOUBLE, 1, 1, NPY_ARRAY_IN_ARRAY));
    if (lons_ == nullptr) return false;
    lats_ = reinterpret_cast<PyArrayObject*>(
        PyArray_FROMANY(lats_obj, NPY_DOUBLE, 1, 1, NPY_ARRAY_IN_ARRAY));
    if (lats_ == nullptr) return false;
    if (PyArray_DIM(lons_, 0) != PyArray_DIM(lats_, 0)) {
      PyErr_SetString(PyExc_ValueError, "lons and lats must have the same length");
      return false;
    }
    vertices_ = PyArray_DIM(lons_, 0);
    if (counts_obj == Py_None) {
      // The one count that part_counts() points to while counts_ is null.
      one_ring_ = vertices_;
      return true;
    }
    counts_ = reinterpret_cast<PyArrayObject*>(
        PyArray_FROMANY(counts_obj, NPY_INT64, 1, 1, NPY_ARRAY_IN_ARRAY));
    if (counts_ == nullptr) return false;
    int64_t total = 0;
    for (npy_intp k = 0; k < PyArray_DIM(counts_, 0); ++k) {
      const int64_t c = part_counts()[k];
      // Compared with what is left rather than added first, so a huge count cannot overflow the
      // total. For 10 vertices, counts of 4 and 7 fail here because 7 > 6. A count of 0 passes,
      // and is left to the library to judge.
      if (c < 0 || c > vertices_ - total) {
        PyErr_SetString(PyExc_ValueError, "counts must add up to the number of vertices");
        return false;
      }
      total += c;
    }
    // Catches counts that fall short, such as 4 and 5 for 10 vertices, and an empty counts array
    // when there are vertices.
    if (total != vertices_) {
      PyErr_SetString(PyExc_ValueError, "counts must add up to the number of vertices");
      return false;
    }
    return true;
  }

  const double* lons() const { return static_cast<const double*>(PyArray_DATA(lons_)); }
  const double* lats() const { return static_cast<const double*>(PyArray_DATA(lats_)); }
  // Valid while this object lives, and with counts None also tied to its address.
  const int64_t* part_counts() const {
    return counts_ == nullptr ? &one_ring_ : static_cast<const int64_t*>(PyArray_DATA(counts_));
  }
  int64_t parts() const { return counts_ == nullptr ? 1 : PyArray_DIM(counts_, 0); }

  // Raises the error of a negative code, naming the vertices' arrays where
  // they are at fault and the points' otherwise.
  PyObject* raise_for(int64_t code) const {
    // The code tells the kind of error but not which arrays caused it, so for a longitude or
    // latitude the vertices are checked again by the same rule. If both a vertex and a point are
    // bad, the vertices are named. Other codes have no array names in their messages.
    bool vertices_at_fault = true;
    if (code == TESMOR_GRID_ELON || code == TESMOR_GRID_ELAT) {
      vertices_at_fault = false;
      for (npy_intp i = 0; i < vertices_; ++i) {
        const bool bad = code == TESMOR_GRID_ELON ? !std::isfinite(lons()[i])
                                                  : !(lats()[i] >= -90.0 && lats()[i] <= 90.0);
        vertices_at_fault = vertices_at_fault || bad;
      }
    }
    return vertices_at_fault ? raise(code, "lons", "lats") : raise(code, "lon", "lat");
  }

 private:
  PyArrayObject* lons_ = nullptr;
  PyArrayObject* lats_ = nullptr;
  // Null after a successful parse means one ring of all the vertices.
  PyArrayObject* counts_ = nullptr;
  npy_intp vertices_ = 0;
  int64_t one_ring_ = 0;
};

PyObject* polygon_sectors(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* names[] = {"lons", "lats", "limit", "n", "counts", nullptr};
  PyObject *lons_obj, *lats_obj, *limit_obj, *n_obj, *counts_obj = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOO|O:polygon_sectors",
                                   const_cast<char**>(names), &lons_obj, &lats_obj, &limit_obj,
                                   &n_obj, &counts_obj))
    return nullptr;
  int32_t n;
  double limit;
  // Checked before the arrays are converted, so a bad limit or n costs no copying.
  if (!parse_grid(limit_obj, n_obj, limit, n)) return nullptr;
  PolygonArgs polygon;
  if (!polygon.parse(lons_obj, lats_obj, counts_obj)) return nullptr;
  // Plain pointers for the lambda to copy, taken while the GIL is held. They stay valid because
  // polygon outlives the cover_array call.
  const double* lons = polygon.lons();
  const double* lats = polygon.lats();
  const int64_t* counts = polygon.part_counts();
  const int64_t parts = polygon.parts();
  return cover_array(
      [=](int32_t* out, int64_t capacity) {
        return tesmor_grid_polygon_parts_sectors(lons, lats, counts, parts, limit, n, out,
                                                 capacity);
      },
      "lons", "lats");
}

// polygon_contains(lon, lat, lons, lats, counts): a bool array of lon's
// shape (lon and lat the same shape), without the GIL.
PyObject* polygon_contains(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* names[] = {"lon", "lat", "lons", "lats", "counts", nullptr};
  PyObject *lon_obj, *lat_obj, *lons_obj, *lats_obj, *counts_obj = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOO|O:polygon_contains",
                                   const_cast<char**>(names), &lon_obj, &lat_obj, &lons_obj,
                                   &lats_obj, &counts_obj))
    return nullptr;
  PolygonArgs polygon;
  if (!polygon.parse(lons_obj, lats_obj, counts_obj)) return nullptr;
  // From 0 dimensions up, so a pair of plain numbers works and gives a 0-d array. C order for both
  // inputs and the result makes the flat index i mean the same point in all three.
  PyArrayObject* lon = reinterpret_cast<PyArrayObject*>(
      PyArray_FROMANY(lon_obj, NPY_DOUBLE, 0, NPY_MAXDIMS, NPY_ARRAY_IN_ARRAY));
  if (lon == nullptr) return nullptr;
  PyArrayObject* lat = reinterpret_cast<PyArrayObject*>(
      PyArray_FROMANY(lat_obj, NPY_DOUBLE, 0, NPY_MAXDIMS, NPY_ARRAY_IN_ARRAY));
  if (lat == nullptr) {
    Py_DECREF(lon);
    return nullptr;
  }
  PyObject* result = nullptr;
  // Shapes must be equal, with no broadcasting: (3,) against (1, 3) is refused.
  if (!PyArray_SAMESHAPE(lon, lat)) {
    PyErr_SetString(PyExc_ValueError, "lon and lat must have the same shape");
  } else {
    result = PyArray_SimpleNew(PyArray_NDIM(lon), PyArray_DIMS(lon), NPY_BOOL);
  }
  // A null result already has its exception set, by the shape check or by the allocation, and goes
  // straight to the common release below.
  if (result != nullptr) {
    const double* lon_data = static_cast<const double*>(PyArray_DATA(lon));
    const double* lat_data = static_cast<const double*>(PyArray_DATA(lat));
    uint8_t* inside = static_cast<uint8_t*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(result)));
    // 1 for a 0-d input and 0 for an empty one.
    const int64_t points = PyArray_SIZE(lon);
    int64_t code;
    Py_BEGIN_ALLOW_THREADS;
    code = tesmor_grid_polygon_contains(polygon.lons(), polygon.lats(), polygon.part_counts(),
                                        polygon.parts(), lon_data, lat_data, points, inside);
    Py_END_ALLOW_THREADS;
    if (code < 0) {
      // The array may be partly filled, so it is dropped; raise_for then returns nullptr, which
      // becomes the result once lon and lat are released.
      Py_DECREF(result);
      result = polygon.raise_for(code);
    }
  }
  Py_DECREF(lon);
  Py_DECREF(lat);
  return result;
}

// The functions take a third argument, kwargs, which PyCFunction does not have; METH_KEYWORDS
// tells Python to pass it. Going through void (*)(void) keeps compilers from warning about the
// mismatched cast.
#define TESMOR_GRID_KW(name, fn)                                               \
  {                                                                            \
    name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(fn)), \
        METH_VARARGS | METH_KEYWORDS, nullptr                                  \
  }

PyMethodDef methods[] = {TESMOR_GRID_KW("sector_bounds", sector_bounds),
                         TESMOR_GRID_KW("sector_centre", sector_centre),
                         TESMOR_GRID_KW("sector_neighbours", sector_neighbours),
                         TESMOR_GRID_KW("cone_sectors", cone_sectors),
                         TESMOR_GRID_KW("box_sectors", box_sectors),
                         TESMOR_GRID_KW("polygon_sectors", polygon_sectors),
                         TESMOR_GRID_KW("polygon_contains", polygon_contains),
                         {nullptr, nullptr, 0, nullptr}};

// The -1 says that the module has no per-module state and does not support being loaded again in
// sub-interpreters.
PyModuleDef module = {
    PyModuleDef_HEAD_INIT, "_grid", nullptr, -1, methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__grid(void) {
  // Fills numpy's table of C functions, which every PyArray_ call above goes through, so it must
  // run before any of them. On failure the macro itself returns from this function with
  // ImportError set.
  import_array();
  return PyModule_Create(&module);
}
