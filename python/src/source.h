// Source: a Reader's data (a held buffer or a file stream) and qern.hpp readers over any range of it.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "qern_base/com_ref.h"
#include "in_use.h"
#include "qern/qern.hpp"

namespace qern::python {

class Source {
 public:
  // Over any object with the buffer protocol, C-contiguous; its bytes are read in place.
  static std::shared_ptr<Source> overBuffer(pybind11::handle data);
  // Over a file, through the platform's file stream; the file is never loaded whole.
  static std::shared_ptr<Source> overFile(const std::string& path);
  ~Source();

  uint64_t size() const { return size_; }
  const std::string& name() const { return name_; }
  bool inMemory() const { return data_ != nullptr; }
  // The buffer's bytes as a flat memoryview (in-memory sources only).
  const pybind11::object& view() const { return view_; }

  // A reader of the host layer over `length` bytes from `start`, without copying them; its
  // offsets count from `start`.
  qern::Reader borrow(uint64_t start, uint64_t length) const;
  // `length` bytes from `start`: in place for in-memory sources, otherwise read into `buffer`.
  std::span<const BYTE> bytes(uint64_t start, uint64_t length, std::vector<BYTE>& buffer) const;
  // A reader over a copy of `length` bytes from `start` (at most 4 GiB - 1) in the component's own
  // memory stream, which it reads in place; its offsets count from `start`.
  qern::Reader copied(uint64_t start, uint64_t length) const;
  // A copy of the whole data for in-memory sources up to 4 GiB - 1 bytes, otherwise borrow().
  qern::Reader fastest() const;

  // Held by every operation: one Reader, its records and cursors serve one thread at a time.
  InUse::Hold use() { return inUse_.take("this qern object is in use by another thread; give each thread its own"); }
  // Raises ValueError once closed: the readers over its ranges must not read any more.
  void checkOpen() const {
    if (closed_) [[unlikely]] raiseClosed();
  }
  void close();

 private:
  Source() = default;
  [[noreturn]] static void raiseClosed();

  Py_buffer buffer_{};
  bool holdsBuffer_ = false;
  pybind11::object view_;
  const BYTE* data_ = nullptr;
  ComRef<IStream> file_;
  uint64_t size_ = 0;
  std::string name_;
  InUse inUse_;
  bool closed_ = false;
};

}  // namespace qern::python
