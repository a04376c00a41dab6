// ReentrantStream: a host's memory stream that calls back into the object from one planned call.
//
// Behaves like a memory stream over a byte vector (Read, Write, Seek from SET/CUR/END with a target
// before the start failing STG_E_INVALIDFUNCTION, Stat, SetSize, CopyTo through the destination's
// Write). It lives on the heap and frees itself with its last Release, so a stream the object still
// uses after letting go of it is a use after free under AddressSanitizer, and live() counts the
// streams not yet freed, so a reference the object keeps is a leak the caller can see.
//
// Every stream of one host shares a CallBackPlan, which counts the calls into them by kind and runs
// one call back at the nth call of one kind: at the start of that call, or for the last Release
// before the stream is freed. Header-only, for the unit tests and the fuzz targets alike.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "qern/qern.h"

namespace qern::testing {

enum class HostCall { Read, Write, Seek, Stat, CopyTo, LastRelease };
inline constexpr int kHostCallKinds = 6;

inline const char* nameOf(HostCall call) {
  static const char* const kNames[kHostCallKinds] = {"Read", "Write", "Seek", "Stat", "CopyTo", "last Release"};
  return kNames[static_cast<int>(call)];
}

class CallBackPlan {
 public:
  // Runs `callBack` once, at the nth call (from 1) of `kind` counted from now on.
  void arm(HostCall kind, int nth, std::function<void()> callBack) {
    counts_.fill(0);
    kind_ = kind;
    nth_ = nth;
    callBack_ = std::move(callBack);
    fired_ = false;
  }
  void disarm() { callBack_ = nullptr; }
  bool armed() const { return static_cast<bool>(callBack_); }
  void resetCounts() { counts_.fill(0); }
  int count(HostCall kind) const { return counts_[static_cast<size_t>(kind)]; }
  bool fired() const { return fired_; }

  // Called by a stream at the start of each call the object makes into it.
  void enter(HostCall kind) {
    const int number = ++counts_[static_cast<size_t>(kind)];
    if (!callBack_ || kind != kind_ || number != nth_) return;
    fired_ = true;
    const std::function<void()> callBack = std::exchange(callBack_, nullptr);
    callBack();
  }

 private:
  std::array<int, kHostCallKinds> counts_{};
  HostCall kind_ = HostCall::Read;
  int nth_ = 0;
  std::function<void()> callBack_;
  bool fired_ = false;
};

class ReentrantStream final : public IStream {
 public:
  // A new stream holding `bytes`, positioned at 0, with one reference: the caller's.
  static ReentrantStream* create(CallBackPlan& plan, std::vector<BYTE> bytes = {}) {
    return new ReentrantStream(plan, std::move(bytes));
  }
  static int live() { return live_.load(); }

  ReentrantStream(const ReentrantStream&) = delete;
  ReentrantStream& operator=(const ReentrantStream&) = delete;

  const std::vector<BYTE>& bytes() const { return bytes_; }
  ULONGLONG position() const { return position_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    if (!ppvObject) return E_POINTER;
    *ppvObject = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_ISequentialStream) && !IsEqualIID(riid, IID_IStream)) {
      return E_NOINTERFACE;
    }
    *ppvObject = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG refs = --refs_;
    if (refs != 0) return static_cast<ULONG>(refs);
    plan_.enter(HostCall::LastRelease);
    delete this;
    return 0;
  }

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    plan_.enter(HostCall::Read);
    if (pcbRead) *pcbRead = 0;
    if (!pv && cb != 0) return STG_E_INVALIDPOINTER;
    const ULONGLONG available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    const auto count = static_cast<ULONG>(std::min<ULONGLONG>(cb, available));
    if (count) std::memcpy(pv, bytes_.data() + position_, count);
    position_ += count;
    if (pcbRead) *pcbRead = count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    plan_.enter(HostCall::Write);
    return put(pv, cb, pcbWritten);
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override {
    plan_.enter(HostCall::Seek);
    LONGLONG base = 0;
    if (dwOrigin == STREAM_SEEK_CUR) base = static_cast<LONGLONG>(position_);
    if (dwOrigin == STREAM_SEEK_END) base = static_cast<LONGLONG>(bytes_.size());
    const LONGLONG target = base + dlibMove.QuadPart;
    if (target < 0) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<ULONGLONG>(target);
    if (plibNewPosition) plibNewPosition->QuadPart = position_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override {
    bytes_.resize(static_cast<size_t>(libNewSize.QuadPart));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                   ULARGE_INTEGER* pcbWritten) override {
    plan_.enter(HostCall::CopyTo);
    if (pcbRead) pcbRead->QuadPart = 0;
    if (pcbWritten) pcbWritten->QuadPart = 0;
    if (!pstm) return STG_E_INVALIDPOINTER;
    const ULONGLONG available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    const auto count = static_cast<ULONG>(std::min<ULONGLONG>(cb.QuadPart, available));
    const std::vector<BYTE> copy(bytes_.begin() + static_cast<std::ptrdiff_t>(position_),
                                 bytes_.begin() + static_cast<std::ptrdiff_t>(position_ + count));
    position_ += count;
    ULONG written = 0;
    const HRESULT hr = pstm->Write(copy.data(), count, &written);
    if (pcbRead) pcbRead->QuadPart = count;
    if (pcbWritten) pcbWritten->QuadPart = written;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD) override {
    plan_.enter(HostCall::Stat);
    if (!pstatstg) return STG_E_INVALIDPOINTER;
    *pstatstg = STATSTG{};
    pstatstg->type = STGTY_STREAM;
    pstatstg->cbSize.QuadPart = bytes_.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override {
    if (ppstm) *ppstm = nullptr;
    return E_NOTIMPL;
  }

 private:
  ReentrantStream(CallBackPlan& plan, std::vector<BYTE> bytes) : plan_(plan), bytes_(std::move(bytes)) { ++live_; }
  ~ReentrantStream() { --live_; }

  HRESULT put(const void* pv, ULONG cb, ULONG* pcbWritten) {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv && cb != 0) return STG_E_INVALIDPOINTER;
    if (cb) {
      if (bytes_.size() < position_ + cb) bytes_.resize(static_cast<size_t>(position_ + cb), 0);
      std::memcpy(bytes_.data() + position_, pv, cb);
    }
    position_ += cb;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }

  inline static std::atomic<int> live_{0};
  CallBackPlan& plan_;
  std::vector<BYTE> bytes_;
  ULONGLONG position_ = 0;
  LONG refs_ = 1;
};

}  // namespace qern::testing
