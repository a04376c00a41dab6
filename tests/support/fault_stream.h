// FaultStream: an in-memory IStream test double that fails, shortens or reports calls on request.
//
// It behaves like a memory stream over a byte vector: Read and Write work at the current position
// and advance it, a Read at the end delivers fewer bytes (0 included) with S_OK, a Write past the end
// grows the data (a gap is zero-filled), Seek accepts STREAM_SEEK_SET/CUR/END and any target from 0
// on (past the end too) and fails a target before the start with STG_E_INVALIDFUNCTION, Stat reports
// the size, CopyTo copies through the destination's Write, SetSize resizes. Commit and Revert succeed;
// LockRegion, UnlockRegion and Clone are not supported.
//
// Faults and quirks, set before or between calls:
//   failOn(StreamCall::Read, STG_E_READFAULT)      every Read fails with that (failure) status
//   failOn(StreamCall::Seek, E_FAIL, 2)            only the 2nd Seek (counting from 1) fails
//   readSuccessCode(S_FALSE)                       Reads that do not fail return this code, not S_OK
//   readCap(1) / writeCap(3)                       at most that many bytes per Read / Write
// A failing call changes nothing and reports 0 bytes. Every call is counted (callCount), failing or
// not; Seek records its arguments (seeks()) before the fault is decided.
//
// Reference counting: the object does not delete itself. It starts with one reference, the
// creator's, so a test that keeps the object in scope can check refCount() == 1 after the code under
// test let go of it (more: a leak; 0 or below: a release too many). onRelease() runs a callback after
// every Release, for tests that check the order in which streams are released.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "qern_platform.h"

namespace qern::testing {

enum class StreamCall { Read, Write, Seek, Stat, CopyTo };

struct SeekArgs {
  LONGLONG offset;
  DWORD origin;
  bool operator==(const SeekArgs&) const = default;
};

class FaultStream final : public IStream {
 public:
  static constexpr int kEveryCall = 0;

  explicit FaultStream(std::vector<BYTE> bytes = {});
  FaultStream(const FaultStream&) = delete;
  FaultStream& operator=(const FaultStream&) = delete;

  // Makes the nth call of the kind (from 1), or every call with kEveryCall, return status.
  void failOn(StreamCall call, HRESULT status, int nth = kEveryCall);
  void clearFaults();
  void readSuccessCode(HRESULT code) { readSuccess_ = code; }
  void readCap(ULONG maxBytes) { readCap_ = maxBytes; }
  void writeCap(ULONG maxBytes) { writeCap_ = maxBytes; }
  void onRelease(std::function<void()> callback) { onRelease_ = std::move(callback); }

  const std::vector<BYTE>& bytes() const { return bytes_; }
  ULONGLONG position() const { return position_; }
  void setPosition(ULONGLONG position) { position_ = position; }
  const std::vector<SeekArgs>& seeks() const { return seeks_; }
  int callCount(StreamCall call) const;
  LONG refCount() const { return refs_; }

  // IUnknown: answers IUnknown, ISequentialStream and IStream.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override;
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                   ULARGE_INTEGER* pcbWritten) override;
  HRESULT STDMETHODCALLTYPE Commit(DWORD grfCommitFlags) override;
  HRESULT STDMETHODCALLTYPE Revert() override;
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
  HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override;

 private:
  struct Fault {
    HRESULT status;
    int nth;
  };
  // Counts the call and answers the fault planned for it, or S_OK.
  HRESULT countAndCheck(StreamCall call);

  std::vector<BYTE> bytes_;
  ULONGLONG position_ = 0;
  LONG refs_ = 1;
  std::map<StreamCall, Fault> faults_;
  std::map<StreamCall, int> calls_;
  std::vector<SeekArgs> seeks_;
  HRESULT readSuccess_ = S_OK;
  ULONG readCap_ = 0xFFFFFFFFu;
  ULONG writeCap_ = 0xFFFFFFFFu;
  std::function<void()> onRelease_;
};

}  // namespace qern::testing
