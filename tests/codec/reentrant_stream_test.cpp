// Host streams that call back into the object: every operation × every call it makes into a host stream × each rebinding call.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/reentrant_stream.h"
#include "support/test_codec.h"

namespace {

using qern::testing::CallBackPlan;
using qern::testing::HostCall;
using qern::testing::kHostCallKinds;
using qern::testing::ReentrantStream;
using qern::testing::TestCodec;
using Bytes = std::vector<BYTE>;

// Record 12 with a schema word and a 4-byte length, then record 13 in the counted string form.
const Bytes& sample() {
  static const Bytes bytes = {
      0xE0, 0x0C, 0x05, 0x51, 0x00, 0x00, 0x00, 0x10,                                          // header of 12
      0x81, 0x02, 'h',  'i',  0x00, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD,  // body
      0x50, 0x0D, 0x07, 0x00, 0x00, 0x00, 0x03, 'a',  'b',  'c'};                              // record 13
  return bytes;
}

// One row's host: the object, its streams and the block it may be given.
struct Host {
  CallBackPlan plan;
  std::unique_ptr<TestCodec> codec = std::make_unique<TestCodec>();
  HGLOBAL block = nullptr;
  ReentrantStream* sink = nullptr;     // the host's own reference, for loadString
  ReentrantStream* newcomer = nullptr;  // the host's own reference to a stream handed to init

  Host() {
    block = GlobalAlloc(GMEM_MOVEABLE, sample().size());
    std::memcpy(GlobalLock(block), sample().data(), sample().size());
    GlobalUnlock(block);
    sink = ReentrantStream::create(plan);
  }
  ~Host() {
    plan.disarm();
    codec.reset();
    if (sink) sink->Release();
    if (newcomer) newcomer->Release();
    GlobalFree(block);
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Binds a host stream over `bytes` that only the object holds.
  void bindHostStream(const Bytes& bytes) {
    ReentrantStream* stream = ReentrantStream::create(plan, bytes);
    ASSERT_EQ(codec->init(stream), S_OK);
    stream->Release();
  }
  void atStart() { bindHostStream(sample()); }
  void inFirstBody() {
    atStart();
    QERNHeaderDataTag header{};
    VARIANT_BOOL end = VARIANT_FALSE;
    ASSERT_EQ(codec->loadHeader(&header, &end), S_OK);
    ASSERT_EQ(header.recordType, 12);
  }
  void inCountedBody() {
    inFirstBody();
    QERNHeaderDataTag header{};
    VARIANT_BOOL end = VARIANT_FALSE;
    ASSERT_EQ(codec->loadHeader(&header, &end), S_OK);
    ASSERT_EQ(header.recordType, 13);
    ASSERT_EQ(codec->countedStrings(), 1u);
  }
  // A record of an extended type with a schema word and a body, open, and a host stream to close it into.
  void recordOpenOverHostStream() {
    ASSERT_EQ(codec->initWrite(), S_OK);
    ASSERT_EQ(codec->startRecord(2000, 0x0551), S_OK);
    ASSERT_EQ(codec->saveULong(0x01020304), S_OK);
    bindHostStream({});
  }
};

struct Operation {
  const char* name;
  std::function<void(Host&)> setup;
  std::function<HRESULT(Host&)> act;
};

HRESULT loadWith(Host& h, VARTYPE type) {
  VARIANT value;
  VariantInit(&value);
  V_VT(&value) = type;
  VARIANT_BOOL end = VARIANT_FALSE;
  const HRESULT hr = h.codec->load(&value, &end);
  if (type == VT_BSTR && SUCCEEDED(hr)) SysFreeString(V_BSTR(&value));
  return hr;
}

template <class T, class Owner>
std::function<HRESULT(Host&)> loads(HRESULT (STDMETHODCALLTYPE Owner::*load)(T*, VARIANT_BOOL*)) {
  return [load](Host& h) {
    T value{};
    VARIANT_BOOL end = VARIANT_FALSE;
    return ((*h.codec).*load)(&value, &end);
  };
}

HRESULT loadBstr(Host& h) {
  BSTR text = nullptr;
  VARIANT_BOOL end = VARIANT_FALSE;
  const HRESULT hr = h.codec->loadBSTR(&text, &end);
  SysFreeString(text);
  return hr;
}

HRESULT loadStringToSink(Host& h) {
  VARIANT_BOOL end = VARIANT_FALSE;
  return h.codec->loadString(h.sink, &end);
}

const std::vector<Operation>& operations() {
  const auto atStart = [](Host& h) { h.atStart(); };
  const auto inFirstBody = [](Host& h) { h.inFirstBody(); };
  const auto inCountedBody = [](Host& h) { h.inCountedBody(); };
  static const std::vector<Operation> table = {
      {"init", [](Host& h) {
         h.atStart();
         h.newcomer = ReentrantStream::create(h.plan, sample());
       },
       [](Host& h) { return h.codec->init(h.newcomer); }},
      {"initRead", atStart,
       [](Host& h) { return h.codec->initRead(const_cast<BYTE*>(sample().data()), static_cast<ULONG>(sample().size())); }},
      {"initRead2", atStart, [](Host& h) { return h.codec->initRead2(static_cast<BYTE*>(h.block), 0); }},
      {"initWrite", atStart, [](Host& h) { return h.codec->initWrite(); }},
      {"close", atStart, [](Host& h) { return h.codec->close(); }},
      {"reset", inFirstBody, [](Host& h) { return h.codec->reset(); }},
      {"seek", inFirstBody, [](Host& h) { return h.codec->seek(3); }},
      {"Size", atStart, [](Host& h) {
         ULONG size = 0;
         return h.codec->Size(&size);
       }},
      {"loadHeaderAtStart", atStart, loads<QERNHeaderDataTag>(&TestCodec::loadHeader)},
      {"loadHeaderSkippingABody", inFirstBody, loads<QERNHeaderDataTag>(&TestCodec::loadHeader)},
      {"readHeader", atStart, loads<QERNHeaderDataTag>(&TestCodec::readHeader)},
      {"loadByte", inFirstBody, loads<BYTE>(&TestCodec::loadByte)},
      {"loadChar", inFirstBody, loads<BYTE>(&TestCodec::loadChar)},
      {"loadSChar", inFirstBody, loads<CHAR>(&TestCodec::loadSChar)},
      {"loadShort", inFirstBody, loads<SHORT>(&TestCodec::loadShort)},
      {"loadUShort", inFirstBody, loads<USHORT>(&TestCodec::loadUShort)},
      {"loadLong", inFirstBody, loads<LONG>(&TestCodec::loadLong)},
      {"loadULong", inFirstBody, loads<ULONG>(&TestCodec::loadULong)},
      {"loadDouble", inFirstBody, loads<DOUBLE>(&TestCodec::loadDouble)},
      {"load8_16", inFirstBody, loads<USHORT>(&TestCodec::load8_16)},
      {"load16_32", inFirstBody, loads<ULONG>(&TestCodec::load16_32)},
      {"loadEnum", inFirstBody, loads<INT>(&TestCodec::loadEnum)},
      {"loadTwip", inFirstBody, loads<LONG>(&TestCodec::loadTwip)},
      {"loadTwipPoint", inFirstBody, [](Host& h) {
         LONG x = 0, y = 0;
         VARIANT_BOOL end = VARIANT_FALSE;
         return h.codec->loadTwipPoint(&x, &y, &end);
       }},
      {"loadTwipSize", inFirstBody, [](Host& h) {
         LONG x = 0, y = 0;
         VARIANT_BOOL end = VARIANT_FALSE;
         return h.codec->loadTwipSize(&x, &y, &end);
       }},
      {"loadTwipRect", inFirstBody, [](Host& h) {
         LONG top = 0, bottom = 0, left = 0, right = 0;
         VARIANT_BOOL end = VARIANT_FALSE;
         return h.codec->loadTwipRect(&top, &bottom, &left, &right, &end);
       }},
      {"loadBlock", inFirstBody, [](Host& h) {
         BYTE block[16] = {};
         VARIANT_BOOL end = VARIANT_FALSE;
         return h.codec->loadBlock(block, sizeof block, &end);
       }},
      {"loadDate", inFirstBody, loads<DATE>(&TestCodec::loadDate)},
      {"loadTime", inFirstBody, loads<DATE>(&TestCodec::loadTime)},
      {"loadDateTime", inFirstBody, loads<DATE>(&TestCodec::loadDateTime)},
      {"loadI2", inFirstBody, [](Host& h) { return loadWith(h, VT_I2); }},
      {"loadI4", inFirstBody, [](Host& h) { return loadWith(h, VT_I4); }},
      {"loadR8", inFirstBody, [](Host& h) { return loadWith(h, VT_R8); }},
      {"loadDATE", inFirstBody, [](Host& h) { return loadWith(h, VT_DATE); }},
      {"loadI1", inFirstBody, [](Host& h) { return loadWith(h, VT_I1); }},
      {"loadUI1", inFirstBody, [](Host& h) { return loadWith(h, VT_UI1); }},
      {"loadUI2", inFirstBody, [](Host& h) { return loadWith(h, VT_UI2); }},
      {"loadUI4", inFirstBody, [](Host& h) { return loadWith(h, VT_UI4); }},
      {"loadBSTRTerminated", inFirstBody, [](Host& h) { return loadWith(h, VT_BSTR); }},
      {"loadBSTRCounted", inCountedBody, loadBstr},
      {"loadVariantBSTRCounted", inCountedBody, [](Host& h) { return loadWith(h, VT_BSTR); }},
      {"loadStringTerminated", inFirstBody, loadStringToSink},
      {"loadStringCounted", inCountedBody, loadStringToSink},
      {"endRecord", [](Host& h) { h.recordOpenOverHostStream(); }, [](Host& h) { return h.codec->endRecord(); }},
      {"getWriteBuf", inFirstBody, [](Host& h) {
         BYTE* buffer = nullptr;
         ULONG count = 0;
         const HRESULT hr = h.codec->getWriteBuf(&buffer, &count);
         CoTaskMemFree(buffer);
         return hr;
       }},
  };
  return table;
}

// The calls a host may make from inside a call of its stream, each of which rebinds or releases
// the main stream (or, for initSame, binds the one the object has again).
struct Rebinding {
  const char* name;
  std::function<void(Host&)> call;
  bool rewinds = false;  // binds the stream the object has again, which rewinds it
};

const std::vector<Rebinding>& rebindings() {
  static const std::vector<Rebinding> table = {
      {"close", [](Host& h) { h.codec->close(); }},
      {"initAnother", [](Host& h) {
         ReentrantStream* other = ReentrantStream::create(h.plan, sample());
         h.codec->init(other);
         other->Release();
       }},
      {"initSame", [](Host& h) {
         if (IStream* same = h.codec->mainStream()) h.codec->init(same);
       },
       true},
      {"initRead", [](Host& h) {
         h.codec->initRead(const_cast<BYTE*>(sample().data()), static_cast<ULONG>(sample().size()));
       }},
      {"initRead2", [](Host& h) { h.codec->initRead2(static_cast<BYTE*>(h.block), 0); }},
      {"initWrite", [](Host& h) { h.codec->initWrite(); }},
  };
  return table;
}

// After any row the object still reads: a new binding and its first header.
void expectUsable(TestCodec& codec) {
  ASSERT_EQ(codec.initRead(const_cast<BYTE*>(sample().data()), static_cast<ULONG>(sample().size())), S_OK);
  QERNHeaderDataTag header{};
  VARIANT_BOOL end = VARIANT_FALSE;
  ASSERT_EQ(codec.loadHeader(&header, &end), S_OK);
  EXPECT_EQ(header.recordType, 12);
}

void PrintTo(const Operation& op, std::ostream* out) { *out << op.name; }

class ReentrantHostStream : public ::testing::TestWithParam<Operation> {};

// Each row: the operation's nth call of one kind into a host stream calls back and makes one
// rebinding call. When that call left the object without the stream the operation was working on
// (or with another), the operation answers E_UNEXPECTED and leaves the binding as the call back
// left it; otherwise it answers as it does without the call back. Always: no stream is used after
// it was freed, none is left behind, and the object reads on afterwards.
TEST_P(ReentrantHostStream, EveryCallBackIsSurvived) {
  const Operation& op = GetParam();

  HRESULT plainStatus = S_OK;
  int calls[kHostCallKinds] = {};
  {
    Host h;
    op.setup(h);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    h.plan.resetCounts();
    plainStatus = op.act(h);
    for (int k = 0; k < kHostCallKinds; ++k) calls[k] = h.plan.count(static_cast<HostCall>(k));
  }
  ASSERT_EQ(ReentrantStream::live(), 0);

  int rows = 0;
  for (int k = 0; k < kHostCallKinds; ++k) {
    const auto kind = static_cast<HostCall>(k);
    for (int nth = 1; nth <= calls[k]; ++nth) {
      for (const Rebinding& rebinding : rebindings()) {
        SCOPED_TRACE(std::string(op.name) + ": " + qern::testing::nameOf(kind) + " #" + std::to_string(nth) +
                     " calls " + rebinding.name);
        ++rows;
        {
          Host h;
          op.setup(h);
          ASSERT_FALSE(::testing::Test::HasFatalFailure());
          IStream* before = nullptr;
          IStream* after = nullptr;
          h.plan.arm(kind, nth, [&] {
            before = h.codec->mainStream();
            rebinding.call(h);
            after = h.codec->mainStream();
          });
          const HRESULT status = op.act(h);
          ASSERT_TRUE(h.plan.fired());
          if (before != after) {
            EXPECT_EQ(status, E_UNEXPECTED);
            EXPECT_EQ(h.codec->mainStream(), after) << "the operation overrode the binding made during its call";
          } else {
            // The object has the stream still, perhaps rewound under the operation (initSame): the
            // answer is the plain one, or what the data or the stream there gave (a move before the
            // start, a counted length no string can have), never the lost stream's.
            EXPECT_NE(status, E_UNEXPECTED);
            if (!rebinding.rewinds) EXPECT_EQ(status, plainStatus);
          }
          h.plan.disarm();
          expectUsable(*h.codec);
        }
        EXPECT_EQ(ReentrantStream::live(), 0) << "a host stream was left behind";
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
  std::printf("[ reentry  ] %-24s %4d rows\n", op.name, rows);
}

INSTANTIATE_TEST_SUITE_P(Operations, ReentrantHostStream, ::testing::ValuesIn(operations()),
                         [](const ::testing::TestParamInfo<Operation>& info) { return std::string(info.param.name); });

}  // namespace
