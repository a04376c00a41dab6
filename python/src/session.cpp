// Binding a Session to its data and reading headers through the component's readHeader.
#include "session.h"

#include <cerrno>

#include "component.h"
#include "errors.h"
#include "failure.h"
#include "text.h"

namespace py = pybind11;

namespace qern::python {

namespace {

// The platform's file errors as the OSError subclasses Python programs catch.
[[noreturn]] void raiseOpenError(const std::string& path, HRESULT status) {
  // HRESULT is a signed type and these codes have the top bit set, so the value is made unsigned
  // to compare with the labels.
  switch (static_cast<uint32_t>(status)) {
    case 0x80070002u:  // file not found
    case 0x80070003u:  // path not found
      errno = ENOENT;
      break;
    case 0x80070005u:  // access denied
      errno = EACCES;
      break;
    default:
      // Statuses without an errno chosen here keep their original code inside a Failure instead of
      // becoming an OSError.
      throw Failure("cannot open " + path, status);
  }
  // Python picks the subclass from errno: ENOENT gives FileNotFoundError and EACCES gives
  // PermissionError. The C++ exception thrown next carries that pending Python error.
  PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
  throw py::error_already_set();
}

}  // namespace

// The session is owned by a shared_ptr from the first step, so a throw anywhere below runs the
// destructor, and close() then releases only what had been acquired.
std::shared_ptr<Session> Session::overBuffer(py::handle data) {
  std::shared_ptr<Session> session(new Session());
  py::object view = py::reinterpret_steal<py::object>(PyMemoryView_FromObject(data.ptr()));
  if (!view) throw py::error_already_set();
  Py_buffer* described = PyMemoryView_GET_BUFFER(view.ptr());
  // Checked before the cast below, because memoryview.cast itself accepts only C-contiguous views.
  if (!PyBuffer_IsContiguous(described, 'C')) throw py::type_error("qern.Reader needs a C-contiguous buffer");
  // Anything but a flat view of unsigned bytes is recast, so that lengths and offsets count bytes.
  // An array of four 2-byte items becomes a view of 8 bytes.
  if (described->ndim != 1 || !described->format || std::string(described->format) != "B") {
    view = view.attr("cast")("B");
  }
  if (PyObject_GetBuffer(view.ptr(), &session->buffer_, PyBUF_SIMPLE) != 0) throw py::error_already_set();
  // Set only after the export succeeded, since close() relies on it to decide whether there is a
  // buffer to release.
  session->holdsBuffer_ = true;
  session->view_ = std::move(view);
  static const BYTE kEmpty = 0;
  // A non-null data_ is what marks a session as in memory, so an empty buffer points at a static
  // byte; with a null pointer it would be taken for a file session.
  session->data_ = session->buffer_.len ? static_cast<const BYTE*>(session->buffer_.buf) : &kEmpty;
  session->size_ = static_cast<uint64_t>(session->buffer_.len);
  session->name_ = "memory";
  session->attach(WindowStream::overMemory(session->data_, session->size_));
  return session;
}

std::shared_ptr<Session> Session::overFile(const std::string& path) {
  std::shared_ptr<Session> session(new Session());
  const std::u16string name = tool::fileNameUnits(path);
  // Denying write sharing keeps other openers from changing the file while the stream is open, so
  // the size read below stays valid.
  const HRESULT opened = SHCreateStreamOnFileEx(reinterpret_cast<LPCWSTR>(name.c_str()),
                                                STGM_READ | STGM_SHARE_DENY_WRITE, FILE_ATTRIBUTE_NORMAL, FALSE,
                                                nullptr, session->file_.put());
  if (FAILED(opened)) raiseOpenError(path, opened);
  STATSTG stat = {};
  // STATFLAG_NONAME leaves out the name, which the caller would otherwise have to free.
  const HRESULT statted = session->file_->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(statted)) throw Failure("Stat of " + path, statted);
  session->size_ = stat.cbSize.QuadPart;
  session->name_ = path;
  session->attach(WindowStream::overStream(session->file_.get(), session->size_));
  return session;
}

Session::~Session() { close(); }

void Session::attach(ComRef<WindowStream> stream) {
  stream_ = std::move(stream);
  codec_ = tool::createCodec();
  const HRESULT bound = codec_->init(stream_.get());
  if (FAILED(bound)) throw Failure("init", bound);
}

ComRef<ISQERN3> Session::openCodec() const {
  checkOpen();
  // The new object gets a window stream of its own, so walking with it does not move the window of
  // stream_ or make headerOffset_ wrong.
  ComRef<WindowStream> stream = inMemory() ? WindowStream::overMemory(data_, size_)
                                           : WindowStream::overStream(file_.get(), size_);
  ComRef<ISQERN3> codec = tool::createCodec();
  const HRESULT bound = codec->init(stream.get());
  if (FAILED(bound)) throw Failure("init", bound);
  return codec;
}

std::optional<Header> Session::headerAt(uint64_t offset, uint64_t limit, std::optional<uint16_t> parentType) {
  checkOpen();
  // Reaching the limit is the normal end of a run of records and not an error, so it is answered
  // before the component is asked to read.
  if (offset >= limit) return std::nullopt;
  stream_->setWindow(offset, limit);
  // Forgotten before the read, so that if readHeader fails, a later bind() decodes its header
  // again instead of trusting an outdated offset.
  headerOffset_.reset();
  QERNHeaderDataTag tag = {};
  VARIANT_BOOL atEnd = VARIANT_FALSE;
  const HRESULT status = codec_->readHeader(&tag, &atEnd);
  if (FAILED(status)) throw Failure("readHeader failed", status, offset, parentType);
  const char* where = parentType ? "its parent's body" : "the data";
  if (atEnd != VARIANT_FALSE) {
    throw Failure(std::string("the record header runs past the end of ") + where, kShortRead, offset, parentType);
  }
  // Recorded before the body is checked, because it states which header the component decoded
  // last, even when the record then proves too long.
  headerOffset_ = offset;
  Header header{offset, tag.recordType, tag.schema, tag.headerLength, tag.byteValueLength};
  // A header at 100 of 8 bytes with a body of 50 ends at 158, so a limit of 158 passes and one of
  // 150 throws.
  if (header.end() > limit) {
    throw Failure("the record's body of " + std::to_string(header.bodyLength) + " bytes runs past the end of " +
                      where,
                  kShortRead, offset, header.type);
  }
  return header;
}

void Session::bind(uint64_t recordOffset, uint64_t position, uint64_t limit) {
  checkOpen();
  // An empty headerOffset_ compares unequal to every offset, so the header is also read when none
  // is remembered. When it matches, the read is skipped and only the window moves.
  if (headerOffset_ != recordOffset) {
    // The string form of a record's body is the one its own header declares.
    stream_->setWindow(recordOffset, limit);
    QERNHeaderDataTag tag = {};
    VARIANT_BOOL atEnd = VARIANT_FALSE;
    const HRESULT status = codec_->readHeader(&tag, &atEnd);
    if (FAILED(status)) throw Failure("readHeader failed", status, recordOffset);
    headerOffset_ = recordOffset;
  }
  // Needed on both paths: reading the header left the window at the record's start, and without
  // this step the next value would not be read from `position`.
  stream_->setWindow(position, limit);
}

std::unique_lock<std::mutex> Session::use() {
  // Does not wait: if another thread holds the lock, the caller gets a ValueError at once. A
  // thread that already holds it must not call this again, as std::mutex is not recursive.
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    throw py::value_error("this qern object is in use by another thread; give each thread its own");
  }
  return lock;
}

void Session::checkOpen() const {
  if (closed_) throw py::value_error("the reader is closed");
}

// Runs from the destructor as well as on request, so it must cope with a half-built session and
// with repeated calls. The component goes before the stream it reads, and both go before the
// memory beneath them. Dropping view_ and the buffer needs the interpreter lock.
void Session::close() {
  if (closed_) return;
  closed_ = true;
  codec_.reset();
  stream_.reset();
  file_.reset();
  view_ = py::object();
  if (holdsBuffer_) {
    PyBuffer_Release(&buffer_);
    holdsBuffer_ = false;
  }
  // From here on inMemory() answers false, so code that branches on it has to call checkOpen()
  // first, as openCodec() does.
  data_ = nullptr;
}

}  // namespace qern::python
