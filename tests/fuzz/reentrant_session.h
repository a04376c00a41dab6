// The read and write targets' re-entrant mode: one object whose host streams call back into it, rebinding it, from fuzzer-chosen calls.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "support/reentrant_stream.h"
#include "support/test_codec.h"

namespace qern::fuzz {

// Operations chosen by the program run on a codec bound to a host stream over `data`. Before each
// operation, unless a call back is still pending, the program plans one: the nth call of a kind into
// any of the host's streams (its last Release included) makes one rebinding call. Whenever that call
// left the object with another stream than it had, the operation must answer E_UNEXPECTED and keep
// the binding the call back made. Afterwards no host stream may be left alive.
inline void runReentrantSession(Program& p, const std::vector<uint8_t>& data) {
  using testing::CallBackPlan;
  using testing::HostCall;
  using testing::kHostCallKinds;
  using testing::ReentrantStream;
  using testing::TestCodec;

  // Where a stream stands, asked without a call the plan counts.
  constexpr ULONGLONG kFarthestWrite = ULONGLONG{1} << 20;
  const auto positionOf = [](IStream* stream) -> ULONGLONG {
    if (!stream) return 0;
    if (auto* host = dynamic_cast<ReentrantStream*>(stream)) return host->position();
    LARGE_INTEGER none{};
    ULARGE_INTEGER position{};
    return SUCCEEDED(stream->Seek(none, STREAM_SEEK_CUR, &position)) ? position.QuadPart : ~ULONGLONG{0};
  };

  CallBackPlan plan;
  auto codec = std::make_unique<TestCodec>();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, data.size());
  QERN_FUZZ_CHECK(block != nullptr, "GlobalAlloc");
  if (!data.empty()) std::memcpy(GlobalLock(block), data.data(), data.size());
  GlobalUnlock(block);
  BYTE empty = 0;
  BYTE* bytes = data.empty() ? &empty : const_cast<BYTE*>(data.data());
  const auto size = static_cast<ULONG>(data.size());
  ReentrantStream* sink = ReentrantStream::create(plan);

  const auto bindHostStream = [&](TestCodec& c) {
    ReentrantStream* stream = ReentrantStream::create(plan, data);
    const HRESULT hr = c.init(stream);
    stream->Release();
    return hr;
  };
  const std::function<void(TestCodec&)> rebindings[] = {
      [](TestCodec& c) { c.close(); },
      [&](TestCodec& c) { bindHostStream(c); },
      [](TestCodec& c) {
        if (IStream* same = c.mainStream()) c.init(same);
      },
      [&](TestCodec& c) { c.initRead(bytes, size); },
      [&](TestCodec& c) { c.initRead2(static_cast<BYTE*>(block), 0); },
      [](TestCodec& c) { c.initWrite(); },
  };
  constexpr int kRebindings = sizeof rebindings / sizeof rebindings[0];

  VARIANT_BOOL end = VARIANT_FALSE;
  const std::function<HRESULT(TestCodec&)> operations[] = {
      [&](TestCodec& c) { return bindHostStream(c); },
      [&](TestCodec& c) { return c.initRead(bytes, size); },
      [&](TestCodec& c) { return c.initRead2(static_cast<BYTE*>(block), 0); },
      [](TestCodec& c) { return c.initWrite(); },
      [](TestCodec& c) { return c.close(); },
      [](TestCodec& c) { return c.reset(); },
      [&](TestCodec& c) { return c.seek(static_cast<int8_t>(p.byte())); },
      [](TestCodec& c) {
        ULONG value = 0;
        return c.Size(&value);
      },
      [&](TestCodec& c) {
        QERNHeaderDataTag header{};
        return c.loadHeader(&header, &end);
      },
      [&](TestCodec& c) {
        QERNHeaderDataTag header{};
        return c.readHeader(&header, &end);
      },
      [&](TestCodec& c) {
        BYTE value = 0;
        return c.loadByte(&value, &end);
      },
      [&](TestCodec& c) {
        ULONG value = 0;
        return c.loadULong(&value, &end);
      },
      [&](TestCodec& c) {
        DOUBLE value = 0;
        return c.loadDouble(&value, &end);
      },
      [&](TestCodec& c) {
        ULONG value = 0;
        return c.load16_32(&value, &end);
      },
      [&](TestCodec& c) {
        LONG top = 0, bottom = 0, left = 0, right = 0;
        return c.loadTwipRect(&top, &bottom, &left, &right, &end);
      },
      [&](TestCodec& c) {
        BYTE buffer[64];
        return c.loadBlock(buffer, 1 + p.byte() % sizeof buffer, &end);
      },
      [&](TestCodec& c) {
        DATE value = 0;
        return c.loadDateTime(&value, &end);
      },
      [&](TestCodec& c) { return c.loadString(sink, &end); },
      [&](TestCodec& c) {
        BSTR text = nullptr;
        const HRESULT hr = c.loadBSTR(&text, &end);
        SysFreeString(text);
        return hr;
      },
      [&](TestCodec& c) {
        static const VARTYPE kTypes[] = {VT_I2, VT_I4, VT_R8, VT_DATE, VT_BSTR, VT_UI1, VT_UI4};
        VARIANT value;
        VariantInit(&value);
        V_VT(&value) = kTypes[p.byte() % (sizeof kTypes / sizeof kTypes[0])];
        const HRESULT hr = c.load(&value, &end);
        if (V_VT(&value) == VT_BSTR && SUCCEEDED(hr)) SysFreeString(V_BSTR(&value));
        return hr;
      },
      [&](TestCodec& c) { return c.startRecord(p.u16(), p.byte() % 2 ? 0x0550 : p.u16()); },
      [&](TestCodec& c) {
        // A header's length may have moved the position gigabytes past the data; a record written
        // there would make the stream allocate as much. Records close only near the start.
        if (positionOf(c.mainStream()) > kFarthestWrite) return S_OK;
        return c.endRecord();
      },
      [&](TestCodec& c) { return c.saveULong(p.u32()); },
      [&](TestCodec& c) {
        BYTE buffer[300] = {};
        return c.saveBlock(buffer, p.byte() == 0xFF ? 300 : p.byte() % 16);
      },
      [](TestCodec& c) {
        BYTE* buffer = nullptr;
        ULONG count = 0;
        const HRESULT hr = c.getWriteBuf(&buffer, &count);
        CoTaskMemFree(buffer);
        return hr;
      },
  };
  constexpr int kOperations = sizeof operations / sizeof operations[0];

  bindHostStream(*codec);
  bool fired = false;
  IStream* before = nullptr;
  IStream* after = nullptr;
  for (int step = 0; step < 256 && !p.done(); ++step) {
    if (!plan.armed()) {
      const auto kind = static_cast<HostCall>(p.byte() % kHostCallKinds);
      const int nth = 1 + p.byte() % 16;
      const auto& rebinding = rebindings[p.byte() % kRebindings];
      plan.arm(kind, nth, [&] {
        fired = true;
        before = codec->mainStream();
        rebinding(*codec);
        after = codec->mainStream();
      });
    }
    fired = false;
    const int choice = p.byte() % kOperations;
    const HRESULT hr = operations[choice](*codec);
    if (fired && before != after) {
      QERN_FUZZ_CHECK(hr == E_UNEXPECTED, "operation %d answered 0x%08x after a call back rebound the object", choice,
                      static_cast<unsigned>(hr));
      QERN_FUZZ_CHECK(codec->mainStream() == after, "operation %d overrode the binding made during its call", choice);
    }
  }

  plan.disarm();
  codec.reset();
  sink->Release();
  GlobalFree(block);
  QERN_FUZZ_CHECK(ReentrantStream::live() == 0, "%d host streams left behind", ReentrantStream::live());
}

}  // namespace qern::fuzz
