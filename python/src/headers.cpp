// The bulk header walk: the component's loadHeader in one loop without the interpreter's lock, into columns.
#include "headers.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "failure.h"

namespace py = pybind11;

namespace qern::python {

namespace {

// Large columns on huge pages where the system offers them: one page fault for 2 MiB instead of 512.
void adviseHugePages(void* data, size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr size_t kWorthIt = 4u << 20;
  if (bytes < kWorthIt) return;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + page - 1) / page * page;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) / page * page;
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);  // advice only
#else
  (void)data, (void)bytes;
#endif
}

// One field of every record, in memory of its own that grows by realloc (which moves a large
// block by remapping its pages, not by copying them). Handed to Python as the buffer of a
// HeaderColumn, which frees it.
template <class T>
class Column {
 public:
  explicit Column(size_t capacity) : data_(static_cast<T*>(std::malloc(capacity * sizeof(T)))), capacity_(capacity) {
    if (!data_) throw std::bad_alloc();
    adviseHugePages(data_, capacity_ * sizeof(T));
  }
  ~Column() { std::free(data_); }
  Column(const Column&) = delete;
  Column& operator=(const Column&) = delete;

  void push(T value) {
    if (count_ == capacity_) [[unlikely]] grow();
    data_[count_++] = value;
  }
  size_t size() const { return count_; }
  // The memory, cut to the items pushed, which the caller frees from now on.
  T* release() {
    if (T* fitted = static_cast<T*>(std::realloc(data_, std::max<size_t>(count_, 1) * sizeof(T)))) data_ = fitted;
    return std::exchange(data_, nullptr);
  }

 private:
  void grow() {
    T* grown = static_cast<T*>(std::realloc(data_, 2 * capacity_ * sizeof(T)));
    if (!grown) throw std::bad_alloc();
    data_ = grown;
    capacity_ *= 2;
    adviseHugePages(data_, capacity_ * sizeof(T));
  }

  T* data_;
  size_t count_ = 0;
  size_t capacity_;
};

// A column's memory with the buffer protocol: the base of a numpy array, or what an array.array
// copies.
struct HeaderColumn {
  void* data;
  size_t count;
  size_t itemSize;
  const char* format;

  HeaderColumn(void* d, size_t n, size_t size, const char* f) : data(d), count(n), itemSize(size), format(f) {}
  HeaderColumn(const HeaderColumn&) = delete;
  HeaderColumn& operator=(const HeaderColumn&) = delete;
  ~HeaderColumn() { std::free(data); }
};

struct Columns {
  explicit Columns(size_t capacity)
      : type(capacity), schema(capacity), offset(capacity), headerLength(capacity), bodyLength(capacity) {}
  Column<uint16_t> type, schema;
  Column<uint64_t> offset;
  Column<uint32_t> headerLength, bodyLength;
};

// Room for the records of a stream whose average record is 8 bytes, at most 1M of them (20 MiB of
// columns; a file of many GiB with few records must not reserve GiBs): the columns grow past that.
size_t firstCapacity(uint64_t size) { return static_cast<size_t>(std::clamp<uint64_t>(size / 8, 512, 1u << 20)); }

// Every top-level header through one object's loadHeader, which passes over each body unread. The
// data goes to the object 1 MiB at a time, each part copied into its own memory stream (initRead),
// which it reads in place; a part starts at a header. The same checks as the walk of records(): data
// ending inside a header or a body is kTruncated with that record's offset.
void walkHeaders(const Source& source, Columns& columns) {
  constexpr uint64_t kPart = 1u << 20;
  qern::Object object = qern::Object::create();
  std::vector<BYTE> buffer;
  const uint64_t size = source.size();
  for (uint64_t offset = 0; offset < size;) {
    const uint64_t partStart = offset;
    const uint64_t partEnd = std::min(size, offset + kPart);
    const std::span<const BYTE> part = source.bytes(partStart, partEnd - partStart, buffer);
    if (const HRESULT status = object->initRead(const_cast<BYTE*>(part.data()), static_cast<ULONG>(part.size()));
        FAILED(status)) {
      throw Failure("initRead", status, offset);
    }
    while (offset < partEnd) {
      QERNHeaderDataTag header{};
      VARIANT_BOOL atEnd = VARIANT_FALSE;
      if (const HRESULT status = object->loadHeader(&header, &atEnd); FAILED(status)) {
        throw Failure("loadHeader", status, offset);
      }
      if (atEnd) {
        // A header cut by the part's end is read again from the next part, which starts with it.
        if (partEnd < size && offset > partStart) break;
        throw Failure("loadHeader: the data ends inside a record header", qern::kTruncated, offset,
                      header.headerLength ? std::optional<uint16_t>(header.recordType) : std::nullopt);
      }
      const uint64_t end = offset + header.headerLength + uint64_t{header.byteValueLength};
      if (end > size) throw bodyPastTheData(offset, header.recordType, header.byteValueLength, end - size);
      columns.type.push(header.recordType);
      columns.schema.push(header.schema);
      columns.offset.push(offset);
      columns.headerLength.push(header.headerLength);
      columns.bodyLength.push(header.byteValueLength);
      offset = end;
    }
  }
}

// numpy, when it can be imported; nothing (and no second attempt) when it cannot.
py::object numpyModule() {
  static bool missing = false;
  if (!missing) {
    try {
      return py::module_::import("numpy");
    } catch (py::error_already_set& error) {
      if (!error.matches(PyExc_ImportError)) throw;
      missing = true;
    }
  }
  return py::object();
}

template <class T>
py::object toPython(Column<T>& column, const char* format, const py::object& numpy) {
  const size_t count = column.size();
  auto memory = std::make_unique<HeaderColumn>(nullptr, count, sizeof(T), format);
  memory->data = column.release();
  py::object owner = py::cast(std::move(memory));
  if (numpy) return numpy.attr("frombuffer")(owner, py::arg("dtype") = numpy.attr("dtype")(format));
  py::object array = py::module_::import("array").attr("array")(format);
  if (py::cast<size_t>(array.attr("itemsize")) != sizeof(T)) throw std::logic_error("array item size");
  array.attr("frombytes")(py::memoryview(owner).attr("cast")("B"));
  return array;
}

}  // namespace

Headers readHeaders(Source& source) {
  auto hold = source.use();
  source.checkOpen();
  Columns columns(firstCapacity(source.size()));
  {
    py::gil_scoped_release free;
    walkHeaders(source, columns);
  }
  const py::object numpy = numpyModule();
  Headers headers;
  headers.count = columns.type.size();
  headers.type = toPython(columns.type, "H", numpy);
  headers.schema = toPython(columns.schema, "H", numpy);
  headers.offset = toPython(columns.offset, "Q", numpy);
  headers.headerLength = toPython(columns.headerLength, "I", numpy);
  headers.bodyLength = toPython(columns.bodyLength, "I", numpy);
  return headers;
}

void bindHeaders(py::module_& module) {
  py::class_<HeaderColumn>(module, "_HeaderColumn", py::buffer_protocol(), "The memory of one column of Headers.")
      .def_buffer([](HeaderColumn& c) {
        return py::buffer_info(c.data, static_cast<ssize_t>(c.itemSize), c.format, 1, {static_cast<ssize_t>(c.count)},
                               {static_cast<ssize_t>(c.itemSize)}, false);
      });

  py::class_<Headers>(module, "Headers",
                      "The header fields of every top-level record, each a column in stream order: a numpy array\n"
                      "when numpy can be imported (over the module's own memory, nothing copied),\n"
                      "otherwise an array.array.")
      .def_readonly("type", &Headers::type, "Record types (uint16 / array('H')).")
      .def_readonly("schema", &Headers::schema, "Schemas (uint16 / array('H')).")
      .def_readonly("offset", &Headers::offset, "Header offsets (uint64 / array('Q')).")
      .def_readonly("header_length", &Headers::headerLength, "Header lengths (uint32 / array('I')).")
      .def_readonly("body_length", &Headers::bodyLength, "Body lengths (uint32 / array('I')).")
      .def("__len__", [](const Headers& h) { return h.count; })
      .def("__repr__", [](const Headers& h) { return "<qern.Headers of " + std::to_string(h.count) + " records>"; });
}

}  // namespace qern::python
