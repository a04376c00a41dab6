// qern.Cursor as a plain CPython type: each read is one method call straight into the host layer.
#include <pybind11/pybind11.h>

#include <new>

#include "bindings.h"
#include "cursor.h"

namespace py = pybind11;

namespace qern::python {

namespace {

// Exposes typed reads from a record's body to Python by keeping a C++ Cursor inside the Python
// object's own memory. newCursor() constructs it in the raw storage and dealloc() destroys it by
// hand, as CPython knows nothing of C++ lifetimes. A read goes from the method table through
// guarded() to the Cursor, and its value comes back as a new Python reference; a C++ exception
// becomes a Python one on the way. bindCursor() must have created the type before newCursor() is
// called.
struct PyCursor {
  PyObject_HEAD
  alignas(Cursor) unsigned char storage[sizeof(Cursor)];

  Cursor& cursor() { return *std::launder(reinterpret_cast<Cursor*>(storage)); }
};

PyTypeObject* cursorType = nullptr;

// Checks no type: the interpreter has already matched the object to the type before it calls one
// of its methods, getters or slots.
Cursor& self(PyObject* object) { return reinterpret_cast<PyCursor*>(object)->cursor(); }

// These overloads must stay above read(): for plain integers a template finds only the functions
// declared before it.
PyObject* toPython(uint8_t v) { return PyLong_FromUnsignedLong(v); }
PyObject* toPython(uint16_t v) { return pythonInt(v); }
PyObject* toPython(uint32_t v) { return pythonInt(v); }
PyObject* toPython(int8_t v) { return PyLong_FromLong(v); }
// Only values from 0 up may take the unsigned path; with a 64-bit long, -1 cast to unsigned long
// would become 18446744073709551615.
PyObject* toPython(int16_t v) { return v >= 0 ? pythonInt(static_cast<unsigned long>(v)) : PyLong_FromLong(v); }
PyObject* toPython(int32_t v) { return v >= 0 ? pythonInt(static_cast<unsigned long>(v)) : PyLong_FromLong(v); }
PyObject* toPython(double v) { return PyFloat_FromDouble(v); }
PyObject* toPython(const qern::TwipPoint& p) { return Py_BuildValue("(ii)", p.x, p.y); }
PyObject* toPython(const qern::TwipSize& s) { return Py_BuildValue("(ii)", s.cx, s.cy); }
PyObject* toPython(const qern::TwipRect& r) { return Py_BuildValue("(iiii)", r.left, r.top, r.right, r.bottom); }
// release() hands the reference to the caller; without it the temporary would drop the reference
// at the end of the statement.
PyObject* toPython(const qern::calendar::Days& d) { return pythonDay(d).release().ptr(); }
PyObject* toPython(const std::chrono::seconds& s) { return pythonTime(s).release().ptr(); }
PyObject* toPython(const qern::calendar::Seconds& s) { return pythonMoment(s).release().ptr(); }

// One value of the kind the host layer's Record method reads.
template <class T, qern::Result<T> (qern::Record::*Read)()>
PyObject* read(PyObject* object, PyObject*) {
  // Read is a template argument, so each table row gets a plain C function of its own. T selects
  // the toPython() overload while Read selects the encoding: "long" and "twip" both give int32_t
  // but call different Record methods.
  return guarded([&] { return toPython(self(object).read<T>([](qern::Record& r) { return (r.*Read)(); })); });
}

// All bits set is both the error mark and a valid count, so only PyErr_Occurred() tells them
// apart: 18446744073709551615 is returned, while -1 raises OverflowError and 2.5 TypeError.
uint64_t count(PyObject* n) {
  const unsigned long long value = PyLong_AsUnsignedLongLong(n);
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw py::error_already_set();
  return value;
}

PyObject* string(PyObject* object, PyObject*) {
  return guarded([&] { return self(object).string().release().ptr(); });
}

PyObject* block(PyObject* object, PyObject* n) {
  // METH_O passes the bare argument, not a tuple. count() runs before the Cursor's own block(), so
  // a bad argument raises without moving the cursor.
  return guarded([&] { return self(object).block(count(n)).release().ptr(); });
}

PyObject* skip(PyObject* object, PyObject* n) {
  return guarded([&] {
    self(object).skip(count(n));
    Py_RETURN_NONE;
  });
}

PyObject* record(PyObject* object, PyObject*) {
  return guarded([&] { return wrapRecord(self(object).child()).release().ptr(); });
}

// The getters run outside guarded(), so position() and remaining() must not throw: a C++ exception
// may not cross into the interpreter.
PyObject* position(PyObject* object, void*) { return PyLong_FromUnsignedLongLong(self(object).position()); }
PyObject* remaining(PyObject* object, void*) { return PyLong_FromUnsignedLongLong(self(object).remaining()); }

PyObject* repr(PyObject* object) {
  // The casts make the arguments match %llu on platforms where uint64_t is unsigned long.
  return PyUnicode_FromFormat("<qern.Cursor position=%llu remaining=%llu>",
                              static_cast<unsigned long long>(self(object).position()),
                              static_cast<unsigned long long>(self(object).remaining()));
}

// The order matters: the type is read while the object still exists, and the reference an instance
// holds on its heap type goes last, because dropping it may free the type.
void dealloc(PyObject* object) {
  PyTypeObject* type = Py_TYPE(object);
  self(object).~Cursor();
  type->tp_free(object);
  Py_DECREF(type);
}

using R = qern::Record;

// The type keeps pointers into this table, so it must have static storage; the null row ends it,
// and new methods go above that row.
PyMethodDef methods[] = {
    {"byte", read<uint8_t, &R::tryByte>, METH_NOARGS, "byte() -> int\n\nAn unsigned byte."},
    {"char", read<uint8_t, &R::tryChar>, METH_NOARGS, "char() -> int\n\nA char, 0 to 255."},
    {"schar", read<int8_t, &R::trySChar>, METH_NOARGS, "schar() -> int\n\nA signed char, -128 to 127."},
    {"short", read<int16_t, &R::tryShort>, METH_NOARGS, "short() -> int\n\nA signed 16-bit integer."},
    {"ushort", read<uint16_t, &R::tryUShort>, METH_NOARGS, "ushort() -> int\n\nAn unsigned 16-bit integer."},
    {"long", read<int32_t, &R::tryLong>, METH_NOARGS, "long() -> int\n\nA signed 32-bit integer."},
    {"ulong", read<uint32_t, &R::tryULong>, METH_NOARGS, "ulong() -> int\n\nAn unsigned 32-bit integer."},
    {"double", read<double, &R::tryDouble>, METH_NOARGS, "double() -> float\n\nAn IEEE 754 double."},
    {"compact8_16", read<uint16_t, &R::tryCompact8_16>, METH_NOARGS,
     "compact8_16() -> int\n\nAn integer 0 to 32767 in the 8/16 form (one or two bytes)."},
    {"compact16_32", read<uint32_t, &R::tryCompact16_32>, METH_NOARGS,
     "compact16_32() -> int\n\nAn integer 0 to 2147483647 in the 16/32 form (two or four bytes)."},
    {"enum", read<int32_t, &R::tryEnum>, METH_NOARGS, "enum() -> int\n\nAn enumeration value (the 8/16 form)."},
    {"twip", read<int32_t, &R::tryTwip>, METH_NOARGS, "twip() -> int\n\nA twip (the 16/32 form)."},
    {"twip_point", read<qern::TwipPoint, &R::tryTwipPoint>, METH_NOARGS, "twip_point() -> (x, y)\n\nA twip point."},
    {"twip_size", read<qern::TwipSize, &R::tryTwipSize>, METH_NOARGS, "twip_size() -> (cx, cy)\n\nA twip size."},
    {"twip_rect", read<qern::TwipRect, &R::tryTwipRect>, METH_NOARGS,
     "twip_rect() -> (left, top, right, bottom)\n\nA twip rectangle."},
    {"string", string, METH_NOARGS,
     "string() -> str\n\nA string, in the form the record's header declares (terminated or counted)."},
    {"date", read<qern::calendar::Days, &R::tryDate>, METH_NOARGS, "date() -> datetime.date\n\nA date."},
    {"time", read<std::chrono::seconds, &R::tryTime>, METH_NOARGS, "time() -> datetime.time\n\nA time of day."},
    {"datetime", read<qern::calendar::Seconds, &R::tryDateTime>, METH_NOARGS,
     "datetime() -> datetime.datetime\n\nA date and time."},
    {"block", block, METH_O, "block(n) -> bytes\n\nThe next n bytes."},
    {"skip", skip, METH_O, "skip(n)\n\nMoves past n bytes."},
    {"record", record, METH_NOARGS,
     "record() -> Record\n\nThe nested record at the cursor; the cursor moves past the whole record."},
    {nullptr, nullptr, 0, nullptr},
};

// The null setters make both attributes read-only.
PyGetSetDef getters[] = {
    {"position", position, nullptr, "Offset in the data of the next value.", nullptr},
    {"remaining", remaining, nullptr, "Bytes of the body not read yet.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_methods, methods},
    {Py_tp_getset, getters},
    {Py_tp_doc, const_cast<char*>(
                    "Typed reads from one record's body, in the order the writer stored the values.\n\n"
                    "Each read moves the cursor past its value. A read that would pass the end of the body, or "
                    "that the component refuses, raises qern.Error with the status, the record's offset and type.")},
    {0, nullptr},
};

// The size includes the Cursor's storage, and PyObject_New() allocates by it. Without
// Py_TPFLAGS_BASETYPE Python code cannot subclass the type.
PyType_Spec cursorTypeShape = {"qern.Cursor", sizeof(PyCursor), 0, Py_TPFLAGS_DEFAULT, slots};

}  // namespace

py::object newCursor(Record& record) {
  PyCursor* made = PyObject_New(PyCursor, cursorType);
  if (!made) throw py::error_already_set();
  try {
    new (made->storage) Cursor(record);
  } catch (...) {
    // Not Py_DECREF(made): that would run dealloc() and destroy a Cursor that was never
    // constructed. The memory and the type reference PyObject_New() took are therefore given back
    // separately.
    PyObject_Free(made);
    Py_DECREF(cursorType);
    throw;
  }
  // Takes over the one reference PyObject_New() returned; borrowing would add a second and leak
  // the object.
  return py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(made));
}

void bindCursor(py::module_& module) {
  cursorType = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&cursorTypeShape));
  if (!cursorType) throw py::error_already_set();
  // add_object() takes a reference of its own, so cursorType stays valid even if Python code
  // deletes the module's attribute.
  module.add_object("Cursor", reinterpret_cast<PyObject*>(cursorType));
}

}  // namespace qern::python
