// Session: the data a Reader reads (a buffer it holds or a file stream) and the component object
// bound to it, reading headers and values at any 64-bit offset within a given limit.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "codec/com_ref.h"
#include "window_stream.h"

namespace qern::python {

struct Header {
  uint64_t offset = 0;
  uint16_t type = 0;
  uint16_t schema = 0;
  uint32_t headerLength = 0;
  uint32_t bodyLength = 0;
  uint64_t bodyOffset() const { return offset + headerLength; }
  uint64_t end() const { return bodyOffset() + bodyLength; }
};

class Session {
 public:
  // Over any object with the buffer protocol, C-contiguous; its bytes are read in place.
  static std::shared_ptr<Session> overBuffer(pybind11::handle data);
  // Over a file, through the platform's file stream; the file is never loaded whole.
  static std::shared_ptr<Session> overFile(const std::string& path);
  ~Session();

  uint64_t size() const { return size_; }
  const std::string& name() const { return name_; }
  bool inMemory() const { return data_ != nullptr; }
  // The buffer's bytes as a flat memoryview (in-memory sessions only).
  const pybind11::object& view() const { return view_; }
  ISQERN3* codec() const { return codec_.get(); }
  WindowStream& stream() const { return *stream_.get(); }

  // A second component object over the same data, positioned at its start, for the tool's walks.
  ComRef<ISQERN3> openCodec() const;

  // The header at `offset`, whose record must end by `limit` (the end of the data or of its parent);
  // nothing when `offset` is the limit. Throws Failure when the header or the body is cut short.
  std::optional<Header> headerAt(uint64_t offset, uint64_t limit, std::optional<uint16_t> parentType);

  // Makes the component read from `position`, no further than `limit`, with the string form of the
  // record whose header is at `recordOffset`.
  void bind(uint64_t recordOffset, uint64_t position, uint64_t limit);

  // Held by every operation; one object serves one thread at a time.
  std::unique_lock<std::mutex> use();
  void close();

 private:
  Session() = default;
  void attach(ComRef<WindowStream> stream);
  void checkOpen() const;

  Py_buffer buffer_{};
  bool holdsBuffer_ = false;
  pybind11::object view_;
  const BYTE* data_ = nullptr;
  ComRef<IStream> file_;
  ComRef<WindowStream> stream_;
  ComRef<ISQERN3> codec_;
  uint64_t size_ = 0;
  std::string name_;
  std::optional<uint64_t> headerOffset_;  // the header the component decoded last
  std::mutex mutex_;
  bool closed_ = false;
};

}  // namespace qern::python
