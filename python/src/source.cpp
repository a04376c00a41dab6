// Binding a Source to a buffer or a file, and the host layer's readers over its ranges.
#include "source.h"

#include <cerrno>

#include "errors.h"
#include "failure.h"
#include "range_stream.h"
#include "text.h"

namespace py = pybind11;

namespace qern::python {

namespace {

// The platform's file errors as the OSError subclasses Python programs catch.
[[noreturn]] void raiseOpenError(const std::string& path, HRESULT status) {
  switch (static_cast<uint32_t>(status)) {
    case 0x80070002u:  // file not found
    case 0x80070003u:  // path not found
      // A missing file and a missing directory share one errno, so Python code catches both as
      // FileNotFoundError.
      errno = ENOENT;
      break;
    case 0x80070005u:  // access denied
      errno = EACCES;
      break;
    default:
      // Other statuses have no errno assigned here, so the HRESULT itself travels in the Failure.
      throw Failure("cannot open " + path, status);
  }
  PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
  throw py::error_already_set();
}

}  // namespace

std::shared_ptr<Source> Source::overBuffer(py::handle data) {
  std::shared_ptr<Source> source(new Source());
  // PyMemoryView_FromObject returns null with a Python TypeError set when the object lacks the
  // buffer protocol, and the next line passes that error on.
  py::object view = py::reinterpret_steal<py::object>(PyMemoryView_FromObject(data.ptr()));
  if (!view) throw py::error_already_set();
  Py_buffer* described = PyMemoryView_GET_BUFFER(view.ptr());
  if (!PyBuffer_IsContiguous(described, 'C')) throw py::type_error("qern.Reader needs a C-contiguous buffer");
  // A view with several dimensions or another item format is flattened to bytes, so that size_ and
  // every offset count bytes: a 2 by 3 array of 4-byte items becomes 24.
  if (described->ndim != 1 || !described->format || std::string(described->format) != "B") {
    view = view.attr("cast")("B");
  }
  // This export belongs to the Source itself and pins the memory data_ points to until close()
  // releases it.
  if (PyObject_GetBuffer(view.ptr(), &source->buffer_, PyBUF_SIMPLE) != 0) throw py::error_already_set();
  source->holdsBuffer_ = true;
  source->view_ = std::move(view);
  static const BYTE kEmpty = 0;
  // An empty buffer may come with a null pointer, so a static byte stands in and data_ is non-null
  // for any open in-memory source.
  source->data_ = source->buffer_.len ? static_cast<const BYTE*>(source->buffer_.buf) : &kEmpty;
  source->size_ = static_cast<uint64_t>(source->buffer_.len);
  source->name_ = "memory";
  return source;
}

std::shared_ptr<Source> Source::overFile(const std::string& path) {
  std::shared_ptr<Source> source(new Source());
  const std::u16string name = tool::fileNameUnits(path);
  const HRESULT opened = SHCreateStreamOnFileEx(reinterpret_cast<LPCWSTR>(name.c_str()),
                                                STGM_READ | STGM_SHARE_DENY_WRITE, FILE_ATTRIBUTE_NORMAL, FALSE,
                                                nullptr, source->file_.put());
  if (FAILED(opened)) raiseOpenError(path, opened);
  STATSTG stat = {};
  const HRESULT statted = source->file_->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(statted)) throw Failure("Stat of " + path, statted);
  // The size is read once, here; the deny-write sharing mode above keeps it true while the file is
  // open.
  source->size_ = stat.cbSize.QuadPart;
  source->name_ = path;
  return source;
}

Source::~Source() { close(); }

// Neither branch compares the range with size_, so the caller must pass a start and length that
// lie within the data.
qern::Reader Source::borrow(uint64_t start, uint64_t length) const {
  checkOpen();
  qern::Result<qern::Reader> reader = [&] {
    if (inMemory()) {
      return qern::Reader::tryBorrow(std::span<const BYTE>(data_ + start, static_cast<size_t>(length)));
    }
    // Each call makes a new RangeStream over the same file_. Each of them seeks before it reads,
    // so readers used in turn do not disturb one another's position.
    ComRef<RangeStream> range = RangeStream::over(file_.get(), start, length);
    return qern::Reader::tryOverStream(range.get());
  }();
  if (!reader) throw Failure(std::move(reader).error(), start);
  return std::move(*reader);
}

// The span returned points either into the held data, leaving `buffer` untouched, or into `buffer`
// itself. The caller must therefore keep both the source open and the vector alive and unresized
// while using it.
std::span<const BYTE> Source::bytes(uint64_t start, uint64_t length, std::vector<BYTE>& buffer) const {
  checkOpen();
  if (inMemory()) return {data_ + start, static_cast<size_t>(length)};
  buffer.resize(static_cast<size_t>(length));
  ComRef<RangeStream> range = RangeStream::over(file_.get(), start, length);
  // A read may deliver less than asked, so the loop goes on from where it stopped: for 100 bytes,
  // reads of 60 and 40 take done to 60 and then 100. A length of zero reads nothing and gives an
  // empty span.
  for (ULONG done = 0, got = 0; done < length; done += got) {
    const HRESULT status = range->Read(buffer.data() + done, static_cast<ULONG>(length - done), &got);
    if (FAILED(status)) throw Failure("reading " + name_, status, start + done);
    // RangeStream reports its end as success with zero bytes, so without this test a file shorter
    // than expected would keep the loop turning forever.
    if (got == 0) throw Failure("the file ends before " + std::to_string(start + length) + " bytes", qern::kTruncated, start + done);
  }
  return buffer;
}

qern::Reader Source::copied(uint64_t start, uint64_t length) const {
  std::vector<BYTE> buffer;
  // `buffer` is filled only for a file source; for data in memory it stays empty and the span
  // refers to the held bytes directly.
  qern::Result<qern::Reader> reader = qern::Reader::tryOver(bytes(start, length, buffer));
  if (!reader) throw Failure(std::move(reader).error(), start);
  return std::move(*reader);
}

qern::Reader Source::fastest() const {
  // File sources, and in-memory data of more than 4,294,967,294 bytes, are borrowed; data of
  // exactly that size still takes the copying path below.
  if (!inMemory() || size_ > 0xFFFFFFFEull) return borrow(0, size_);
  return copied(0, size_);
}

void Source::raiseClosed() { throw py::value_error("the reader is closed"); }

// Safe to repeat, as the destructor calls it again after an explicit close. Releasing the view and
// the buffer touches Python objects, so the interpreter lock must be held, also when the last
// shared_ptr goes.
void Source::close() {
  if (closed_) return;
  closed_ = true;
  file_.reset();
  view_ = py::object();
  if (holdsBuffer_) {
    PyBuffer_Release(&buffer_);
    holdsBuffer_ = false;
  }
  data_ = nullptr;
}

}  // namespace qern::python
