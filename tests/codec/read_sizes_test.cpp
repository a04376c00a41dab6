// Sizes the data and the host's stream name: the longest string, a stream that never ends, a Read that claims more than asked.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/fault_stream.h"
#include "support/misreporting_stream.h"
#include "support/test_codec.h"

namespace {

using qern::testing::FaultStream;
using qern::testing::MisreportingStream;
using qern::testing::StreamCall;
using qern::testing::TestCodec;
using Bytes = std::vector<BYTE>;

// A host stream of a record header followed by data that never ends: every Read delivers all it
// is asked for, `fill` bytes. Counts its Reads and lets itself be moved anywhere.
class EndlessStream final : public IStream {
 public:
  EndlessStream(Bytes header, BYTE fill) : header_(std::move(header)), fill_(fill) {}
  int reads() const { return reads_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppvObject) override {
    if (ppvObject) *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    ++reads_;
    auto* out = static_cast<BYTE*>(pv);
    for (ULONG i = 0; i < cb; ++i, ++position_) out[i] = position_ < header_.size() ? header_[position_] : fill_;
    if (pcbRead) *pcbRead = cb;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    return STG_E_ACCESSDENIED;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    if (origin == STREAM_SEEK_END) return STG_E_INVALIDFUNCTION;
    const LONGLONG target = (origin == STREAM_SEEK_CUR ? static_cast<LONGLONG>(position_) : 0) + move.QuadPart;
    if (target < 0) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<ULONGLONG>(target);
    if (position) position->QuadPart = position_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  Bytes header_;
  BYTE fill_;
  ULONGLONG position_ = 0;
  int reads_ = 0;
};

constexpr ULONGLONG kLimit = 1000;

void readHeader(TestCodec& codec) {
  QERNHeaderDataTag header{};
  VARIANT_BOOL end = VARIANT_TRUE;
  ASSERT_EQ(codec.loadHeader(&header, &end), S_OK);
  ASSERT_EQ(end, VARIANT_FALSE);
}

// A terminated string over a stream that never ends: the scan gives up once the string is longer
// than the limit, after limit + 1 one-byte Reads, and the host is given nothing.
TEST(ReadSizes, TheScanOfAnEndlessTerminatedStringStopsAtTheLimit) {
  EndlessStream data({0x40, 0x05, 0x10}, 'a');
  TestCodec codec;
  codec.setStringLimit(kLimit);
  ASSERT_EQ(codec.init(&data), S_OK);
  readHeader(codec);
  const int readsBefore = data.reads();
  FaultStream host;
  VARIANT_BOOL end = VARIANT_TRUE;
  EXPECT_EQ(codec.loadString(&host, &end), E_OUTOFMEMORY);
  EXPECT_EQ(data.reads() - readsBefore, static_cast<int>(kLimit) + 1);
  EXPECT_EQ(host.callCount(StreamCall::Write), 0);
  EXPECT_EQ(end, VARIANT_FALSE);
}

// Either form at the limit still arrives; one byte more is refused, the counted form as soon as its
// prefix is read.
TEST(ReadSizes, AStringOfTheLimitArrivesAndOneByteMoreIsRefused) {
  struct Case {
    const char* name;
    bool counted;
    ULONGLONG stringBytes;  // the stored string's bytes, its zero included
    HRESULT status;
    int readsAfterTheHeader;  // the terminated form's scan (and its Read of the whole); the counted prefix (and bytes)
  };
  const Case cases[] = {
      {"terminated, at the limit", false, kLimit, S_OK, static_cast<int>(kLimit) + 1},  // scan, then whole
      {"terminated, one more", false, kLimit + 1, E_OUTOFMEMORY, static_cast<int>(kLimit) + 1},
      {"counted, at the limit", true, kLimit, S_OK, 2},
      {"counted, one more", true, kLimit + 1, E_OUTOFMEMORY, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = {static_cast<BYTE>(c.counted ? 0x50 : 0x40), 0x05, 0x00};
    if (c.counted) {
      for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<BYTE>(c.stringBytes >> shift));
    }
    bytes.insert(bytes.end(), static_cast<size_t>(c.stringBytes) - 1, 'a');
    bytes.push_back(0);
    FaultStream data(bytes);
    TestCodec codec;
    codec.setStringLimit(kLimit);
    ASSERT_EQ(codec.init(&data), S_OK);
    readHeader(codec);
    const int readsBefore = data.callCount(StreamCall::Read);
    FaultStream host;
    VARIANT_BOOL end = VARIANT_TRUE;
    EXPECT_EQ(codec.loadString(&host, &end), c.status);
    EXPECT_EQ(data.callCount(StreamCall::Read) - readsBefore, c.readsAfterTheHeader);
    if (c.status == S_OK) {
      ASSERT_EQ(host.bytes().size(), 2 * static_cast<size_t>(c.stringBytes));
      EXPECT_EQ(host.bytes()[0], 'a');
      EXPECT_EQ(host.bytes()[host.bytes().size() - 4], 'a');
    } else {
      EXPECT_TRUE(host.bytes().empty());
    }
    codec.close();
  }
}

// Every read of the main stream whose Read reports more bytes than it was asked for fails with
// E_FAIL, the unread count untouched, the host given nothing: the count is the stream's fault, not
// data (a counted string was once "filled" from nothing that way).
TEST(ReadSizes, AReadThatReportsMoreThanAskedIsAFailure) {
  struct Case {
    const char* name;
    bool counted;
    std::function<HRESULT(TestCodec&, IStream* host)> load;
  };
  const auto loadString = [](TestCodec& codec, IStream* host) {
    VARIANT_BOOL end = VARIANT_FALSE;
    return codec.loadString(host, &end);
  };
  const Case cases[] = {
      {"loadString, counted", true, loadString},
      {"loadString, terminated", false, loadString},
      {"loadByte", false, [](TestCodec& codec, IStream*) {
         BYTE value = 0;
         VARIANT_BOOL end = VARIANT_FALSE;
         return codec.loadByte(&value, &end);
       }},
      {"loadULong", false, [](TestCodec& codec, IStream*) {
         ULONG value = 0;
         VARIANT_BOOL end = VARIANT_FALSE;
         return codec.loadULong(&value, &end);
       }},
      {"load8_16", false, [](TestCodec& codec, IStream*) {
         USHORT value = 0;
         VARIANT_BOOL end = VARIANT_FALSE;
         return codec.load8_16(&value, &end);
       }},
      {"loadBlock", false, [](TestCodec& codec, IStream*) {
         BYTE block[3] = {};
         VARIANT_BOOL end = VARIANT_FALSE;
         return codec.loadBlock(block, sizeof block, &end);
       }},
      {"readHeader", false, [](TestCodec& codec, IStream*) {
         QERNHeaderDataTag header{};
         VARIANT_BOOL end = VARIANT_FALSE;
         return codec.readHeader(&header, &end);
       }},
  };
  for (const ULONG reported : {0xFFFFFFFFu, 200000u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", reported " + std::to_string(reported));
      // A counted length of 100000 over a few bytes, or a terminated string.
      FaultStream data(c.counted ? Bytes{0x50, 0x05, 0x08, 0x00, 0x01, 0x86, 0xA0, 0x41, 0x42, 0x00}
                                 : Bytes{0x40, 0x05, 0x08, 0x41, 0x42, 0x00, 0x43, 0x44, 0x45, 0x00});
      MisreportingStream lying(data);
      TestCodec codec;
      ASSERT_EQ(codec.init(&lying), S_OK);
      readHeader(codec);
      lying.reportReadsAs(reported);
      FaultStream host;
      EXPECT_EQ(c.load(codec, &host), E_FAIL);
      EXPECT_EQ(codec.unreadCount(), 8);
      EXPECT_TRUE(host.bytes().empty());
      codec.close();
    }
  }
}

}  // namespace
