// Checks that QERN's in-place path into its own memory streams changes nothing a host can see.
//
// Two objects get the same random operations: one reads a platform memory stream (the in-place path),
// the other the same bytes through a stream that only forwards to a memory stream (every call
// through the interface). Every status, output, end flag, unread count and stream position must
// agree. Writes are checked the same way, with the outermost records going to a forwarding main
// stream on one side, and both against the bytes an independent encoder gives for the same records.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qern/create.h"
#include "utf.h"  // the benchmarks' own UTF-8 encoder, independent of the component's

namespace {

// One reference to a QERN object, made as any host makes one.
class QernObject {
 public:
  QernObject() {
    const HRESULT hr = QERNCreateInstance(IID_ISQERN3, reinterpret_cast<void**>(&qern_));
    if (FAILED(hr) || !qern_) {
      std::fprintf(stderr, "QERNCreateInstance failed: 0x%08X\n", static_cast<unsigned>(hr));
      std::exit(1);
    }
  }
  QernObject(const QernObject&) = delete;
  QernObject& operator=(const QernObject&) = delete;
  ~QernObject() { qern_->Release(); }

  ISQERN3* operator->() const { return qern_; }
  ISQERN3* get() const { return qern_; }

 private:
  ISQERN3* qern_ = nullptr;
};

// The buffer getWriteBuf hands over, freed with the task allocator.
class WrittenBuffer {
 public:
  WrittenBuffer() = default;
  WrittenBuffer(const WrittenBuffer&) = delete;
  WrittenBuffer& operator=(const WrittenBuffer&) = delete;
  ~WrittenBuffer() { CoTaskMemFree(data_); }

  BYTE** data() { return &data_; }
  ULONG* size() { return &size_; }
  std::vector<uint8_t> bytes() const { return {data_, data_ + size_}; }

 private:
  BYTE* data_ = nullptr;
  ULONG size_ = 0;
};

// Forwards every call to a memory stream, so the codec sees a stream that is not its own.
class ForwardingStream final : public IStream {
 public:
  explicit ForwardingStream(IStream* inner) : inner_(inner) { inner_->AddRef(); }
  ForwardingStream(const ForwardingStream&) = delete;
  ForwardingStream& operator=(const ForwardingStream&) = delete;
  ~ForwardingStream() { inner_->Release(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
      *out = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }  // lives on the stack
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* read) override { return inner_->Read(pv, cb, read); }
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* written) override {
    return inner_->Write(pv, cb, written);
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    return inner_->Seek(move, origin, position);
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override { return inner_->SetSize(size); }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override {
    return inner_->CopyTo(target, cb, read, written);
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override { return inner_->Commit(flags); }
  HRESULT STDMETHODCALLTYPE Revert() override { return inner_->Revert(); }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD type) override {
    return inner_->LockRegion(offset, cb, type);
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD type) override {
    return inner_->UnlockRegion(offset, cb, type);
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override { return inner_->Stat(stat, flags); }
  HRESULT STDMETHODCALLTYPE Clone(IStream** clone) override { return inner_->Clone(clone); }

 private:
  IStream* inner_;
  ULONG refs_ = 1;
};

IStream* memoryStreamOf(const std::vector<BYTE>& bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!bytes.empty()) std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  IStream* stream = nullptr;
  CreateStreamOnHGlobal(block, TRUE, &stream);
  return stream;
}

ULONGLONG positionOf(IStream* stream) {
  LARGE_INTEGER zero{};
  ULARGE_INTEGER position{};
  stream->Seek(zero, STREAM_SEEK_CUR, &position);
  return position.QuadPart;
}

// Everything one operation showed, as bytes, so that two runs compare with one memcmp.
class Trace {
 public:
  template <class T>
  void put(const T& value) {
    const auto* p = reinterpret_cast<const BYTE*>(&value);
    bytes_.insert(bytes_.end(), p, p + sizeof value);
  }
  void putText(BSTR text) {
    put(text != nullptr);
    if (text) bytes_.insert(bytes_.end(), reinterpret_cast<const BYTE*>(text),
                            reinterpret_cast<const BYTE*>(text + SysStringLen(text)));
    SysFreeString(text);
  }
  const std::vector<BYTE>& bytes() const { return bytes_; }

 private:
  std::vector<BYTE> bytes_;
};

// Random record streams: valid headers of every shape, bodies of random values and strings (ASCII,
// multi-byte, malformed), garbage, and a cut at a random place.
std::vector<BYTE> randomStream(std::mt19937& rng) {
  std::vector<BYTE> out;
  auto byte = [&] { return static_cast<BYTE>(rng()); };
  const int records = static_cast<int>(rng() % 12);
  for (int r = 0; r < records; ++r) {
    std::vector<BYTE> body;
    const int values = static_cast<int>(rng() % 8);
    for (int v = 0; v < values; ++v) {
      switch (rng() % 6) {
        case 0: for (int i = 0; i < 8; ++i) body.push_back(byte()); break;
        case 5: {
          // Text of random lead and continuation bytes: well formed, overlong, cut short, stray.
          static const BYTE kPieces[] = {'a', 0x7F, 0x80, 0xBF, 0xC0, 0xC3, 0xDF, 0xE0, 0xE2, 0xED, 0xEF,
                                         0xF0, 0xF4, 0xF8, 0xFC, 0xFF, 0x82, 0xA9};
          const int length = static_cast<int>(rng() % 12);
          for (int i = 0; i < length; ++i) body.push_back(kPieces[rng() % sizeof kPieces]);
          body.push_back(0);
          break;
        }
        case 1: {
          static const char* const kTexts[] = {"", "abc", "Gr\xC3\xBC\xC3\x9F" "e", "\xE6\x9D\xB1", "\xF0\x9F\x98\x80",
                                               "\xE2\x82", "\xC0\x80x", "\xFF\xFE"};
          const char* text = kTexts[rng() % 8];
          body.insert(body.end(), text, text + std::strlen(text));
          body.push_back(0);
          break;
        }
        case 2: body.push_back(static_cast<BYTE>(rng() % 0x80)); break;
        case 3: body.push_back(0x80 | byte()); body.push_back(byte()); break;
        default: for (int i = 0; i < 4; ++i) body.push_back(byte()); break;
      }
    }
    const ULONG length = static_cast<ULONG>(body.size());
    USHORT word = static_cast<USHORT>(rng() % 2 ? rng() % 1024 : 0x0400);
    if (rng() % 4 == 0) word |= 0x2000;
    if (rng() % 4 == 0) word |= 0x1000;
    if (rng() % 8 == 0) word |= 0x0800;
    const unsigned lengthSize = length == 0 && rng() % 2 ? 0 : length <= 0xFF && rng() % 2 ? 1 : rng() % 2 ? 2 : 3;
    word |= static_cast<USHORT>(lengthSize << 14);
    out.push_back(static_cast<BYTE>(word >> 8));
    out.push_back(static_cast<BYTE>(word));
    if ((word & 0x0400) && !(word & 0x03FF)) {
      out.push_back(byte());
      out.push_back(byte());
    }
    if (word & 0x2000) {
      out.push_back(byte());
      out.push_back(byte());
    }
    const int fieldBytes = lengthSize == 3 ? 4 : static_cast<int>(lengthSize);
    for (int i = fieldBytes - 1; i >= 0; --i) out.push_back(static_cast<BYTE>(length >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    if (rng() % 10 == 0) out.push_back(byte());  // a stray byte: the stream runs out of step
  }
  if (!out.empty() && rng() % 3 == 0) out.resize(rng() % out.size());
  return out;
}

// One random read-side operation on `qern`, everything it showed appended to `trace`.
void readStep(ISQERN3* qern, IStream* underlying, int op, std::mt19937& rng, Trace& trace) {
  VARIANT_BOOL flag = 7;
  HRESULT hr = S_OK;
  switch (op) {
    case 0: case 1: case 2: {
      QERNHeaderDataTag header{0x1111, 0x2222, 0x33333333, 0x44444444};
      hr = op == 2 ? qern->readHeader(&header, &flag) : qern->loadHeader(&header, &flag);
      trace.put(header);
      break;
    }
    case 3: { BYTE v = 9; hr = qern->loadByte(&v, &flag); trace.put(v); break; }
    case 4: { SHORT v = 9; hr = qern->loadShort(&v, &flag); trace.put(v); break; }
    case 5: { USHORT v = 9; hr = qern->loadUShort(&v, &flag); trace.put(v); break; }
    case 6: { LONG v = 9; hr = qern->loadLong(&v, &flag); trace.put(v); break; }
    case 7: { ULONG v = 9; hr = qern->loadULong(&v, &flag); trace.put(v); break; }
    case 8: { DOUBLE v = 9; hr = qern->loadDouble(&v, &flag); trace.put(v); break; }
    case 9: { USHORT v = 9; hr = qern->load8_16(&v, &flag); trace.put(v); break; }
    case 10: { ULONG v = 9; hr = qern->load16_32(&v, &flag); trace.put(v); break; }
    case 11: { INT v = 9; hr = qern->loadEnum(&v, &flag); trace.put(v); break; }
    case 12: { LONG v = 9; hr = qern->loadTwip(&v, &flag); trace.put(v); break; }
    case 13: {
      LONG t = 1, b = 2, l = 3, r = 4;
      hr = qern->loadTwipRect(&t, &b, &l, &r, &flag);
      trace.put(t), trace.put(b), trace.put(l), trace.put(r);
      break;
    }
    case 14: case 15: { BSTR text = nullptr; hr = qern->loadBSTR(&text, &flag); trace.putText(text); break; }
    case 16: { DATE d = 9; hr = qern->loadDate(&d, &flag); trace.put(d); break; }
    case 17: {
      BYTE buffer[16];
      std::memset(buffer, 0xAA, sizeof buffer);
      hr = qern->loadBlock(buffer, static_cast<ULONG>(rng() % 17), &flag);
      trace.put(buffer);
      break;
    }
    case 18: hr = qern->seek(static_cast<LONG>(rng() % 9) - 4); break;
    case 19: hr = qern->reset(); break;
    default: { LONG v = 9; hr = qern->loadLong(&v, nullptr); break; }
  }
  ULONG unread = 0;
  qern->UnreadBytesForCurRec(&unread);
  trace.put(hr), trace.put(flag), trace.put(unread), trace.put(positionOf(underlying));
}

bool checkReads(std::mt19937& rng, int trials) {
  QernObject direct, forwarded;
  for (int trial = 0; trial < trials; ++trial) {
    const std::vector<BYTE> bytes = randomStream(rng);
    IStream* own = memoryStreamOf(bytes);
    IStream* inner = memoryStreamOf(bytes);
    {
      ForwardingStream forwarding(inner);
      Trace a, b;
      a.put(direct->init(own));
      b.put(forwarded->init(&forwarding));
      for (int step = 0; step < 200; ++step) {
        const int op = static_cast<int>(rng() % 21);
        const auto seed = rng();
        std::mt19937 left(seed), right(seed);
        readStep(direct.get(), own, op, left, a);
        readStep(forwarded.get(), inner, op, right, b);
      }
      direct->close();
      forwarded->close();
      if (a.bytes() != b.bytes()) {
        std::fprintf(stderr, "reads differ in trial %d (stream of %zu bytes)\n", trial, bytes.size());
        own->Release();
        inner->Release();
        return false;
      }
    }
    own->Release();
    inner->Release();
  }
  return true;
}

// The writer's records, encoded independently: header as the format lays it out, then the body.
struct Record {
  USHORT type;
  USHORT schema;
  std::vector<BYTE> body;
};

void appendRecord(std::vector<BYTE>& out, const Record& r) {
  const auto length = static_cast<ULONG>(r.body.size());
  const bool extended = r.type > 1023;
  const bool schemaDue = r.schema != 0x0550;
  const unsigned lengthSize = length == 0 ? 0 : length <= 0xFF ? 1 : length <= 0xFFFF ? 2 : 3;
  USHORT word = static_cast<USHORT>((lengthSize << 14) | (schemaDue ? 0x2000 : 0) | (extended ? 0x0400 : r.type));
  auto put16 = [&](USHORT v) {
    out.push_back(static_cast<BYTE>(v >> 8));
    out.push_back(static_cast<BYTE>(v));
  };
  put16(word);
  if (extended) put16(r.type);
  if (schemaDue) put16(r.schema);
  const int fieldBytes = lengthSize == 3 ? 4 : static_cast<int>(lengthSize);
  for (int i = fieldBytes - 1; i >= 0; --i) out.push_back(static_cast<BYTE>(length >> (8 * i)));
  out.insert(out.end(), r.body.begin(), r.body.end());
}

// Random nested writes: both objects get the same calls; the expected bytes follow the calls.
bool checkWrites(std::mt19937& rng, int trials) {
  for (int trial = 0; trial < trials; ++trial) {
    QernObject direct, forwarded;
    IStream* inner = memoryStreamOf({});
    ForwardingStream forwarding(inner);
    direct->initWrite();
    forwarded->init(&forwarding);
    std::vector<Record> open;
    std::vector<BYTE> expected;
    Trace a, b;
    for (int step = 0; step < 300; ++step) {
      const unsigned op = rng() % 10;
      if (op == 0 || (op == 1 && open.size() < 6)) {
        const USHORT type = static_cast<USHORT>(rng() % 3 == 0 ? 1000 + rng() % 100 : rng() % 1000);
        const USHORT schema = static_cast<USHORT>(rng() % 4 == 0 ? 0x0551 : 0x0550);
        a.put(direct->startRecord(type, schema));
        b.put(forwarded->startRecord(type, schema));
        open.push_back({type, schema, {}});
      } else if (op == 2 || op == 3) {
        a.put(direct->endRecord());
        b.put(forwarded->endRecord());
        if (!open.empty()) {
          const Record closed = open.back();
          open.pop_back();
          appendRecord(open.empty() ? expected : open.back().body, closed);
        }
      } else if (op == 9 && rng() % 4 == 0) {
        // Mid-write, the main stream shows the closed outermost records and nothing of the open ones.
        ULONG sizeA = 0, sizeB = 0;
        a.put(direct->Size(&sizeA));
        b.put(forwarded->Size(&sizeB));
        a.put(sizeA);
        b.put(sizeB);
        WrittenBuffer sofar;
        a.put(direct->getWriteBuf(sofar.data(), sofar.size()));
        b.put(S_OK);
        if (sofar.bytes() != expected || sizeA != expected.size()) {
          std::fprintf(stderr, "mid-write main stream differs in trial %d\n", trial);
          forwarded->close();
          inner->Release();
          return false;
        }
      } else if (open.empty()) {
        // Values written while no record is open are dropped by the next record.
        a.put(direct->saveLong(7));
        b.put(forwarded->saveLong(7));
      } else {
        std::vector<BYTE>& body = open.back().body;
        const LONG v = static_cast<LONG>(rng() % 3 == 0 ? rng() : rng() % 40000);
        switch (op) {
          case 4: a.put(direct->saveLong(v)); b.put(forwarded->saveLong(v));
                  for (int i = 3; i >= 0; --i) body.push_back(static_cast<BYTE>(static_cast<ULONG>(v) >> (8 * i)));
                  break;
          case 5: a.put(direct->saveByte(static_cast<BYTE>(v))); b.put(forwarded->saveByte(static_cast<BYTE>(v)));
                  body.push_back(static_cast<BYTE>(v));
                  break;
          case 6: {
            a.put(direct->saveTwip(v));
            b.put(forwarded->saveTwip(v));
            const ULONG t = v < 0 ? 0 : static_cast<ULONG>(v);
            if (t < 0x8000) { body.push_back(static_cast<BYTE>(t >> 8)); body.push_back(static_cast<BYTE>(t)); }
            else for (int i = 3; i >= 0; --i) body.push_back(static_cast<BYTE>((t | 0x80000000u) >> (8 * i)));
            break;
          }
          case 7: {
            std::vector<BYTE> block(rng() % 600);
            for (BYTE& x : block) x = static_cast<BYTE>(rng());
            BYTE none = 0;
            BYTE* data = block.empty() ? &none : block.data();
            a.put(direct->saveBlock(data, static_cast<ULONG>(block.size())));
            b.put(forwarded->saveBlock(data, static_cast<ULONG>(block.size())));
            body.insert(body.end(), block.begin(), block.end());
            break;
          }
          default: {
            BSTR text = SysAllocString(rng() % 2 ? u"abc" : u"Gr\u00FC\u00DFe \U0001F600");
            a.put(direct->saveBSTR(text));
            b.put(forwarded->saveBSTR(text));
            std::vector<BYTE> utf8(64);
            utf8.resize(bench::utf16ToUtf8(text, SysStringLen(text), utf8.data()));
            body.insert(body.end(), utf8.begin(), utf8.end());
            body.push_back(0);
            SysFreeString(text);
            break;
          }
        }
      }
    }
    WrittenBuffer written;
    direct->getWriteBuf(written.data(), written.size());
    HGLOBAL block = nullptr;
    GetHGlobalFromStream(inner, &block);
    const auto* innerBytes = static_cast<const BYTE*>(GlobalLock(block));
    const std::vector<BYTE> forwardedBytes(innerBytes, innerBytes + GlobalSize(block));
    GlobalUnlock(block);
    const bool same = a.bytes() == b.bytes() && written.bytes() == expected && forwardedBytes == expected;
    forwarded->close();
    inner->Release();
    if (!same) {
      std::fprintf(stderr, "writes differ in trial %d\n", trial);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int trials = argc > 1 ? std::atoi(argv[1]) : 2000;
  std::mt19937 rng(20261222);
  const bool reads = checkReads(rng, trials);
  const bool writes = checkWrites(rng, trials / 4);
  std::printf("in-place path against the interface path: reads %s, writes %s (%d trials)\n", reads ? "agree" : "DIFFER",
              writes ? "agree" : "DIFFER", trials);
  return reads && writes ? 0 : 1;
}
