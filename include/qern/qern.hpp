// The C++ host layer over the QERN interfaces: owned objects, strings and buffers, scoped record
// writing, record reading bounded by each body, and errors that say what failed and where.
//
// Header-only; it calls nothing but the public interface of qern/qern.h and the platform's own
// functions, so the same host code runs over the POSIX library and over the Windows DLL.
//
//   auto w = qern::Writer::create();
//   {
//     auto book = w.record(12);
//     book.ushort(7).string("Die Uhr");
//     { auto loan = book.record(3); loan.date(std::chrono::year{2024} / 7 / 5); }
//   }                                            // each scope closes its record
//   std::vector<std::byte> bytes = w.vector();
//
//   auto reader = qern::Reader::over(bytes);
//   for (qern::Record rec : reader.records()) {
//     if (rec.type() != 12) continue;             // unread bodies are skipped
//     uint16_t copies = rec.ushort();
//     std::string title = rec.string();
//     for (qern::Record loan : rec.children()) { ... }
//   }
//
// Error policy. Every operation comes in two forms: tryX() returns a Result (a small expected-like
// type; Status when there is no value) and never throws; X() returns the value and throws
// qern::Exception carrying the same Error. Nothing here throws through a component call: the
// component is called, its status is looked at, and only then may the layer throw.
//
// Stability: the names and signatures below are the layer's contract for hosts and for the code
// `qern gen --cpp` writes; they change only within a major version's compatibility rules.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "qern/qern.h"

// Marks the layer's rare paths (errors, slow reads) so that they stay out of the callers' hot loops.
#if defined(__GNUC__) || defined(__clang__)
#define QERN_LAYER_COLD __attribute__((noinline, cold))
#elif defined(_MSC_VER)
#define QERN_LAYER_COLD __declspec(noinline)
#else
#define QERN_LAYER_COLD
#endif
// Marks a rare path that a normal outcome also takes (the end of the data): kept out of line, but not
// cold, so that the caller's code after a walk is not treated as never reached.
#if defined(__GNUC__) || defined(__clang__)
#define QERN_LAYER_OUT_OF_LINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define QERN_LAYER_OUT_OF_LINE __declspec(noinline)
#else
#define QERN_LAYER_OUT_OF_LINE
#endif
// Marks the common paths of the reads, inlined into the host's loop whatever the compiler's budget.
#if defined(__GNUC__) || defined(__clang__)
#define QERN_LAYER_HOT __attribute__((always_inline))
#elif defined(_MSC_VER)
#define QERN_LAYER_HOT __forceinline
#else
#define QERN_LAYER_HOT
#endif

namespace qern {

// ---------------------------------------------------------------------------------------------
// Status codes the layer itself reports (the component's own pass through unchanged).

// The schema a record has when its header carries no schema word.
inline constexpr uint16_t kDefaultSchema = 0x0550;
// A read would take bytes beyond the end of the record body (the platform's E_BOUNDS).
inline constexpr HRESULT kPastBody = static_cast<HRESULT>(0x8000000BL);
// The data ends before the record or header that it announces (HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)).
inline constexpr HRESULT kTruncated = static_cast<HRESULT>(0x80070026L);
// A record read from after the reader moved past it, or written to while a nested record is open
// (the platform's E_ILLEGAL_METHOD_CALL).
inline constexpr HRESULT kNotCurrent = static_cast<HRESULT>(0x8000000EL);
// A value the format cannot hold as given (out of its kind's range, U+0000 or malformed UTF-8 in
// text, a date outside 0100-01-01..9999-12-31): refused instead of stored altered (E_INVALIDARG).
inline constexpr HRESULT kInvalidValue = static_cast<HRESULT>(0x80070057L);

// ---------------------------------------------------------------------------------------------
// Errors and results.

// What failed, with which status, and in which record.
struct Error {
  HRESULT status = E_FAIL;
  // The interface call or the check that failed, and what it was for ("loadUShort", "saveBSTR:
  // text holds U+0000"); code generated from a schema prefixes the field ("Book.title: ...").
  std::string what;
  // Reading: the offset of the record's header in the stream. Writing: the offset at which the
  // outermost open record begins in the output (nested records have no final offset until their
  // parents close). Absent when no record was involved.
  std::optional<uint64_t> recordOffset;
  std::optional<uint16_t> recordType;  // the innermost record involved

  // One line: what, the status in hexadecimal, the record.
  std::string message() const {
    char status_text[16];
    std::snprintf(status_text, sizeof status_text, "0x%08lX", static_cast<unsigned long>(static_cast<uint32_t>(status)));
    std::string text = what + " failed with " + status_text;
    if (recordType) text += " in record " + std::to_string(*recordType);
    if (recordOffset) text += " at offset " + std::to_string(*recordOffset);
    return text;
  }
};

// The same error with `where` (a field path, as generated code gives it) before what failed.
inline Error withContext(Error error, std::string_view where) {
  error.what = std::string(where) + ": " + error.what;
  return error;
}

// The throwing form's exception: Error, as a std::runtime_error whose what() is Error::message().
class Exception : public std::runtime_error {
 public:
  explicit Exception(Error error) : std::runtime_error(error.message()), error_(std::move(error)) {}
  const Error& error() const noexcept { return error_; }
  HRESULT status() const noexcept { return error_.status; }

 private:
  Error error_;
};

namespace detail {

// Errors live on the heap, so that a Result that succeeded costs no more than its value. When even
// the error cannot be allocated, a shared out-of-memory error stands in for it.
inline Error* outOfMemoryError() noexcept {
  static Error error{E_OUTOFMEMORY, "keeping an error", {}, {}};
  return &error;
}
inline Error* newError(Error&& error) noexcept {
  Error* kept = new (std::nothrow) Error(std::move(error));
  return kept ? kept : outOfMemoryError();
}
inline Error* copyError(const Error* error) noexcept {
  if (error == outOfMemoryError()) return outOfMemoryError();
  Error* kept = nullptr;
  try {
    kept = new Error(*error);
  } catch (...) {
  }
  return kept ? kept : outOfMemoryError();
}
// The error out of a Result that goes away: moved, except the shared one, which is copied.
inline Error takeError(Error* error) { return error == outOfMemoryError() ? *error : std::move(*error); }
inline void deleteError(Error* error) noexcept {
  if (error != outOfMemoryError()) delete error;
}
[[noreturn]] QERN_LAYER_COLD inline void raise(const Error& error) { throw Exception(error); }

// Where a Result keeps its value. A trivially copyable value is a plain member, default-made when
// there is an error, so that the compiler may keep a Result in registers; any other value is made
// only when there is one.
template <class T, bool Plain = std::is_trivially_copyable_v<T> && std::is_nothrow_default_constructible_v<T>>
struct ResultSlot {
  template <class... Args>
  QERN_LAYER_HOT void make(Args&&... args) {
    ::new (static_cast<void*>(&value)) T(std::forward<Args>(args)...);
  }
  QERN_LAYER_HOT void destroy() noexcept {}
  T value{};
};
template <class T>
struct ResultSlot<T, false> {
  ResultSlot() noexcept {}
  ~ResultSlot() {}
  template <class... Args>
  QERN_LAYER_HOT void make(Args&&... args) {
    ::new (static_cast<void*>(&value)) T(std::forward<Args>(args)...);
  }
  QERN_LAYER_HOT void destroy() noexcept { value.~T(); }
  union {
    T value;
  };
};

// Tags the constructor that takes over another Result's value or error without copying the error.
struct TakeOver {};

}  // namespace detail

// A value or the Error that prevented it; value() throws Exception when there is none.
template <class T>
class [[nodiscard]] Result {
 public:
  QERN_LAYER_HOT Result(T value) noexcept(std::is_nothrow_move_constructible_v<T>) { slot_.make(std::move(value)); }
  // The value made in place from `args`.
  template <class... Args>
  explicit Result(std::in_place_t, Args&&... args) {
    slot_.make(std::forward<Args>(args)...);
  }
  Result(Error error) noexcept : error_(detail::newError(std::move(error))) {}
  Result(Result&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
    if (other.error_) error_ = detail::copyError(other.error_);
    else slot_.make(std::move(other.slot_.value));
  }
  Result(const Result& other) {
    if (other.error_) error_ = detail::copyError(other.error_);
    else slot_.make(other.slot_.value);
  }
  // Takes `other`'s value, or its error as it is (other is left failed with the shared error): how
  // the layer hands on what its rare paths made, so that the caller's Result never has its address
  // taken and may stay in registers.
  QERN_LAYER_HOT Result(detail::TakeOver, Result&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
    if (other.error_) error_ = std::exchange(other.error_, detail::outOfMemoryError());
    else slot_.make(std::move(other.slot_.value));
  }
  Result& operator=(Result other) noexcept(std::is_nothrow_move_constructible_v<T>) {
    if (this != &other) {
      destroy();
      error_ = nullptr;
      if (other.error_) error_ = std::exchange(other.error_, detail::outOfMemoryError());
      else slot_.make(std::move(other.slot_.value));
    }
    return *this;
  }
  QERN_LAYER_HOT ~Result() { destroy(); }

  QERN_LAYER_HOT bool has_value() const noexcept { return error_ == nullptr; }
  QERN_LAYER_HOT explicit operator bool() const noexcept { return has_value(); }

  T& value() & {
    throwIfError();
    return slot_.value;
  }
  const T& value() const& {
    throwIfError();
    return slot_.value;
  }
  T&& value() && {
    throwIfError();
    return std::move(slot_.value);
  }
  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? slot_.value : static_cast<T>(std::forward<U>(fallback));
  }
  // Only when has_value().
  T& operator*() & noexcept { return slot_.value; }
  const T& operator*() const& noexcept { return slot_.value; }
  T&& operator*() && noexcept { return std::move(slot_.value); }
  T* operator->() noexcept { return &slot_.value; }
  const T* operator->() const noexcept { return &slot_.value; }
  // Only when !has_value().
  const Error& error() const& noexcept { return *error_; }
  Error error() && { return detail::takeError(error_); }

 private:
  void throwIfError() const {
    if (error_) [[unlikely]] detail::raise(*error_);
  }
  QERN_LAYER_HOT void destroy() noexcept {
    if (error_) detail::deleteError(error_);
    else slot_.destroy();
  }
  detail::ResultSlot<T> slot_;
  Error* error_ = nullptr;
};

// Success, or the Error of a failure.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() noexcept = default;
  Result(Error error) noexcept : error_(detail::newError(std::move(error))) {}
  Result(Result&& other) noexcept : error_(other.error_ ? detail::copyError(other.error_) : nullptr) {}
  Result(const Result& other) noexcept : error_(other.error_ ? detail::copyError(other.error_) : nullptr) {}
  Result& operator=(Result other) noexcept {
    std::swap(error_, other.error_);
    return *this;
  }
  ~Result() {
    if (error_) detail::deleteError(error_);
  }

  bool has_value() const noexcept { return !error_; }
  explicit operator bool() const noexcept { return has_value(); }
  void value() const {
    if (error_) [[unlikely]] detail::raise(*error_);
  }
  const Error& error() const& noexcept { return *error_; }
  Error error() && { return detail::takeError(error_); }

 private:
  Error* error_ = nullptr;
};
using Status = Result<void>;

// ---------------------------------------------------------------------------------------------
// Ownership.

// One counted reference to a component interface, released once; move-only. Ownership verbs:
// attach (take over a reference), copyOf (add one), detach (give it up), put/putVoid (an out-slot
// for a call that hands one over), copy (a second owner).
template <class I>
class Ref {
 public:
  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}
  ~Ref() { reset(); }
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;

  static Ref attach(I* p) noexcept {
    Ref r;
    r.p_ = p;
    return r;
  }
  static Ref copyOf(I* p) noexcept {
    if (p) p->AddRef();
    return attach(p);
  }
  Ref copy() const noexcept { return copyOf(p_); }
  I* detach() noexcept { return std::exchange(p_, nullptr); }
  I** put() noexcept {
    reset();
    return &p_;
  }
  void** putVoid() noexcept { return reinterpret_cast<void**>(put()); }
  void reset() noexcept {
    if (I* p = std::exchange(p_, nullptr)) p->Release();
  }

  I* get() const noexcept { return p_; }
  I* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  I* p_ = nullptr;
};

// Keeps the platform's component runtime initialised on this thread while it lives (Windows; on
// POSIX there is nothing to initialise). Hosts that already initialise it need none.
class Apartment {
 public:
  Apartment() noexcept {
#if defined(_WIN32)
    initialised_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
#endif
  }
  ~Apartment() {
#if defined(_WIN32)
    if (initialised_) CoUninitialize();
#endif
  }
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;

 private:
  [[maybe_unused]] bool initialised_ = false;
};

// A QERN object: the handle every Reader and Writer owns.
class Object : public Ref<ISQERN3> {
 public:
  Object() noexcept = default;
  Object(Ref<ISQERN3> ref) noexcept : Ref<ISQERN3>(std::move(ref)) {}

  // A new object through the portable creation path.
  static Result<Object> tryCreate() {
    Ref<ISQERN3> ref;
    const HRESULT status = QERNCreateInstance(IID_ISQERN3, ref.putVoid());
    if (FAILED(status) || !ref) return Error{FAILED(status) ? status : E_POINTER, "QERNCreateInstance", {}, {}};
    return Object(std::move(ref));
  }
  static Object create() { return tryCreate().value(); }
};

// A BSTR, freed once; move-only. Empty and null are the same text.
class Bstr {
 public:
  Bstr() noexcept = default;
  ~Bstr() { reset(); }
  Bstr(Bstr&& other) noexcept : s_(std::exchange(other.s_, nullptr)) {}
  Bstr& operator=(Bstr&& other) noexcept {
    if (this != &other) {
      reset();
      s_ = std::exchange(other.s_, nullptr);
    }
    return *this;
  }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;

  // A copy of UTF-16 text; E_OUTOFMEMORY when the platform cannot allocate it.
  static Result<Bstr> tryCopy(std::u16string_view text);
  // UTF-8 text converted strictly: malformed UTF-8 is kInvalidValue.
  static Result<Bstr> tryFromUtf8(std::string_view text);
  static Bstr attach(BSTR s) noexcept {
    Bstr b;
    b.s_ = s;
    return b;
  }

  BSTR get() const noexcept { return s_; }
  BSTR* put() noexcept {
    reset();
    return &s_;
  }
  BSTR detach() noexcept { return std::exchange(s_, nullptr); }
  void reset() noexcept {
    if (BSTR s = std::exchange(s_, nullptr)) SysFreeString(s);
  }

  size_t size() const noexcept { return s_ ? SysStringLen(s_) : 0; }
  bool empty() const noexcept { return size() == 0; }
  std::u16string_view view() const noexcept {
    static_assert(sizeof(OLECHAR) == sizeof(char16_t));
    return {reinterpret_cast<const char16_t*>(s_), size()};
  }
  std::u16string u16() const { return std::u16string(view()); }
  std::string utf8() const;

 private:
  BSTR s_ = nullptr;
};

// The buffer getWriteBuf hands over, freed with the task allocator; move-only.
class Buffer {
 public:
  Buffer() noexcept = default;
  ~Buffer() { reset(); }
  Buffer(Buffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  Buffer& operator=(Buffer&& other) noexcept {
    if (this != &other) {
      reset();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // The out-slots of getWriteBuf; putData frees what the buffer held.
  BYTE** putData() noexcept {
    reset();
    return &data_;
  }
  ULONG* putSize() noexcept { return &size_; }
  void reset() noexcept {
    if (BYTE* d = std::exchange(data_, nullptr)) CoTaskMemFree(d);
    size_ = 0;
  }

  const std::byte* data() const noexcept { return reinterpret_cast<const std::byte*>(data_); }
  size_t size() const noexcept { return data_ ? size_ : 0; }
  std::span<const std::byte> bytes() const noexcept { return {data(), size()}; }
  std::vector<std::byte> toVector() const { return {data(), data() + size()}; }

 private:
  BYTE* data_ = nullptr;
  ULONG size_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Value types.

struct TwipPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const TwipPoint&) const = default;
};
struct TwipSize {
  int32_t cx = 0;
  int32_t cy = 0;
  bool operator==(const TwipSize&) const = default;
};
// In the order the format stores them.
struct TwipRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool operator==(const TwipRect&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Text: UTF-8 against UTF-16.

namespace text {

// The UTF-16 length of valid UTF-8, or nothing for malformed input (bad or missing continuation
// bytes, overlong forms, surrogate code points, values above U+10FFFF).
inline std::optional<size_t> utf16Length(std::string_view in) {
  size_t units = 0;
  for (size_t i = 0; i < in.size();) {
    const auto b = static_cast<unsigned char>(in[i]);
    size_t n = 0;
    uint32_t c = 0;
    if (b < 0x80) n = 1, c = b;
    else if ((b & 0xE0) == 0xC0) n = 2, c = b & 0x1F;
    else if ((b & 0xF0) == 0xE0) n = 3, c = b & 0x0F;
    else if ((b & 0xF8) == 0xF0) n = 4, c = b & 0x07;
    else return std::nullopt;
    if (in.size() - i < n) return std::nullopt;
    for (size_t k = 1; k < n; ++k) {
      const auto t = static_cast<unsigned char>(in[i + k]);
      if ((t & 0xC0) != 0x80) return std::nullopt;
      c = c << 6 | (t & 0x3F);
    }
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    units += c >= 0x10000 ? 2 : 1;
    i += n;
  }
  return units;
}

// Converts UTF-8 that utf16Length accepted into exactly that many units at `out`.
inline void utf16FromValidUtf8(std::string_view in, char16_t* out) {
  for (size_t i = 0; i < in.size();) {
    const auto b = static_cast<unsigned char>(in[i]);
    const size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
    uint32_t c = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
    for (size_t k = 1; k < n; ++k) c = c << 6 | (static_cast<unsigned char>(in[i + k]) & 0x3Fu);
    if (c >= 0x10000) {
      c -= 0x10000;
      *out++ = static_cast<char16_t>(0xD800 + (c >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      *out++ = static_cast<char16_t>(c);
    }
    i += n;
  }
}

// Valid UTF-8 to UTF-16; nothing for malformed input.
inline std::optional<std::u16string> utf16FromUtf8(std::string_view in) {
  const std::optional<size_t> units = utf16Length(in);
  if (!units) return std::nullopt;
  std::u16string out(*units, u'\0');
  utf16FromValidUtf8(in, out.data());
  return out;
}

// UTF-16 to UTF-8; an unpaired surrogate (which stored text may hold) becomes U+FFFD.
inline std::string utf8FromUtf16(std::u16string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    uint32_t c = in[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (in[++i] - 0xDC00u);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace text

inline Result<Bstr> Bstr::tryCopy(std::u16string_view in) {
  if (in.empty()) return Bstr();
  if (in.size() > std::numeric_limits<UINT>::max()) return Error{E_OUTOFMEMORY, "SysAllocStringLen", {}, {}};
  BSTR s = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(in.data()), static_cast<UINT>(in.size()));
  if (!s) return Error{E_OUTOFMEMORY, "SysAllocStringLen", {}, {}};
  return attach(s);
}

inline Result<Bstr> Bstr::tryFromUtf8(std::string_view in) {
  const std::optional<size_t> units = text::utf16Length(in);
  if (!units) return Error{kInvalidValue, "converting text: not valid UTF-8", {}, {}};
  if (*units == 0) return Bstr();
  if (*units > std::numeric_limits<UINT>::max()) return Error{E_OUTOFMEMORY, "SysAllocStringLen", {}, {}};
  BSTR s = SysAllocStringLen(nullptr, static_cast<UINT>(*units));
  if (!s) return Error{E_OUTOFMEMORY, "SysAllocStringLen", {}, {}};
  text::utf16FromValidUtf8(in, reinterpret_cast<char16_t*>(s));
  return attach(s);
}

inline std::string Bstr::utf8() const { return text::utf8FromUtf16(view()); }

// ---------------------------------------------------------------------------------------------
// Calendar: std::chrono against the platform's DATE (whole days since 1899-12-30; the fraction is
// the time of day, counted forward from midnight also for days before the epoch).

namespace calendar {

using Days = std::chrono::sys_days;
using Seconds = std::chrono::sys_seconds;

inline constexpr Days kEpoch = std::chrono::sys_days{std::chrono::year{1899} / 12 / 30};
inline constexpr Days kFirstDay = std::chrono::sys_days{std::chrono::year{100} / 1 / 1};
inline constexpr Days kLastDay = std::chrono::sys_days{std::chrono::year{9999} / 12 / 31};
inline constexpr int64_t kSecondsPerDay = 86400;

// The days the format's calendar lacks: it counts days in the Julian calendar before 1582-10-15,
// where 1582-10-04 is followed by 1582-10-15; the ten days between would load back ten days later.
inline constexpr Days kFirstMissingDay = std::chrono::sys_days{std::chrono::year{1582} / 10 / 5};
inline constexpr Days kLastMissingDay = std::chrono::sys_days{std::chrono::year{1582} / 10 / 14};

inline bool representable(Days day) {
  return day >= kFirstDay && day <= kLastDay && (day < kFirstMissingDay || day > kLastMissingDay);
}

inline DATE fromParts(int64_t days, int64_t secondOfDay) {
  const double fraction = static_cast<double>(secondOfDay) / kSecondsPerDay;
  const double whole = static_cast<double>(days);
  return days < 0 ? whole - fraction : whole + fraction;
}

inline DATE toDate(Days day) { return static_cast<DATE>((day - kEpoch).count()); }
inline DATE toTime(std::chrono::seconds sinceMidnight) { return fromParts(0, sinceMidnight.count()); }
inline DATE toDateTime(Seconds at) {
  const Days day = std::chrono::floor<std::chrono::days>(at);
  return fromParts((day - kEpoch).count(), (at - day).count());
}

// Days and second of the day, the time rounded to the nearest second as the platform rounds it.
inline std::pair<int64_t, int64_t> parts(DATE value) {
  int64_t days = static_cast<int64_t>(value);  // toward zero, as the platform's DATE counts whole days
  const double fraction = std::fabs(value - static_cast<double>(days));
  int64_t seconds = static_cast<int64_t>(fraction * kSecondsPerDay + 0.5);
  if (seconds >= kSecondsPerDay) seconds -= kSecondsPerDay, ++days;
  return {days, seconds};
}

inline Days fromDate(DATE value) { return kEpoch + std::chrono::days{static_cast<int64_t>(value)}; }
inline std::chrono::seconds fromTime(DATE value) { return std::chrono::seconds{parts(value).second}; }
inline Seconds fromDateTime(DATE value) {
  const auto [days, seconds] = parts(value);
  return Seconds{kEpoch + std::chrono::days{days}} + std::chrono::seconds{seconds};
}

}  // namespace calendar

// ---------------------------------------------------------------------------------------------
// Writing.

namespace detail {

// The state one Writer shares with its open records: the object, the open records' types, the first
// failure. Held on the heap so that records stay valid when their Writer moves.
struct WriteState {
  Object object;
  std::vector<uint16_t> openTypes;  // outermost first
  uint64_t outermostOffset = 0;
  std::optional<Error> failure;

  Error error(HRESULT status, std::string what) const {
    Error e{status, std::move(what), {}, {}};
    if (!openTypes.empty()) {
      e.recordType = openTypes.back();
      e.recordOffset = outermostOffset;
    }
    return e;
  }
  // Records the first failure of the write and returns it.
  Error fail(HRESULT status, std::string what) {
    Error e = error(status, std::move(what));
    if (!failure) failure = e;
    return e;
  }
  Status call(HRESULT status, const char* what) {
    if (FAILED(status)) return fail(status, what);
    return {};
  }
};

}  // namespace detail

class Writer;

// A record being written; closes itself (endRecord) when it goes out of scope. Move-only.
//
// Values and nested records go into the innermost open record only: writing to a record while a
// record nested in it is open is refused (kNotCurrent). After any failure the write is spoiled:
// every later call returns the first failure and Writer::bytes() refuses to hand out bytes.
class OpenRecord {
 public:
  OpenRecord(OpenRecord&& other) noexcept
      : w_(std::exchange(other.w_, nullptr)), type_(other.type_), schema_(other.schema_), depth_(other.depth_),
        exceptions_(other.exceptions_) {}
  OpenRecord& operator=(OpenRecord&&) = delete;
  OpenRecord(const OpenRecord&) = delete;
  OpenRecord& operator=(const OpenRecord&) = delete;
  // Closes the record. A failure to close is kept as the write's failure (a destructor cannot
  // report it); so is a record left by an exception, whose body may lack values (E_ABORT).
  ~OpenRecord() {
    if (!w_) return;
    if (std::uncaught_exceptions() > exceptions_) {
      (void)w_->fail(E_ABORT, "record " + std::to_string(type_) + " was left by an exception before it was complete");
    }
    (void)tryClose();
  }

  uint16_t type() const noexcept { return type_; }
  uint16_t schema() const noexcept { return schema_; }
  bool isOpen() const noexcept { return w_ != nullptr; }

  // endRecord: the record, header and body, goes into its parent or into the output.
  Status tryClose() {
    detail::WriteState* w = std::exchange(w_, nullptr);
    if (!w) return Error{kNotCurrent, "endRecord: the record is not open", {}, type_};
    if (w->openTypes.size() != depth_ + 1) {
      return w->fail(kNotCurrent, "endRecord: a record nested in record " + std::to_string(type_) + " is still open");
    }
    const HRESULT status = w->object->endRecord();
    if (FAILED(status)) {
      Status failed = w->fail(status, "endRecord");
      w->openTypes.pop_back();
      return failed;
    }
    w->openTypes.pop_back();
    return {};
  }
  void close() { tryClose().value(); }

  // A record nested in this one, at the current end of its body.
  Result<OpenRecord> tryRecord(uint16_t type, uint16_t schema = kDefaultSchema);
  OpenRecord record(uint16_t type, uint16_t schema = kDefaultSchema) { return tryRecord(type, schema).value(); }

  // The value kinds, in the format's encodings.
  Status tryByte(uint8_t v) { return put("saveByte", [&](ISQERN3* o) { return o->saveByte(v); }); }
  Status tryChar(uint8_t v) { return put("saveChar", [&](ISQERN3* o) { return o->saveChar(v); }); }
  Status trySChar(int8_t v) { return put("saveSChar", [&](ISQERN3* o) { return o->saveSChar(static_cast<CHAR>(v)); }); }
  Status tryShort(int16_t v) { return put("saveShort", [&](ISQERN3* o) { return o->saveShort(v); }); }
  Status tryUShort(uint16_t v) { return put("saveUShort", [&](ISQERN3* o) { return o->saveUShort(v); }); }
  Status tryLong(int32_t v) { return put("saveLong", [&](ISQERN3* o) { return o->saveLong(v); }); }
  Status tryULong(uint32_t v) { return put("saveULong", [&](ISQERN3* o) { return o->saveULong(v); }); }
  Status tryDouble(double v) { return put("saveDouble", [&](ISQERN3* o) { return o->saveDouble(v); }); }
  // 0..32767 in one or two bytes.
  Status tryCompact8_16(uint16_t v) {
    if (v > 0x7FFF) return refuse("save16_8: 8_16 values run from 0 to 32767");
    return put("save16_8", [&](ISQERN3* o) { return o->save16_8(static_cast<SHORT>(v)); });
  }
  // 0..2147483647 in two or four bytes.
  Status tryCompact16_32(uint32_t v) {
    if (v > 0x7FFFFFFFu) return refuse("save32_16: 16_32 values run from 0 to 2147483647");
    return put("save32_16", [&](ISQERN3* o) { return o->save32_16(static_cast<LONG>(v)); });
  }
  // 0..32767, in the 8/16 form.
  Status tryEnum(int32_t v) {
    if (v < 0 || v > 0x7FFF) return refuse("saveEnum: enumerations run from 0 to 32767");
    return put("saveEnum", [&](ISQERN3* o) { return o->saveEnum(v); });
  }
  // 0..2147483647, in the 16/32 form; so are the components of the point, size and rectangle.
  Status tryTwip(int32_t v) {
    if (v < 0) return refuse("saveTwip: twips run from 0 to 2147483647");
    return put("saveTwip", [&](ISQERN3* o) { return o->saveTwip(v); });
  }
  Status tryTwipPoint(TwipPoint p) {
    if (p.x < 0 || p.y < 0) return refuse("saveTwipPoint: twips run from 0 to 2147483647");
    return put("saveTwipPoint", [&](ISQERN3* o) { return o->saveTwipPoint(p.x, p.y); });
  }
  Status tryTwipSize(TwipSize s) {
    if (s.cx < 0 || s.cy < 0) return refuse("saveTwipSize: twips run from 0 to 2147483647");
    return put("saveTwipSize", [&](ISQERN3* o) { return o->saveTwipSize(s.cx, s.cy); });
  }
  Status tryTwipRect(TwipRect r) {
    if (r.left < 0 || r.top < 0 || r.right < 0 || r.bottom < 0)
      return refuse("saveTwipRect: twips run from 0 to 2147483647");
    return put("saveTwipRect", [&](ISQERN3* o) { return o->saveTwipRect(r.top, r.bottom, r.left, r.right); });
  }
  // The bytes as they are; a reader must know their count.
  Status tryBlock(std::span<const std::byte> bytes) {
    if (bytes.size() > std::numeric_limits<ULONG>::max()) return refuse("saveBlock: a block holds at most 4294967295 bytes");
    static const BYTE kNothing = 0;
    BYTE* data = bytes.empty() ? const_cast<BYTE*>(&kNothing) : reinterpret_cast<BYTE*>(const_cast<std::byte*>(bytes.data()));
    return put("saveBlock", [&](ISQERN3* o) { return o->saveBlock(data, static_cast<ULONG>(bytes.size())); });
  }
  Status tryBlock(std::span<const uint8_t> bytes) { return tryBlock(std::as_bytes(bytes)); }
  // Text, stored as UTF-8 with a terminating zero. U+0000 (which would end the stored text) and
  // malformed UTF-8 are refused.
  Status tryString(std::string_view utf8) {
    if (Status s = usable("saveBSTR"); !s) return s;
    if (utf8.find('\0') != std::string_view::npos) return refuse("saveBSTR: text holds U+0000, which ends a stored string");
    Result<Bstr> text = Bstr::tryFromUtf8(utf8);
    if (!text) return w_->fail(text.error().status, "saveBSTR: " + text.error().what);
    return w_->call(w_->object->saveBSTR(text->get()), "saveBSTR");
  }
  Status tryString(std::u16string_view utf16) {
    if (Status s = usable("saveBSTR"); !s) return s;
    if (utf16.find(u'\0') != std::u16string_view::npos) return refuse("saveBSTR: text holds U+0000, which ends a stored string");
    Result<Bstr> text = Bstr::tryCopy(utf16);
    if (!text) return w_->fail(text.error().status, "saveBSTR");
    return w_->call(w_->object->saveBSTR(text->get()), "saveBSTR");
  }
  Status tryString(const char* utf8) { return tryString(std::string_view(utf8)); }
  Status tryString(const char16_t* utf16) { return tryString(std::u16string_view(utf16)); }
  // A day of 0100-01-01..9999-12-31 (the days the platform's DATE covers), except 1582-10-05 to
  // 1582-10-14, which the format's calendar does not have.
  Status tryDate(calendar::Days day) {
    if (!calendar::representable(day))
      return refuse("saveDate: dates run from 0100-01-01 to 9999-12-31, without 1582-10-05 to 1582-10-14");
    return put("saveDate", [&](ISQERN3* o) { return o->saveDate(calendar::toDate(day)); });
  }
  Status tryDate(std::chrono::year_month_day day) {
    if (!day.ok()) return refuse("saveDate: not a valid day");
    return tryDate(calendar::Days{day});
  }
  // A time of day, 00:00:00..23:59:59; parts of a second are refused, as the format stores none.
  Status tryTime(std::chrono::seconds sinceMidnight) {
    if (sinceMidnight.count() < 0 || sinceMidnight.count() >= calendar::kSecondsPerDay)
      return refuse("saveTime: a time of day runs from 00:00:00 to 23:59:59");
    return put("saveTime", [&](ISQERN3* o) { return o->saveTime(calendar::toTime(sinceMidnight)); });
  }
  Status tryTime(const std::chrono::hh_mm_ss<std::chrono::seconds>& t) {
    if (t.is_negative()) return refuse("saveTime: a time of day runs from 00:00:00 to 23:59:59");
    return tryTime(t.to_duration());
  }
  // A moment to the second, on a day tryDate accepts.
  Status tryDateTime(calendar::Seconds at) {
    if (!calendar::representable(std::chrono::floor<std::chrono::days>(at)))
      return refuse("saveDateTime: dates run from 0100-01-01 to 9999-12-31, without 1582-10-05 to 1582-10-14");
    return put("saveDateTime", [&](ISQERN3* o) { return o->saveDateTime(calendar::toDateTime(at)); });
  }

  // Spoils the write with a failure found by the host's own checks, so that no bytes come out of it;
  // returns that failure.
  Status tryFail(HRESULT status, std::string what) {
    if (!w_) return Error{status, std::move(what), {}, type_};
    return w_->fail(status, std::move(what));
  }

  // The throwing forms, chainable.
  OpenRecord& byte(uint8_t v) { return done(tryByte(v)); }
  OpenRecord& char_(uint8_t v) { return done(tryChar(v)); }
  OpenRecord& schar(int8_t v) { return done(trySChar(v)); }
  OpenRecord& short_(int16_t v) { return done(tryShort(v)); }
  OpenRecord& ushort(uint16_t v) { return done(tryUShort(v)); }
  OpenRecord& long_(int32_t v) { return done(tryLong(v)); }
  OpenRecord& ulong(uint32_t v) { return done(tryULong(v)); }
  OpenRecord& double_(double v) { return done(tryDouble(v)); }
  OpenRecord& compact8_16(uint16_t v) { return done(tryCompact8_16(v)); }
  OpenRecord& compact16_32(uint32_t v) { return done(tryCompact16_32(v)); }
  OpenRecord& enum_(int32_t v) { return done(tryEnum(v)); }
  OpenRecord& twip(int32_t v) { return done(tryTwip(v)); }
  OpenRecord& twipPoint(TwipPoint v) { return done(tryTwipPoint(v)); }
  OpenRecord& twipSize(TwipSize v) { return done(tryTwipSize(v)); }
  OpenRecord& twipRect(TwipRect v) { return done(tryTwipRect(v)); }
  OpenRecord& block(std::span<const std::byte> v) { return done(tryBlock(v)); }
  OpenRecord& block(std::span<const uint8_t> v) { return done(tryBlock(v)); }
  OpenRecord& string(std::string_view v) { return done(tryString(v)); }
  OpenRecord& string(std::u16string_view v) { return done(tryString(v)); }
  OpenRecord& string(const char* v) { return done(tryString(v)); }
  OpenRecord& string(const char16_t* v) { return done(tryString(v)); }
  OpenRecord& date(calendar::Days v) { return done(tryDate(v)); }
  OpenRecord& date(std::chrono::year_month_day v) { return done(tryDate(v)); }
  OpenRecord& time(std::chrono::seconds v) { return done(tryTime(v)); }
  OpenRecord& time(const std::chrono::hh_mm_ss<std::chrono::seconds>& v) { return done(tryTime(v)); }
  OpenRecord& dateTime(calendar::Seconds v) { return done(tryDateTime(v)); }

 private:
  friend class Writer;
  OpenRecord(detail::WriteState* w, uint16_t type, uint16_t schema, uint32_t depth) noexcept
      : w_(w), type_(type), schema_(schema), depth_(depth), exceptions_(std::uncaught_exceptions()) {}

  Status usable(const char* what) {
    if (!w_) return Error{kNotCurrent, std::string(what) + ": the record is closed", {}, type_};
    if (w_->failure) return *w_->failure;
    if (w_->openTypes.size() != depth_ + 1) {
      return w_->fail(kNotCurrent, std::string(what) + ": a record nested in record " + std::to_string(type_) +
                                       " is still open");
    }
    return {};
  }
  Status refuse(const char* why) {
    if (Status s = usable(why); !s) return s;
    return w_->fail(kInvalidValue, why);
  }
  template <class Call>
  Status put(const char* what, Call call) {
    if (Status s = usable(what); !s) return s;
    return w_->call(call(w_->object.get()), what);
  }
  OpenRecord& done(Status status) {
    status.value();
    return *this;
  }

  detail::WriteState* w_;
  uint16_t type_;
  uint16_t schema_;
  uint32_t depth_;
  int exceptions_;
};

// Writes a record stream through one QERN object and hands the bytes over. Move-only.
class Writer {
 public:
  // A new object, ready to write (initWrite).
  static Result<Writer> tryCreate() {
    Result<Object> object = Object::tryCreate();
    if (!object) return std::move(object).error();
    return tryOver(std::move(*object));
  }
  static Writer create() { return tryCreate().value(); }
  // Writes with an object the host already has; initWrite drops whatever it held.
  static Result<Writer> tryOver(Object object) {
    if (!object) return Error{E_POINTER, "initWrite: no object", {}, {}};
    Writer w;
    w.state_ = std::make_unique<detail::WriteState>();
    w.state_->object = std::move(object);
    if (Status s = w.tryRestart(); !s) return std::move(s).error();
    return w;
  }
  static Writer over(Object object) { return tryOver(std::move(object)).value(); }

  // An outermost record. Records nest through OpenRecord::record.
  Result<OpenRecord> tryRecord(uint16_t type, uint16_t schema = kDefaultSchema) {
    if (state_->failure) return *state_->failure;
    if (!state_->openTypes.empty()) {
      return state_->fail(kNotCurrent, "startRecord: record " + std::to_string(state_->openTypes.back()) +
                                           " is still open; nest through its OpenRecord");
    }
    ULONG size = 0;
    if (const HRESULT status = state_->object->Size(&size); FAILED(status)) return state_->fail(status, "Size");
    state_->outermostOffset = size;
    return openIn(state_.get(), type, schema);
  }
  OpenRecord record(uint16_t type, uint16_t schema = kDefaultSchema) { return tryRecord(type, schema).value(); }

  // The first failure of this write, if any.
  Status status() const {
    if (state_->failure) return *state_->failure;
    return {};
  }
  // The bytes of the records closed so far (getWriteBuf), as a buffer of the task allocator or a
  // vector; refused after a failure and while a record is open.
  Result<Buffer> tryBytes() const {
    if (state_->failure) return *state_->failure;
    if (!state_->openTypes.empty()) {
      return state_->error(kNotCurrent, "getWriteBuf: record " + std::to_string(state_->openTypes.front()) + " is still open");
    }
    Buffer buffer;
    const HRESULT status = state_->object->getWriteBuf(buffer.putData(), buffer.putSize());
    if (FAILED(status)) return state_->error(status, "getWriteBuf");
    return buffer;
  }
  Buffer bytes() const { return tryBytes().value(); }
  Result<std::vector<std::byte>> tryVector() const {
    Result<Buffer> buffer = tryBytes();
    if (!buffer) return std::move(buffer).error();
    return buffer->toVector();
  }
  std::vector<std::byte> vector() const { return tryVector().value(); }

  // initWrite: a new, empty write; clears the failure. Refused while records are open.
  Status tryRestart() {
    if (!state_->openTypes.empty()) return state_->error(kNotCurrent, "initWrite: records are still open");
    state_->failure.reset();
    if (const HRESULT status = state_->object->initWrite(); FAILED(status)) return state_->fail(status, "initWrite");
    return {};
  }
  void restart() { tryRestart().value(); }

  ISQERN3* object() const noexcept { return state_->object.get(); }

 private:
  friend class OpenRecord;
  Writer() = default;

  static Result<OpenRecord> openIn(detail::WriteState* w, uint16_t type, uint16_t schema) {
    if (const HRESULT status = w->object->startRecord(type, schema); FAILED(status)) {
      Error e = w->error(status, "startRecord");
      e.recordType = type;
      if (!w->failure) w->failure = e;
      return e;
    }
    const auto depth = static_cast<uint32_t>(w->openTypes.size());
    w->openTypes.push_back(type);
    return OpenRecord(w, type, schema, depth);
  }

  std::unique_ptr<detail::WriteState> state_;
};

inline Result<OpenRecord> OpenRecord::tryRecord(uint16_t type, uint16_t schema) {
  if (Status s = usable("startRecord"); !s) return std::move(s).error();
  return Writer::openIn(w_, type, schema);
}

// ---------------------------------------------------------------------------------------------
// Reading.

namespace detail {

// A read-only IStream over a host's bytes, for reading a span without copying it. The bytes must
// outlive every reader of the stream.
class SpanStream final : public IStream {
 public:
  explicit SpanStream(std::span<const std::byte> bytes) noexcept : bytes_(bytes) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
      *object = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (!pv) return STG_E_INVALIDPOINTER;
    const uint64_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    const ULONG count = static_cast<ULONG>(std::min<uint64_t>(cb, available));
    if (count) std::memcpy(pv, bytes_.data() + position_, count);
    position_ += count;
    if (pcbRead) *pcbRead = count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    return STG_E_ACCESSDENIED;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    int64_t base = 0;
    if (origin == STREAM_SEEK_CUR) base = static_cast<int64_t>(position_);
    else if (origin == STREAM_SEEK_END) base = static_cast<int64_t>(bytes_.size());
    else if (origin != STREAM_SEEK_SET) return STG_E_INVALIDFUNCTION;
    const int64_t target = base + move.QuadPart;
    if (target < 0) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<uint64_t>(target);
    if (newPosition) newPosition->QuadPart = position_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = bytes_.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream** clone) override {
    if (clone) *clone = nullptr;
    return E_NOTIMPL;
  }

 private:
  ~SpanStream() = default;
  std::span<const std::byte> bytes_;
  uint64_t position_ = 0;
  std::atomic<ULONG> refs_{1};
};

// A record as the reader found it: what leaving it, its errors and a Record handle on it need.
struct Frame {
  uint64_t serial;
  uint64_t offset;  // of its header in the stream
  QERNHeaderDataTag header;
  uint64_t bodyEnd() const noexcept { return offset + header.headerLength + uint64_t{header.byteValueLength}; }
};

// Whether a read needs a closer look: a status other than S_OK, or the end of the data.
inline bool unusual(HRESULT status, VARIANT_BOOL atEnd) noexcept {
  return (static_cast<uint32_t>(status) | static_cast<uint16_t>(atEnd)) != 0;
}

// What a Reader shares with its records.
//
// The layer tracks the stream position without asking the component after each value: a fixed-size
// value moves it by its size, a compact value by the size its value shows. A compact value below
// its long form's range may still have been stored long, so the tracked position (`reach`) is an
// upper bound and `slack` how far below it the position may be; every bound check uses the upper
// bound, and the component's unread count settles the position exactly when that matters. That
// count and the position move together on every read, so their sum `anchor` (modulo 2^32) changes
// only when loadHeader or a seek sets the count.
//
// The record being read (`innermost`) keeps its body's end and the room left before it, so that
// the check before a value is one compare.
struct ReadState {
  Object object;
  // The data's size when the reader was bound. The layer never moves the stream past it: some
  // platforms' memory streams deliver bytes from beyond the end of their block to a read there.
  uint64_t size = std::numeric_limits<uint64_t>::max();
  uint64_t innermost = 0;  // the serial of the record being read, 0 for none
  int64_t room = 0;        // innerEnd minus reach; below 0 when a read ran past the body
  uint64_t innerEnd = 0;   // where the innermost record's body ends
  uint64_t slack = 0;
  uint64_t anchor = 0;
  uint64_t nextRecord = 0;  // where the next outermost record begins
  uint64_t outer = 0;       // the serial of the current outermost record, 0 for none
  uint64_t serials = 0;
  uint64_t stringForm = 0;  // the record whose header the component decoded last: its strings' form rules
  std::vector<Frame> nested;  // the records entered inside the outermost one, innermost last
  std::optional<Error> stopped;  // a failure that leaves the outermost walk unable to go on
  bool ended = false;
  // The end flag the hot reads hand to the component, VARIANT_FALSE between reads so that they
  // need not clear it; a read that finds it set takes it back (takeAtEnd).
  VARIANT_BOOL atEnd = VARIANT_FALSE;
  // The next tryNext cannot simply call loadHeader: the walk stopped or ended, the record before
  // ends past the data, or a seek zeroed the component's unread count.
  bool halted = false;

  Error error(HRESULT status, std::string what, const Frame* frame) const {
    Error e{status, std::move(what), {}, {}};
    if (frame) e.recordOffset = frame->offset, e.recordType = frame->header.recordType;
    return e;
  }

  VARIANT_BOOL takeAtEnd() noexcept { return std::exchange(atEnd, VARIANT_FALSE); }
  uint64_t reach() const noexcept { return innerEnd - static_cast<uint64_t>(room); }
  void setReach(uint64_t at) noexcept { room = static_cast<int64_t>(innerEnd - at); }
  // Makes the record `serial`, whose body ends at `end`, the one being read.
  void setInnermost(uint64_t serial, uint64_t end) noexcept {
    const uint64_t at = reach();
    innermost = serial;
    innerEnd = end;
    setReach(at);
  }

  // Learns the exact position from the component's unread count.
  HRESULT resync() {
    ULONG unread = 0;
    const HRESULT status = object->UnreadBytesForCurRec(&unread);
    if (FAILED(status)) [[unlikely]] return status;
    // From the room at the least position the stream may be at, less how far past it it is.
    const int64_t most = room + static_cast<int64_t>(slack);
    room = most - static_cast<uint32_t>(static_cast<uint32_t>(anchor - innerEnd + static_cast<uint64_t>(most)) - unread);
    slack = 0;
    return S_OK;
  }
  // The exact position, asking the component only when compact values left it uncertain.
  HRESULT settle() { return slack ? resync() : S_OK; }
  uint64_t position() {
    (void)settle();
    return reach();
  }

  // Moves the stream to `target` with the component's relative seek, which zeroes its unread
  // count; `always` seeks also when the stream is there already, for that zero.
  HRESULT moveTo(uint64_t target, bool always = false) {
    if (target > size) return kTruncated;
    if (const HRESULT status = settle(); FAILED(status)) return status;
    while (reach() != target || always) {
      always = false;
      const int64_t distance = static_cast<int64_t>(target - reach());
      const int64_t step =
          std::clamp<int64_t>(distance, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max());
      const HRESULT status = object->seek(static_cast<LONG>(step));
      if (FAILED(status)) return status;
      setReach(reach() + static_cast<uint64_t>(step));
      anchor = reach();
      halted = true;
    }
    return S_OK;
  }
};

}  // namespace detail

class Reader;
class ChildRange;

// A record found in the stream: its header and a cursor bounded by its body. A cheap handle into
// its Reader; reading from it once the reader has moved on to another record fails (kNotCurrent).
// Reading from a record while one nested in it is being read first moves past the nested record.
//
// Reads that need more bytes than the body has left fail with kPastBody and read nothing; a
// variable-length value (compact forms, text) found to run past the body fails the same way after
// the fact, and the reader moves back to the body's end, so the records after it still read. The
// data ending inside the body is kTruncated.
class Record {
 public:
  uint16_t type() const noexcept { return header_.recordType; }
  uint16_t schema() const noexcept { return header_.schema; }
  uint32_t headerLength() const noexcept { return header_.headerLength; }
  uint32_t bodyLength() const noexcept { return header_.byteValueLength; }
  uint64_t offset() const noexcept { return offset_; }  // of the header, in the stream
  uint64_t bodyOffset() const noexcept { return offset_ + header_.headerLength; }
  uint64_t end() const noexcept { return offset_ + header_.headerLength + uint64_t{header_.byteValueLength}; }
  // Body bytes not yet read (0 for a record that is not current).
  uint64_t remaining() const noexcept {
    if (!isCurrent()) return 0;
    const uint64_t at = s_->position();
    return at <= end() ? end() - at : 0;
  }
  bool atEnd() const noexcept { return remaining() == 0; }
  // Where this record's cursor stands, or will stand once the nested record being read is passed.
  bool isCurrent() const noexcept {
    const detail::ReadState& s = *s_;
    return depth_ == 0 ? s.outer == serial_ : depth_ <= s.nested.size() && s.nested[depth_ - 1].serial == serial_;
  }

  Result<uint8_t> tryByte() { return fixed<BYTE>("loadByte", 1, [&](ISQERN3* o, BYTE* v, VARIANT_BOOL* e) { return o->loadByte(v, e); }); }
  Result<uint8_t> tryChar() { return fixed<BYTE>("loadChar", 1, [&](ISQERN3* o, BYTE* v, VARIANT_BOOL* e) { return o->loadChar(v, e); }); }
  Result<int8_t> trySChar() {
    return fixed<CHAR, int8_t>("loadSChar", 1, [&](ISQERN3* o, CHAR* v, VARIANT_BOOL* e) { return o->loadSChar(v, e); });
  }
  Result<int16_t> tryShort() { return fixed<SHORT>("loadShort", 2, [&](ISQERN3* o, SHORT* v, VARIANT_BOOL* e) { return o->loadShort(v, e); }); }
  Result<uint16_t> tryUShort() {
    return fixed<USHORT>("loadUShort", 2, [&](ISQERN3* o, USHORT* v, VARIANT_BOOL* e) { return o->loadUShort(v, e); });
  }
  Result<int32_t> tryLong() {
    return fixed<LONG, int32_t>("loadLong", 4, [&](ISQERN3* o, LONG* v, VARIANT_BOOL* e) { return o->loadLong(v, e); });
  }
  Result<uint32_t> tryULong() {
    return fixed<ULONG, uint32_t>("loadULong", 4, [&](ISQERN3* o, ULONG* v, VARIANT_BOOL* e) { return o->loadULong(v, e); });
  }
  Result<double> tryDouble() {
    return fixed<DOUBLE>("loadDouble", 8, [&](ISQERN3* o, DOUBLE* v, VARIANT_BOOL* e) { return o->loadDouble(v, e); });
  }
  Result<uint16_t> tryCompact8_16() {
    return compact<USHORT>("load8_16", 1, 2, [&](ISQERN3* o, USHORT* v, VARIANT_BOOL* e) { return o->load8_16(v, e); },
                           [](USHORT v) { return short8_16(v); });
  }
  Result<uint32_t> tryCompact16_32() {
    return compact<ULONG, uint32_t>("load16_32", 2, 4, [&](ISQERN3* o, ULONG* v, VARIANT_BOOL* e) { return o->load16_32(v, e); },
                                    [](ULONG v) { return short16_32(v); });
  }
  Result<int32_t> tryEnum() {
    return compact<INT, int32_t>("loadEnum", 1, 2, [&](ISQERN3* o, INT* v, VARIANT_BOOL* e) { return o->loadEnum(v, e); },
                                 [](INT v) { return short8_16(v); });
  }
  Result<int32_t> tryTwip() {
    return compact<LONG, int32_t>("loadTwip", 2, 4, [&](ISQERN3* o, LONG* v, VARIANT_BOOL* e) { return o->loadTwip(v, e); },
                                  [](LONG v) { return short16_32(v); });
  }
  Result<TwipPoint> tryTwipPoint() {
    return compact<TwipPoint>("loadTwipPoint", 4, 8, [&](ISQERN3* o, TwipPoint* v, VARIANT_BOOL* e) {
      LONG x = 0, y = 0;
      const HRESULT status = o->loadTwipPoint(&x, &y, e);
      *v = {x, y};
      return status;
    }, [](const TwipPoint& v) { return short16_32(v.x) + short16_32(v.y); });
  }
  Result<TwipSize> tryTwipSize() {
    return compact<TwipSize>("loadTwipSize", 4, 8, [&](ISQERN3* o, TwipSize* v, VARIANT_BOOL* e) {
      LONG cx = 0, cy = 0;
      const HRESULT status = o->loadTwipSize(&cx, &cy, e);
      *v = {cx, cy};
      return status;
    }, [](const TwipSize& v) { return short16_32(v.cx) + short16_32(v.cy); });
  }
  Result<TwipRect> tryTwipRect() {
    return compact<TwipRect>("loadTwipRect", 8, 16, [&](ISQERN3* o, TwipRect* v, VARIANT_BOOL* e) {
      LONG top = 0, bottom = 0, left = 0, right = 0;
      const HRESULT status = o->loadTwipRect(&top, &bottom, &left, &right, e);
      *v = {left, top, right, bottom};
      return status;
    }, [](const TwipRect& v) { return short16_32(v.left) + short16_32(v.top) + short16_32(v.right) + short16_32(v.bottom); });
  }
  // `out.size()` raw bytes into `out`.
  Status tryBlockInto(std::span<std::byte> out);
  Result<std::vector<std::byte>> tryBlock(size_t count) {
    std::vector<std::byte> bytes(count);
    if (Status s = tryBlockInto(bytes); !s) return std::move(s).error();
    return bytes;
  }
  // The rest of the body as raw bytes.
  Result<std::vector<std::byte>> tryRest() {
    if (Status s = cold().enter("loadBlock", 0); !s) return std::move(s).error();
    return tryBlock(static_cast<size_t>(remaining()));  // a body holds at most 2^32 - 1 bytes
  }
  // Text as the component delivers it (a null BSTR for empty text), without a copy.
  Result<Bstr> tryBstr();
  Result<std::u16string> tryU16String() {
    Result<Bstr> text = tryBstr();
    if (!text) return std::move(text).error();
    return text->u16();
  }
  // Text as UTF-8; stored text that is not valid UTF-16 gives U+FFFD where it is broken.
  Result<std::string> tryString() {
    Result<Bstr> text = tryBstr();
    if (!text) return std::move(text).error();
    return text->utf8();
  }
  // Dates, times of day and moments. A stored day or time that the platform's DATE cannot hold
  // (which the component delivers as 1899-12-30 00:00) is kInvalidValue, not that day.
  Result<calendar::Days> tryDate();
  Result<std::chrono::seconds> tryTime();
  Result<calendar::Seconds> tryDateTime();

  uint8_t byte() { return tryByte().value(); }
  uint8_t char_() { return tryChar().value(); }
  int8_t schar() { return trySChar().value(); }
  int16_t short_() { return tryShort().value(); }
  uint16_t ushort() { return tryUShort().value(); }
  int32_t long_() { return tryLong().value(); }
  uint32_t ulong() { return tryULong().value(); }
  double double_() { return tryDouble().value(); }
  uint16_t compact8_16() { return tryCompact8_16().value(); }
  uint32_t compact16_32() { return tryCompact16_32().value(); }
  int32_t enum_() { return tryEnum().value(); }
  int32_t twip() { return tryTwip().value(); }
  TwipPoint twipPoint() { return tryTwipPoint().value(); }
  TwipSize twipSize() { return tryTwipSize().value(); }
  TwipRect twipRect() { return tryTwipRect().value(); }
  void blockInto(std::span<std::byte> out) { tryBlockInto(out).value(); }
  std::vector<std::byte> block(size_t count) { return tryBlock(count).value(); }
  std::vector<std::byte> rest() { return tryRest().value(); }
  QERN_LAYER_HOT Bstr bstr() { return tryBstr().value(); }
  std::u16string u16string() { return tryU16String().value(); }
  std::string string() { return tryString().value(); }
  QERN_LAYER_HOT calendar::Days date() { return tryDate().value(); }
  QERN_LAYER_HOT std::chrono::seconds time() { return tryTime().value(); }
  QERN_LAYER_HOT calendar::Seconds dateTime() { return tryDateTime().value(); }

  // The next record nested in this body at the cursor (readHeader), or nothing at the body's end.
  // The record before it is passed first, whatever was read of it. A nested header that does not
  // fit in this body is kPastBody, and the cursor stays before it.
  Result<std::optional<Record>> tryNextChild();
  // The nested records from the cursor to the end of the body, as a range; throws on failure.
  ChildRange children();

 private:
  friend class Reader;
  friend class ChildRange;
  Record(detail::ReadState* s, uint32_t depth, const detail::Frame& f) noexcept
      : s_(s), serial_(f.serial), offset_(f.offset), header_(f.header), depth_(depth) {}

  // The bytes a compact value certainly took: its short form's, unless the value needs the long
  // form (a short-form-sized value may still have been stored in the long form).
  static uint64_t short8_16(int64_t v) noexcept { return v > 0x7F ? 2 : 1; }
  static uint64_t short16_32(int64_t v) noexcept { return v > 0x7FFF ? 4 : 2; }

  ISQERN3* o() const noexcept { return s_->object.get(); }
  // What a rare path returned, as the hot read's own Result.
  template <class T>
  QERN_LAYER_HOT static Result<T> taken(Result<T>&& rare) noexcept(std::is_nothrow_move_constructible_v<T>) {
    return Result<T>(detail::TakeOver{}, std::move(rare));
  }
  // A copy for the rare paths to work on: the hot paths' record then never has its address taken,
  // so that its fields can stay in registers across the component's calls.
  Record cold() const noexcept { return *this; }
  detail::Frame frame() const noexcept { return {serial_, offset_, header_}; }
  QERN_LAYER_COLD Error error(HRESULT status, std::string what) const {
    const detail::Frame f = frame();
    return s_->error(status, std::move(what), &f);
  }

  // Whether this record is the innermost one and `width` more bytes certainly fit in its body: the
  // common case, checked inline before every read.
  bool ready(uint64_t width) const noexcept {
    const detail::ReadState& s = *s_;
    return s.innermost == serial_ && s.room >= static_cast<int64_t>(width);
  }
  // Makes this record the innermost one, settles the position and checks that `width` bytes are
  // left in its body.
  QERN_LAYER_COLD Status enter(const char* what, uint64_t width) {
    if (s_->innermost != serial_) {
      if (Status s = leaveNested(what); !s) return s;
    }
    if (const HRESULT status = s_->settle(); FAILED(status)) return afterFailure(status, "UnreadBytesForCurRec");
    const uint64_t left = s_->room > 0 ? static_cast<uint64_t>(s_->room) : 0;
    if (width > left) {
      return error(kPastBody, std::string(what) + " needs " + std::to_string(width) + " bytes; " + std::to_string(left) +
                                  " are left in the body");
    }
    return {};
  }
  Status leaveNested(const char* what) {
    if (!isCurrent()) return error(kNotCurrent, std::string(what) + ": the reader has moved past this record");
    const uint64_t target = depth_ < s_->nested.size() ? s_->nested[depth_].bodyEnd() : s_->position();
    s_->nested.resize(depth_);
    s_->setInnermost(serial_, end());
    if (const HRESULT status = s_->moveTo(target); FAILED(status)) return error(status, "seek past a nested record");
    return {};
  }
  // A failed or short read: the unread count tells what the call took.
  QERN_LAYER_COLD Error afterFailure(HRESULT status, const char* what) {
    if (FAILED(s_->resync())) s_->stopped = error(status, what);
    return error(status, what);
  }

  // A value of `width` bytes read into a T by `call`, delivered as an Out.
  template <class T, class Out = T, class Call>
  QERN_LAYER_HOT Result<Out> fixed(const char* what, uint32_t width, Call call) {
    if (!ready(width)) [[unlikely]] return taken(cold().fixedSlow<T, Out>(what, width, call));
    detail::ReadState& s = *s_;
    T value{};
    const HRESULT status = call(o(), &value, &s.atEnd);
    if (detail::unusual(status, s.atEnd)) [[unlikely]] return taken(cold().settledHot<Out>(static_cast<Out>(value), status, what));
    s.room -= width;
    return static_cast<Out>(value);
  }
  template <class T, class Out, class Call>
  QERN_LAYER_COLD Result<Out> fixedSlow(const char* what, uint32_t width, Call call) {
    if (Status s = enter(what, width); !s) return std::move(s).error();
    T value{};
    VARIANT_BOOL atEnd = VARIANT_FALSE;
    const HRESULT status = call(o(), &value, &atEnd);
    if (status != S_OK || atEnd) return settled<Out>(static_cast<Out>(value), status, atEnd, what);
    s_->room -= width;
    return static_cast<Out>(value);
  }
  // A compact value of `minWidth` to `maxWidth` bytes; `least(value)` is what it certainly took.
  template <class T, class Out = T, class Call, class Least>
  QERN_LAYER_HOT Result<Out> compact(const char* what, uint32_t minWidth, uint32_t maxWidth, Call call, Least least) {
    if (!ready(maxWidth)) [[unlikely]] return taken(cold().compactSlow<T, Out>(what, minWidth, call));
    detail::ReadState& s = *s_;
    T value{};
    const HRESULT status = call(o(), &value, &s.atEnd);
    if (detail::unusual(status, s.atEnd)) [[unlikely]] return taken(cold().settledHot<Out>(static_cast<Out>(value), status, what));
    s.room -= maxWidth;
    s.slack += maxWidth - least(value);
    return static_cast<Out>(value);
  }
  // Near the body's end: the value is read if its shortest form fits, and the unread count says
  // whether it ran past the body.
  template <class T, class Out, class Call>
  QERN_LAYER_COLD Result<Out> compactSlow(const char* what, uint32_t minWidth, Call call) {
    if (Status s = enter(what, minWidth); !s) return std::move(s).error();
    T value{};
    VARIANT_BOOL atEnd = VARIANT_FALSE;
    const HRESULT status = call(o(), &value, &atEnd);
    return settled<Out>(static_cast<Out>(value), status, atEnd, what);
  }
  // After a read whose size the layer does not know: the unread count says what it took.
  template <class T>
  QERN_LAYER_COLD Result<T> settled(T&& value, HRESULT status, VARIANT_BOOL atEnd, const char* what) {
    if (SUCCEEDED(status) && !atEnd && SUCCEEDED(s_->resync()) && s_->reach() <= end()) return std::move(value);
    return failedRead(status, atEnd, what);
  }
  // settled for a hot read, whose end flag is the shared one.
  template <class T>
  QERN_LAYER_COLD Result<T> settledHot(T&& value, HRESULT status, const char* what) {
    return settled<T>(std::move(value), status, s_->takeAtEnd(), what);
  }
  // The error of a read that failed, came up short or ran past the body.
  QERN_LAYER_COLD Error failedRead(HRESULT status, VARIANT_BOOL atEnd, const char* what) {
    if (FAILED(status)) return afterFailure(status, what);
    if (const HRESULT synced = s_->resync(); FAILED(synced)) return afterFailure(synced, "UnreadBytesForCurRec");
    if (s_->reach() > end()) {
      Error e = error(kPastBody, std::string(what) + " ran " + std::to_string(s_->reach() - end()) +
                                     " bytes past the end of the body");
      if (FAILED(s_->moveTo(end()))) s_->stopped = e;
      return e;
    }
    if (atEnd) return error(kTruncated, std::string(what) + ": the data ends inside the body");
    return error(E_UNEXPECTED, std::string(what) + ": the unread count went wrong");
  }
  Result<Bstr> bstrSlow();
  // Strings take the form of the header the component decoded last; after a nested header, this
  // record's own header is decoded again first.
  Status restoreStringForm();
  // A DATE that came back 0.0 (1899-12-30 00:00): the stored integers, read again, say whether
  // they are that moment or a value the platform rejected.
  Status confirmEpoch(const char* what, bool hasDay, bool hasTime);

  detail::ReadState* s_;
  uint64_t serial_;
  uint64_t offset_;
  QERNHeaderDataTag header_;
  uint32_t depth_;
};

// Input ranges over records; dereferencing gives the current Record, incrementing finds the next
// and throws Exception on failure.
//
// `Next` finds the next record (advance: false at the end) and makes a handle on it (current).
template <class Next>
class RecordIterator {
 public:
  using value_type = Record;
  using difference_type = std::ptrdiff_t;
  using iterator_concept = std::input_iterator_tag;

  RecordIterator() = default;
  explicit RecordIterator(Next next) : next_(std::move(next)) { found_ = next_.advance(); }
  Record operator*() const { return next_.current(); }
  RecordIterator& operator++() {
    found_ = next_.advance();
    return *this;
  }
  void operator++(int) { found_ = next_.advance(); }
  bool operator==(std::default_sentinel_t) const { return !found_; }

 private:
  Next next_;
  bool found_ = false;
};

// Reads a record stream through one QERN object. Move-only; its records stay valid when it moves.
class Reader {
 public:
  // A copy of `bytes` (initRead): the host may drop its bytes at once, and reading runs on the
  // component's own memory stream, its fastest path.
  static Result<Reader> tryOver(std::span<const std::byte> bytes, Object object = {}) {
    if (bytes.size() > std::numeric_limits<ULONG>::max()) return Error{kInvalidValue, "initRead: more than 4294967295 bytes", {}, {}};
    static const BYTE kNothing = 0;
    BYTE* data = bytes.empty() ? const_cast<BYTE*>(&kNothing) : reinterpret_cast<BYTE*>(const_cast<std::byte*>(bytes.data()));
    return bind(std::move(object), bytes.size(), "initRead",
                [&](ISQERN3* o) { return o->initRead(data, static_cast<ULONG>(bytes.size())); });
  }
  static Result<Reader> tryOver(std::span<const uint8_t> bytes, Object object = {}) {
    return tryOver(std::as_bytes(bytes), std::move(object));
  }
  // No copy: the component reads the host's bytes through a stream of this layer (init), one
  // stream call per value. The bytes must stay alive and unchanged while the reader reads them.
  // The platform's zero-copy path is a global memory handle (tryOverHandle): plain memory is not
  // one, and handing it to initRead2 would be unsafe.
  static Result<Reader> tryBorrow(std::span<const std::byte> bytes, Object object = {}) {
    Ref<IStream> stream = Ref<IStream>::attach(new (std::nothrow) detail::SpanStream(bytes));
    if (!stream) return Error{E_OUTOFMEMORY, "a stream over the host's bytes", {}, {}};
    return tryOverStream(stream.get(), std::move(object));
  }
  static Result<Reader> tryBorrow(std::span<const uint8_t> bytes, Object object = {}) {
    return tryBorrow(std::as_bytes(bytes), std::move(object));
  }
  // The host's global memory block, read in place (initRead2): nothing is copied. The block must
  // outlive the reader; the host frees it.
  static Result<Reader> tryOverHandle(HGLOBAL block, Object object = {}) {
    const uint64_t size = block ? GlobalSize(block) : 0;
    return bind(std::move(object), size, "initRead2",
                [&](ISQERN3* o) { return o->initRead2(static_cast<BYTE*>(block), 0); });
  }
  // The host's stream, from its start (init); the object holds a reference to it.
  static Result<Reader> tryOverStream(IStream* stream, Object object = {}) {
    STATSTG stat{};
    const bool sized = stream && SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME));
    return bind(std::move(object), sized ? stat.cbSize.QuadPart : std::numeric_limits<uint64_t>::max(), "init",
                [&](ISQERN3* o) { return o->init(stream); });
  }

  static Reader over(std::span<const std::byte> bytes, Object object = {}) { return tryOver(bytes, std::move(object)).value(); }
  static Reader over(std::span<const uint8_t> bytes, Object object = {}) { return tryOver(bytes, std::move(object)).value(); }
  static Reader borrow(std::span<const std::byte> bytes, Object object = {}) { return tryBorrow(bytes, std::move(object)).value(); }
  static Reader borrow(std::span<const uint8_t> bytes, Object object = {}) { return tryBorrow(bytes, std::move(object)).value(); }
  static Reader overHandle(HGLOBAL block, Object object = {}) { return tryOverHandle(block, std::move(object)).value(); }
  static Reader overStream(IStream* stream, Object object = {}) { return tryOverStream(stream, std::move(object)).value(); }

  // The next outermost record (loadHeader), skipping whatever was left unread of the one before;
  // nothing at the end of the data. Data that ends inside a header is kTruncated.
  Result<std::optional<Record>> tryNext();

  class Range {
   public:
    struct Next {
      Reader* reader;
      detail::Frame kept{};  // the record found, for a handle made after the reader moved past it
      bool advance() {
        if (!reader->step(kept)) {
          if (reader->s_->stopped) detail::raise(*reader->s_->stopped);
          return false;
        }
        return true;
      }
      Record current() const {
        return Record(reader->s_.get(), 0, kept);
      }
    };
    explicit Range(Reader& reader) : reader_(&reader) {}
    RecordIterator<Next> begin() const { return RecordIterator<Next>(Next{reader_}); }
    std::default_sentinel_t end() const { return {}; }

   private:
    Reader* reader_;
  };
  // The outermost records from the current one on; throws on failure.
  Range records() { return Range(*this); }

  // The stream position as the reader tracks it.
  uint64_t position() const noexcept { return s_->position(); }
  ISQERN3* object() const noexcept { return s_->object.get(); }

 private:
  Reader() = default;
  template <class Bind>
  static Result<Reader> bind(Object object, uint64_t size, const char* what, Bind call) {
    if (!object) {
      Result<Object> created = Object::tryCreate();
      if (!created) return std::move(created).error();
      object = std::move(*created);
    }
    Reader r;
    r.s_ = std::make_unique<detail::ReadState>();
    r.s_->object = std::move(object);
    r.s_->size = size;
    if (const HRESULT status = call(r.s_->object.get()); FAILED(status)) return Error{status, what, {}, {}};
    return r;
  }

  // Moves to the next outermost record (loadHeader), which becomes `outer` and `into`: false at the
  // end of the data and on failure, which `stopped` then holds.
  bool step(detail::Frame& into) {
    detail::ReadState& s = *s_;
    if (s.halted) [[unlikely]] {
      if (!beforeHeader()) return false;
    }
    QERNHeaderDataTag header{};
    const HRESULT status = s.object->loadHeader(&header, &s.atEnd);
    if (detail::unusual(status, s.atEnd)) [[unlikely]] {
      if (!afterHeader(status, s.takeAtEnd(), header)) return false;
    }
    found(header, into);
    return true;
  }
  // What step does when it cannot simply call loadHeader: seek to the next record, or find the
  // walk stopped or ended (false).
  bool beforeHeader();
  // A loadHeader that failed or found the end of the data (false), or returned another success
  // status (true: `header` is the next record's). It takes no frame, so that the caller's frame
  // never has its address taken.
  bool afterHeader(HRESULT status, VARIANT_BOOL atEnd, const QERNHeaderDataTag& header);
  // Makes the record whose header loadHeader just gave the one being read, and `into` its frame.
  void found(const QERNHeaderDataTag& header, detail::Frame& into) {
    detail::ReadState& s = *s_;
    const uint64_t offset = s.nextRecord;
    const uint64_t end = offset + header.headerLength + uint64_t{header.byteValueLength};
    s.nextRecord = s.anchor = s.innerEnd = end;
    s.room = header.byteValueLength;
    s.slack = 0;
    s.halted = end > s.size;
    const uint64_t serial = ++s.serials;
    s.stringForm = s.innermost = serial;
    s.outer = serial;
    s.nested.clear();
    into = {serial, offset, header};
  }

  std::unique_ptr<detail::ReadState> s_;
};

class ChildRange {
 public:
  struct Next {
    Record parent;
    detail::Frame kept{};  // the child found, for a handle made after the reader moved past it
    bool advance() {
      Result<std::optional<Record>> child = parent.tryNextChild();
      if (!child) [[unlikely]] detail::raise(child.error());
      if (!*child) return false;
      kept = (*child)->frame();
      return true;
    }
    Record current() const {
      const std::vector<detail::Frame>& nested = parent.s_->nested;
      const size_t at = parent.depth_;
      const bool current = at < nested.size() && nested[at].serial == kept.serial;
      return Record(parent.s_, parent.depth_ + 1, current ? nested[at] : kept);
    }
  };
  explicit ChildRange(Record parent) : parent_(parent) {}
  RecordIterator<Next> begin() const { return RecordIterator<Next>(Next{parent_}); }
  std::default_sentinel_t end() const { return {}; }

 private:
  Record parent_;
};

inline ChildRange Record::children() { return ChildRange(*this); }

inline Result<std::optional<Record>> Reader::tryNext() {
  detail::Frame frame;
  if (!step(frame)) [[unlikely]] {
    return s_->stopped ? Result<std::optional<Record>>(*s_->stopped) : std::optional<Record>();
  }
  return Result<std::optional<Record>>(std::in_place, Record(s_.get(), 0, frame));
}

QERN_LAYER_COLD inline bool Reader::beforeHeader() {
  detail::ReadState& s = *s_;
  if (s.stopped || s.ended) return false;
  s.nested.clear();
  s.outer = 0;
  s.setInnermost(0, s.reach());
  const uint64_t offset = s.nextRecord;
  if (offset > s.size) {
    s.halted = true;
    s.stopped = Error{kTruncated, "loadHeader: the data ends " + std::to_string(offset - s.size) +
                                      " bytes before the end of the record before offset " + std::to_string(offset),
                      offset, {}};
    return false;
  }
  // A seek of the layer's zeroed the component's unread count: go to the next record first.
  if (const HRESULT status = s.anchor != offset ? s.moveTo(offset, true) : S_OK; FAILED(status)) {
    s.halted = true;
    s.stopped = Error{status, "seek to the next record", offset, {}};
    return false;
  }
  return true;
}

QERN_LAYER_OUT_OF_LINE inline bool Reader::afterHeader(HRESULT status, VARIANT_BOOL atEnd,
                                                       const QERNHeaderDataTag& header) {
  detail::ReadState& s = *s_;
  const uint64_t offset = s.nextRecord;
  s.halted = true;
  s.nested.clear();
  s.outer = 0;
  s.setInnermost(0, s.reach());
  if (FAILED(status)) {
    s.stopped = Error{status, "loadHeader", offset, {}};
    return false;
  }
  if (!atEnd) {
    s.halted = false;
    return true;
  }
  s.innerEnd = offset;
  s.room = 0;
  s.slack = 0;
  if (header.headerLength != 0 || (offset != s.size && s.size != std::numeric_limits<uint64_t>::max())) {
    s.stopped = Error{kTruncated, "loadHeader: the data ends inside a record header", offset, {}};
    if (header.headerLength != 0) s.stopped->recordType = header.recordType;
    return false;
  }
  s.ended = true;
  return false;
}

inline Result<std::optional<Record>> Record::tryNextChild() {
  if (Status s = enter("readHeader", 0); !s) return std::move(s).error();
  const uint64_t start = s_->reach();
  if (start >= end()) return std::optional<Record>();
  if (end() - start < 2) return error(kPastBody, "readHeader: 1 byte left in the body cannot hold a record header");
  QERNHeaderDataTag header{};
  VARIANT_BOOL atEnd = VARIANT_FALSE;
  const HRESULT status = o()->readHeader(&header, &atEnd);
  if (FAILED(status)) return afterFailure(status, "readHeader");
  s_->stringForm = 0;  // the component now reads strings in the nested header's form
  if (atEnd) {
    if (const HRESULT synced = s_->resync(); FAILED(synced)) return afterFailure(synced, "UnreadBytesForCurRec");
    return error(kTruncated, "readHeader: the data ends inside a nested record header");
  }
  s_->setReach(start + header.headerLength);
  const uint64_t childEnd = start + header.headerLength + uint64_t{header.byteValueLength};
  if (childEnd > end()) {
    Error e = error(kPastBody, "readHeader: the nested record of type " + std::to_string(header.recordType) +
                                   " at offset " + std::to_string(start) + " ends at " + std::to_string(childEnd) +
                                   ", past its parent's end at " + std::to_string(end()));
    if (FAILED(s_->moveTo(start))) s_->stopped = e;
    return e;
  }
  const uint64_t serial = ++s_->serials;
  s_->stringForm = serial;
  const detail::Frame frame{serial, start, header};
  s_->nested.push_back(frame);
  s_->setInnermost(serial, childEnd);
  return std::optional<Record>(Record(s_, depth_ + 1, frame));
}

inline Status Record::tryBlockInto(std::span<std::byte> out) {
  if (out.empty()) return cold().enter("loadBlock", 0);
  if (out.size() > std::numeric_limits<ULONG>::max()) return cold().error(kPastBody, "loadBlock: a body holds at most 4294967295 bytes");
  const auto width = static_cast<ULONG>(out.size());
  Result<int> read = fixed<int>("loadBlock", width, [&](ISQERN3* o, int*, VARIANT_BOOL* e) {
    return o->loadBlock(reinterpret_cast<BYTE*>(out.data()), width, e);
  });
  if (!read) return std::move(read).error();
  return {};
}

QERN_LAYER_COLD inline Status Record::restoreStringForm() {
  if (s_->stringForm == serial_) return {};
  const uint64_t at = s_->position();
  if (const HRESULT status = s_->moveTo(offset_); FAILED(status)) return afterFailure(status, "seek to the record's header");
  QERNHeaderDataTag header{};
  VARIANT_BOOL atEnd = VARIANT_FALSE;
  if (const HRESULT status = o()->readHeader(&header, &atEnd); FAILED(status)) return afterFailure(status, "readHeader");
  if (const HRESULT synced = s_->resync(); FAILED(synced)) return afterFailure(synced, "UnreadBytesForCurRec");
  if (const HRESULT status = s_->moveTo(at); FAILED(status)) return afterFailure(status, "seek back into the body");
  s_->stringForm = serial_;
  return {};
}

QERN_LAYER_HOT inline Result<Bstr> Record::tryBstr() {
  detail::ReadState& s = *s_;
  if (!ready(1) || s.stringForm != serial_) [[unlikely]] return taken(cold().bstrSlow());
  Bstr text;
  const HRESULT status = o()->loadBSTR(text.put(), &s.atEnd);
  if (detail::unusual(status, s.atEnd) || FAILED(s.resync()) || s.room < 0) [[unlikely]] {
    return taken(cold().settledHot<Bstr>(std::move(text), status, "loadBSTR"));
  }
  return text;
}

QERN_LAYER_COLD inline Result<Bstr> Record::bstrSlow() {
  if (Status s = enter("loadBSTR", 1); !s) return std::move(s).error();
  if (Status s = restoreStringForm(); !s) return std::move(s).error();
  Bstr text;
  VARIANT_BOOL atEnd = VARIANT_FALSE;
  const HRESULT status = o()->loadBSTR(text.put(), &atEnd);
  return settled<Bstr>(std::move(text), status, atEnd, "loadBSTR");
}

QERN_LAYER_COLD inline Status Record::confirmEpoch(const char* what, bool hasDay, bool hasTime) {
  const uint32_t width = (hasDay ? 4u : 0u) + (hasTime ? 4u : 0u);
  if (const HRESULT status = s_->moveTo(s_->position() - width); FAILED(status)) return afterFailure(status, what);
  constexpr LONG kEpochDayNumber = 2415018;  // 1899-12-30
  LONG day = kEpochDayNumber, seconds = 0;
  VARIANT_BOOL atEnd = VARIANT_FALSE;
  if (hasDay) {
    if (const HRESULT status = o()->loadLong(&day, &atEnd); FAILED(status)) return afterFailure(status, what);
  }
  if (hasTime) {
    if (const HRESULT status = o()->loadLong(&seconds, &atEnd); FAILED(status)) return afterFailure(status, what);
  }
  if (const HRESULT synced = s_->resync(); FAILED(synced)) return afterFailure(synced, "UnreadBytesForCurRec");
  if (day != kEpochDayNumber || seconds != 0) {
    std::string stored = hasDay ? "day number " + std::to_string(day) : std::string();
    if (hasTime) stored += (hasDay ? " and " : "") + std::to_string(seconds) + " seconds";
    return error(kInvalidValue, std::string(what) + ": the stored " + stored + " is no value the platform's DATE holds");
  }
  return {};
}

QERN_LAYER_HOT inline Result<calendar::Days> Record::tryDate() {
  DATE day = 0;
  Result<int> read = fixed<int>("loadDate", 4, [&](ISQERN3* o, int*, VARIANT_BOOL* e) { return o->loadDate(&day, e); });
  if (!read) [[unlikely]] return std::move(read).error();
  if (day == 0.0) [[unlikely]] {
    if (Status s = cold().confirmEpoch("loadDate", true, false); !s) return std::move(s).error();
  }
  return calendar::fromDate(day);
}

QERN_LAYER_HOT inline Result<std::chrono::seconds> Record::tryTime() {
  DATE time = 0;
  Result<int> read = fixed<int>("loadTime", 4, [&](ISQERN3* o, int*, VARIANT_BOOL* e) { return o->loadTime(&time, e); });
  if (!read) [[unlikely]] return std::move(read).error();
  if (time == 0.0) [[unlikely]] {
    if (Status s = cold().confirmEpoch("loadTime", false, true); !s) return std::move(s).error();
  }
  // A platform that lets an hour of 24 or more run on into the next day gives a DATE past day 0.
  if (calendar::parts(time).first != 0) return cold().error(kInvalidValue, "loadTime: the stored time is not a time of day");
  return calendar::fromTime(time);
}

QERN_LAYER_HOT inline Result<calendar::Seconds> Record::tryDateTime() {
  DATE moment = 0;
  Result<int> read = fixed<int>("loadDateTime", 8, [&](ISQERN3* o, int*, VARIANT_BOOL* e) { return o->loadDateTime(&moment, e); });
  if (!read) [[unlikely]] return std::move(read).error();
  if (moment == 0.0) [[unlikely]] {
    if (Status s = cold().confirmEpoch("loadDateTime", true, true); !s) return std::move(s).error();
  }
  return calendar::fromDateTime(moment);
}

}  // namespace qern
