// qern.Record and qern.RecordIterator as plain CPython types: header fields as members, no StopIteration.
#include <pybind11/pybind11.h>
#include <structmember.h>

#include <cstdio>
#include <new>

#include "bindings.h"
#include "convert.h"
#include "cursor.h"
#include "records.h"
#include "top_level_walk.h"

namespace py = pybind11;

namespace qern::python {

namespace {

// The step of a walk is one function: the host layer's tryNext and the making of the object inlined
// into it, the layer's rare paths left out.
#if defined(__GNUC__) || defined(__clang__)
#define QERN_WALK_STEP __attribute__((flatten))
#else
#define QERN_WALK_STEP
#endif

// The header fields a walk reads most are object members, which the interpreter's attribute cache
// reads without a call; the offsets are computed when asked for.
struct PyRecord {
  PyObject_HEAD
  PyObject* type;
  PyObject* schema;
  PyObject* headerLength;
  PyObject* bodyLength;
  alignas(Record) unsigned char storage[sizeof(Record)];

  Record& record() { return *std::launder(reinterpret_cast<Record*>(storage)); }
};

struct PyRecordIterator {
  PyObject_HEAD
  alignas(RecordIterator) unsigned char storage[sizeof(RecordIterator)];

  RecordIterator& iterator() { return *std::launder(reinterpret_cast<RecordIterator*>(storage)); }
};

PyTypeObject* recordType = nullptr;
PyTypeObject* iteratorType = nullptr;

// Record objects a walk let go of, kept for the next records: a walk holds one or two at a time,
// so it allocates none after its first records.
constexpr int kKeptRecords = 8;
PyRecord* keptRecords[kKeptRecords];
int keptCount = 0;

// A new qern.Record with no Record in its storage and no fields yet, or null with MemoryError set.
PyRecord* allocateRecord() {
  if (keptCount > 0) [[likely]] {
    PyObject* reused = reinterpret_cast<PyObject*>(keptRecords[--keptCount]);
    PyObject_Init(reused, recordType);
    return reinterpret_cast<PyRecord*>(reused);
  }
  return PyObject_New(PyRecord, recordType);
}

// Lets go of a record object whose storage holds no Record.
void releaseStorage(PyRecord* record) {
  if (keptCount < kKeptRecords) [[likely]] {
    keptRecords[keptCount++] = record;
  } else {
    PyObject_Free(record);
  }
  Py_DECREF(recordType);
}

// The fields as Python ints; false with the Python error set when memory is short.
bool setFields(PyRecord* made) {
  const Record& r = made->record();
  made->type = pythonInt(r.type);
  made->schema = pythonInt(r.schema);
  made->headerLength = pythonInt(r.headerLength);
  made->bodyLength = pythonInt(r.bodyLength);
  return made->type && made->schema && made->headerLength && made->bodyLength;
}

void deallocRecord(PyObject* self) {
  PyRecord* record = reinterpret_cast<PyRecord*>(self);
  Py_XDECREF(record->type);
  Py_XDECREF(record->schema);
  Py_XDECREF(record->headerLength);
  Py_XDECREF(record->bodyLength);
  record->record().~Record();
  releaseStorage(record);
}

// A qern.Record over the Record `fill` constructs at the storage it is given (returning false when
// there is none, with no exception set), or null.
template <class Fill>
PyObject* makeRecord(Fill&& fill) noexcept {
  PyRecord* made = allocateRecord();
  if (!made) [[unlikely]] return nullptr;
  bool filled = false;
  try {
    filled = fill(static_cast<void*>(made->storage));
  } catch (...) {
    releaseStorage(made);
    setPythonError();
    return nullptr;
  }
  if (!filled) {
    releaseStorage(made);
    return nullptr;
  }
  if (!setFields(made)) [[unlikely]] {
    Py_DECREF(made);
    return nullptr;
  }
  return reinterpret_cast<PyObject*>(made);
}

void deallocIterator(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  reinterpret_cast<PyRecordIterator*>(self)->iterator().~RecordIterator();
  type->tp_free(self);
  Py_DECREF(type);
}

QERN_WALK_STEP PyObject* nextRecord(PyObject* self) {
  RecordIterator& iterator = reinterpret_cast<PyRecordIterator*>(self)->iterator();
  return makeRecord([&](void* into) { return iterator.next(into); });  // the end: null, no exception set
}

Record& self(PyObject* object) { return reinterpret_cast<PyRecord*>(object)->record(); }

PyObject* cursor(PyObject* object, PyObject*) {
  return guarded([&] { return newCursor(self(object)).release().ptr(); });
}

PyObject* children(PyObject* object, PyObject*) {
  return guarded([&] { return wrapIterator(RecordIterator(std::make_shared<Cursor>(self(object)))).release().ptr(); });
}

PyObject* body(PyObject* object, void*) {
  return guarded([&] { return self(object).body().release().ptr(); });
}

PyObject* offset(PyObject* object, void*) { return PyLong_FromUnsignedLongLong(self(object).offset); }
PyObject* end(PyObject* object, void*) { return PyLong_FromUnsignedLongLong(self(object).end()); }

PyObject* repr(PyObject* object) {
  const Record& r = self(object);
  char text[160];
  std::snprintf(text, sizeof text, "<qern.Record type=%u schema=0x%04X offset=%llu header_length=%u body_length=%u>",
                r.type, r.schema, static_cast<unsigned long long>(r.offset), r.headerLength, r.bodyLength);
  return PyUnicode_FromString(text);
}

PyMemberDef recordMembers[] = {
    {"type", T_OBJECT_EX, offsetof(PyRecord, type), READONLY, "The record type, 0 to 65535."},
    {"schema", T_OBJECT_EX, offsetof(PyRecord, schema), READONLY, "The record's schema (0x0550 when its header names none)."},
    {"header_length", T_OBJECT_EX, offsetof(PyRecord, headerLength), READONLY, "Bytes the header occupies."},
    {"body_length", T_OBJECT_EX, offsetof(PyRecord, bodyLength), READONLY, "Bytes of the body, nested records included."},
    {nullptr, 0, 0, 0, nullptr},
};

PyGetSetDef recordGetters[] = {
    {"offset", offset, nullptr, "Offset of the record's header in the data.", nullptr},
    {"end", end, nullptr, "Offset just past the record's body.", nullptr},
    {"body", body, nullptr,
     "The body as a memoryview: into the Reader's buffer without copying, or for a file opened with qern.open, "
     "over the body's bytes read into memory.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef recordMethods[] = {
    {"cursor", cursor, METH_NOARGS,
     "cursor() -> Cursor\n\nA Cursor at the start of the body. While the record is its walk's current one, the "
     "first cursor reads through the walk itself; any other gets a reader of its own."},
    {"children", children, METH_NOARGS,
     "children() -> RecordIterator\n\nThe records nested in the body, found by their lengths; the body must hold "
     "records only. (For a body that mixes values and records, read the values with a cursor and then "
     "Cursor.record().)"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot recordSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(deallocRecord)},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_members, recordMembers},
    {Py_tp_getset, recordGetters},
    {Py_tp_methods, recordMethods},
    {Py_tp_doc, const_cast<char*>(
                    "One record: its header fields, its body, a cursor over the body and its nested records.\n\n"
                    "A Record stays usable after the walk moved on; it keeps its Reader's data alive.")},
    {0, nullptr},
};

PyType_Slot iteratorSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(deallocIterator)},
    {Py_tp_iter, reinterpret_cast<void*>(PyObject_SelfIter)},
    {Py_tp_iternext, reinterpret_cast<void*>(nextRecord)},
    {Py_tp_doc, const_cast<char*>("Records one after another, each found by the lengths before it.")},
    {0, nullptr},
};

PyType_Spec recordTypeShape = {"qern.Record", sizeof(PyRecord), 0, Py_TPFLAGS_DEFAULT, recordSlots};
PyType_Spec iteratorTypeShape = {"qern.RecordIterator", sizeof(PyRecordIterator), 0, Py_TPFLAGS_DEFAULT, iteratorSlots};

}  // namespace

py::object wrapRecord(Record&& record) {
  PyObject* made = makeRecord([&](void* into) {
    ::new (into) Record(std::move(record));
    return true;
  });
  if (!made) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(made);
}

py::object wrapIterator(RecordIterator&& iterator) {
  PyRecordIterator* made = PyObject_New(PyRecordIterator, iteratorType);
  if (!made) throw py::error_already_set();
  new (made->storage) RecordIterator(std::move(iterator));
  return py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(made));
}

Record& recordOf(py::handle object) {
  if (!PyObject_TypeCheck(object.ptr(), recordType)) throw py::type_error("a qern.Record is needed");
  return self(object.ptr());
}

void bindRecordTypes(py::module_& module) {
  recordType = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&recordTypeShape));
  iteratorType = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&iteratorTypeShape));
  if (!recordType || !iteratorType) throw py::error_already_set();
  module.add_object("Record", reinterpret_cast<PyObject*>(recordType));
  module.add_object("RecordIterator", reinterpret_cast<PyObject*>(iteratorType));
}

}  // namespace qern::python
