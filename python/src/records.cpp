// Record, the iterators over records, and the Reader that owns them.
#include "records.h"

#include "bindings.h"
#include "cursor.h"
#include "failure.h"
#include "headers.h"
#include "top_level_walk.h"

namespace py = pybind11;

namespace qern::python {

// Gives Python a record's body and registers the Reader type with the module's open function. A
// body of an in-memory source is a slice of the source's view, while one from a file is read into
// memory through a short-lived Cursor. A Reader holds nothing but a shared Source, and its methods
// pass that Source on to the iterator, the header reader or the decoder. Closing takes the
// Source's lock first, as the in-memory body path does before it checks that the source is open.
py::object Record::body() {
  if (walk->source->inMemory()) {
    // Taken before the open check, so that a close(), which needs the same lock, cannot fall
    // between the check and the slice.
    auto lock = walk->source->use();
    walk->source->checkOpen();
    // The bounds are offsets in the whole data, not in the walk's current part. A record at offset
    // 40 with an 8-byte header and a 20-byte body gives the slice from 48 to 68. Slicing a
    // memoryview copies no bytes.
    PyObject* slice = PySequence_GetSlice(walk->source->view().ptr(), static_cast<Py_ssize_t>(bodyOffset()),
                                          static_cast<Py_ssize_t>(end()));
    if (!slice) throw py::error_already_set();
    // PySequence_GetSlice returns a new reference, so it is stolen here; borrowing it would add a
    // second count and leak the slice.
    return py::reinterpret_steal<py::object>(slice);
  }
  // The earlier value is put back once the cursor exists, so fetching the body does not use up the
  // claim: if no cursor had it before, a later one can still read through `handle`.
  const bool wasClaimed = claimed;
  claimed = true;  // a reader of its own, so a cursor already reading this record is left alone
  Cursor cursor(*this);
  claimed = wasClaimed;
  // Wrapped in a memoryview so that callers get the same Python type as from the in-memory branch.
  return py::memoryview(cursor.block(bodyLength));
}

void bindRecords(py::module_& module) {
  bindRecordTypes(module);

  bindHeaders(module);

  // The constructor and the module's open function both produce this type and differ only in the
  // Source they put inside it. In decode, a schema of None reaches the lambda as a null pointer,
  // which stands for decoding without a schema.
  py::class_<Reader>(module, "Reader",
                     "Reads a record stream from any object with the buffer protocol (bytes, bytearray,\n"
                     "memoryview, array, mmap, ...). Bodies are views into the buffer itself. The walk of\n"
                     "records() and headers() hands the component 1 MiB of it at a time, each part copied into\n"
                     "the component's own memory stream as the walk reaches it, which the component reads in\n"
                     "place; a cursor reads its record's bytes as they were when the walk copied them (a record\n"
                     "longer than a part, or one read after its walk moved on, is read from the buffer where it\n"
                     "is). The buffer stays exported (a bytearray cannot be resized) until the Reader and its\n"
                     "records are gone or close() is called. qern.open(path) reads a file the same way, a part\n"
                     "at a time, never loading it whole.\n\n"
                     "    with qern.Reader(data) as reader:\n"
                     "        for record in reader.records():\n"
                     "            cur = record.cursor()\n"
                     "            print(record.type, cur.ushort(), cur.string())\n\n"
                     "One Reader serves one thread at a time; give each thread its own.")
      .def(py::init([](py::object data) { return Reader{Source::overBuffer(data)}; }), py::arg("data"))
      .def_property_readonly("size", [](const Reader& r) { return r.source->size(); }, "Bytes of data.")
      .def_property_readonly("name", [](const Reader& r) { return r.source->name(); },
                             "The file's path, or \"memory\".")
      .def(
          "records", [](const Reader& r) { return wrapIterator(RecordIterator(r.source)); },
          "The top-level records, in stream order. Damaged data (a header or body cut short) raises qern.Error "
          "when the walk reaches it.")
      .def("__iter__", [](const Reader& r) { return wrapIterator(RecordIterator(r.source)); })
      .def(
          "headers", [](const Reader& r) { return readHeaders(*r.source); },
          "The header fields of every top-level record at once, as a Headers object of columns: numpy arrays "
          "where numpy can be imported, otherwise array.array. One walk of the component's loadHeader over the "
          "data a part at a time (as records() does), with the interpreter free for other threads; damage raises "
          "qern.Error as records() does.")
      .def(
          "decode",
          [](const Reader& r, const tool::Schema* schema, bool nested) { return decodeRecords(*r.source, schema, nested); },
          py::arg("schema") = py::none(), py::kw_only(), py::arg("nested") = false,
          "The top-level records as plain dicts, decoded by the tool's own decoder: {\"type\", \"schema\", "
          "\"offset\", \"name\", \"fields\", \"values\"}. A schema (qern.Schema) describes bodies: named "
          "fields go into \"fields\" (those of a repeat group as lists), unnamed ones and nested records into "
          "\"values\" in order. A body no schema entry describes is one bytes value; nested=True takes such a "
          "body for nested records where it parses as them. Damage or a body that does not match its "
          "description raises qern.Error. The walk runs with the interpreter free for other threads.")
      .def(
          "close",
          [](const Reader& r) {
            // Held across the close so that the buffer or file is not let go while another
            // operation holding this lock is still reading from it.
            auto lock = r.source->use();
            r.source->close();
          },
          "Lets go of the buffer or the file; the Reader and its records can no longer read.")
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](const Reader& r, py::args) {
        // Leaving a with block after an explicit close() does no harm, since Source::close returns
        // at once when the source is already closed.
        auto lock = r.source->use();
        r.source->close();
        // A false result tells Python to let an exception raised inside the with block carry on to
        // the caller.
        return false;
      });

  module.def(
      "open",
      [](py::object path) {
        // os.fsdecode takes str, bytes and os.PathLike objects alike and returns a str, so pathlib
        // paths work here too; anything else raises TypeError before a file is opened.
        return Reader{Source::overFile(py::module_::import("os").attr("fsdecode")(path).cast<std::string>())};
      },
      py::arg("path"),
      "A Reader over the file at path, read through the platform's file stream: files larger than memory "
      "are walked without being loaded.");
}

}  // namespace qern::python
