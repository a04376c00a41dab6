// Text values: saveBSTR's bytes, loadString's and loadBSTR's results, unread count and statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "codec/bstr_capture_stream.h"
#include "support/fault_stream.h"
#include "support/misreporting_stream.h"
#include "support/test_codec.h"
#include "support/written_bytes.h"

namespace qern::testing {
namespace {

using Bytes = std::vector<BYTE>;
using Units = std::vector<uint16_t>;

constexpr HRESULT kStreamFault = STG_E_READFAULT;

// A BSTR this test owns.
class Text {
 public:
  Text() = default;
  explicit Text(const Units& units) {
    std::vector<OLECHAR> chars(units.begin(), units.end());
    chars.push_back(0);
    bstr_ = SysAllocStringLen(chars.data(), static_cast<UINT>(units.size()));
  }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text() { SysFreeString(bstr_); }

  BSTR get() const { return bstr_; }
  BSTR* put() {
    SysFreeString(bstr_);
    bstr_ = nullptr;
    return &bstr_;
  }
  Units units() const { return bstr_ ? Units(bstr_, bstr_ + SysStringLen(bstr_)) : Units{}; }

 private:
  BSTR bstr_ = nullptr;
};

// A record of type 5 with a 1-byte length field (the body's size unless told otherwise) and the
// string form chosen by header bit 12.
Bytes record(const Bytes& body, bool counted, int statedLength = -1) {
  Bytes bytes = {static_cast<BYTE>(counted ? 0x50 : 0x40), 0x05,
                 static_cast<BYTE>(statedLength < 0 ? body.size() : statedLength)};
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

class TextTest : public ::testing::Test {
 protected:
  // Makes the record the main stream and reads its header, so the unread count is its body length.
  void bind(const Bytes& body, bool counted, int statedLength = -1) {
    data_ = record(body, counted, statedLength);
    ASSERT_EQ(codec_.initRead(data_.data(), static_cast<ULONG>(data_.size())), S_OK);
    readHeader();
  }
  void bindFaulty(IStream& stream) {
    ASSERT_EQ(codec_.init(&stream), S_OK);
    readHeader();
  }
  void readHeader() {
    QERNHeaderDataTag header{};
    VARIANT_BOOL end = VARIANT_TRUE;
    ASSERT_EQ(codec_.loadHeader(&header, &end), S_OK);
    ASSERT_EQ(end, VARIANT_FALSE);
  }
  // The bytes the body stream of the current frame holds.
  Bytes body() {
    IStream* stream = codec_.current().body.get();
    STATSTG stat{};
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    Bytes bytes(static_cast<size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER start{};
    EXPECT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
    ULONG read = 0;
    if (!bytes.empty()) {
      EXPECT_EQ(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read), S_OK);
    }
    LARGE_INTEGER none{};
    EXPECT_EQ(stream->Seek(none, STREAM_SEEK_END, nullptr), S_OK);
    return bytes;
  }

  // Streams a test binds as the main stream; they outlive the codec, which may still hold them.
  template <class T, class... Args>
  T& keep(Args&&... args) {
    auto stream = std::make_shared<T>(std::forward<Args>(args)...);
    kept_.push_back(stream);
    return *stream;
  }

  std::vector<std::shared_ptr<void>> kept_;
  TestCodec codec_;
  Bytes data_;
};

// The UTF-16 text as it reaches a host's stream: each unit little-endian, then a zero unit.
Bytes onTheHostStream(const Units& units) {
  Bytes bytes;
  for (uint16_t unit : units) {
    bytes.push_back(static_cast<BYTE>(unit));
    bytes.push_back(static_cast<BYTE>(unit >> 8));
  }
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

struct SaveRow {
  Units units;
  Bytes stored;
};

const SaveRow kSaveRows[] = {
    {{u'a', u'b', u'c'}, {0x61, 0x62, 0x63, 0x00}},
    {{}, {0x00}},
    {{0x00E9}, {0xC3, 0xA9, 0x00}},
    {{0x20AC}, {0xE2, 0x82, 0xAC, 0x00}},
    {{0xD83D, 0xDE00}, {0xF0, 0x9F, 0x98, 0x80, 0x00}},
    {{0xD800}, {0xED, 0xA0, 0x80, 0x00}},
    {{0xDC00}, {0xED, 0xB0, 0x80, 0x00}},
    {{0xD800, 0xD800, 0xDC00}, {0xED, 0xA0, 0x80, 0xF0, 0x90, 0x80, 0x80, 0x00}},
    {{0x0061, 0x0000, 0x0062}, {0x61, 0x00, 0x62, 0x00}},
};

TEST_F(TextTest, SaveBSTRWritesTerminatedUtf8InOneWrite) {
  for (const SaveRow& row : kSaveRows) {
    SCOPED_TRACE(row.stored.size());
    FaultStream target;
    codec_.setBody(&target);
    const Text text(row.units);
    EXPECT_EQ(codec_.saveBSTR(text.get()), S_OK);
    EXPECT_EQ(target.bytes(), row.stored);
    EXPECT_EQ(target.callCount(StreamCall::Write), 1);
    codec_.setBody(nullptr);
    EXPECT_EQ(target.refCount(), 1);
  }
}

// Texts of every length up to three blocks of eight units, all ASCII or with one other character at
// each place, and each character's UTF-8 bytes: the text is stored as those bytes in turn and a zero
// byte, in place in a record as in a body of its own. The others are the first and last of each
// sequence length, and units whose low byte alone is below 0x80.
TEST_F(TextTest, SaveBSTRStoresTextsOfEveryLengthCharacterByCharacter) {
  struct Character {
    Units units;
    Bytes stored;
  };
  const Character kOthers[] = {
      {{0x0080}, {0xC2, 0x80}},       {{0x00E9}, {0xC3, 0xA9}},       {{0x0100}, {0xC4, 0x80}},
      {{0x07FF}, {0xDF, 0xBF}},       {{0x0800}, {0xE0, 0xA0, 0x80}}, {{0x7F00}, {0xE7, 0xBC, 0x80}},
      {{0x8000}, {0xE8, 0x80, 0x80}}, {{0xFFFF}, {0xEF, 0xBF, 0xBF}}, {{0xD83D, 0xDE00}, {0xF0, 0x9F, 0x98, 0x80}},
  };
  const auto check = [&](const Units& units, const Bytes& stored) {
    SCOPED_TRACE(::testing::PrintToString(units));
    const Text text(units);
    TestCodec writer;
    ASSERT_EQ(writer.initWrite(), S_OK);
    ASSERT_EQ(writer.startRecord(5, 0x0550), S_OK);
    ASSERT_EQ(writer.saveBSTR(text.get()), S_OK);
    ASSERT_EQ(writer.endRecord(), S_OK);
    EXPECT_EQ(writtenBytes(writer), record(stored, false));

    FaultStream target;
    codec_.setBody(&target);
    EXPECT_EQ(codec_.saveBSTR(text.get()), S_OK);
    EXPECT_EQ(target.bytes(), stored);
    codec_.setBody(nullptr);
  };
  for (size_t length = 0; length <= 24; ++length) {
    Units ascii;
    Bytes asciiStored;
    for (size_t i = 0; i < length; ++i) {
      ascii.push_back(static_cast<uint16_t>(u'!' + i * 3));
      asciiStored.push_back(static_cast<BYTE>('!' + i * 3));
    }
    asciiStored.push_back(0);
    check(ascii, asciiStored);
    for (const Character& other : kOthers) {
      for (size_t at = 0; at + other.units.size() <= length; ++at) {
        Units units(ascii.begin(), ascii.begin() + static_cast<ptrdiff_t>(at));
        units.insert(units.end(), other.units.begin(), other.units.end());
        units.insert(units.end(), ascii.begin() + static_cast<ptrdiff_t>(at + other.units.size()), ascii.end());
        Bytes stored(asciiStored.begin(), asciiStored.begin() + static_cast<ptrdiff_t>(at));
        stored.insert(stored.end(), other.stored.begin(), other.stored.end());
        stored.insert(stored.end(), asciiStored.begin() + static_cast<ptrdiff_t>(at + other.units.size()),
                      asciiStored.end());
        check(units, stored);
      }
    }
  }
}

TEST_F(TextTest, SaveBSTROfANullStringWritesTheEmptyString) {
  EXPECT_EQ(codec_.saveBSTR(nullptr), S_OK);
  EXPECT_EQ(body(), Bytes{0x00});
}

TEST_F(TextTest, SavedStringsWithoutZeroUnitsReadBackUnchanged) {
  for (const SaveRow& row : kSaveRows) {
    if (std::count(row.units.begin(), row.units.end(), 0) != 0) continue;
    SCOPED_TRACE(row.stored.size());
    bind(row.stored, false);
    Text text;
    VARIANT_BOOL end = VARIANT_TRUE;
    EXPECT_EQ(codec_.loadBSTR(text.put(), &end), S_OK);
    EXPECT_EQ(text.units(), row.units);
    EXPECT_EQ(text.get() == nullptr, row.units.empty());
    EXPECT_EQ(end, VARIANT_FALSE);
    EXPECT_EQ(codec_.unreadCount(), 0);
  }
}

TEST_F(TextTest, SaveBSTRStatuses) {
  const Text text({u'a', u'b'});
  {
    codec_.setBody(nullptr);
    EXPECT_EQ(codec_.saveBSTR(text.get()), E_UNEXPECTED);
  }
  {
    FaultStream target;
    target.failOn(StreamCall::Write, STG_E_MEDIUMFULL);
    codec_.setBody(&target);
    EXPECT_EQ(codec_.saveBSTR(text.get()), STG_E_MEDIUMFULL);
    codec_.setBody(nullptr);
  }
  {
    FaultStream target;
    target.writeCap(2);
    codec_.setBody(&target);
    EXPECT_EQ(codec_.saveBSTR(text.get()), E_OUTOFMEMORY);
    EXPECT_EQ(target.bytes(), (Bytes{0x61, 0x62}));  // what was written stays
    codec_.setBody(nullptr);
  }
}

// Reading: the bytes written to the host's stream, the BSTR, and how far the unread count fell.
struct ReadRow {
  const char* name;
  bool counted;
  Bytes stored;
  Bytes hostStream;  // what loadString writes; empty: nothing at all
  Units text;
  bool nullText;
  LONGLONG consumed;
};

const ReadRow kReadRows[] = {
    {"terminated empty", false, {0x00}, {}, {}, true, 1},
    {"terminated AB", false, {0x41, 0x42, 0x00}, {0x41, 0x00, 0x42, 0x00, 0x00, 0x00}, {u'A', u'B'}, false, 3},
    {"terminated 41 C3 00", false, {0x41, 0xC3, 0x00}, onTheHostStream({0x41, 0x40}), {0x41, 0x40}, false, 3},
    {"terminated C0 80 ends the text", false, {0x41, 0xC0, 0x80, 0x42, 0x00}, onTheHostStream({0x41}), {0x41}, false, 5},
    {"counted length 0", true, {0x00, 0x00, 0x00, 0x00}, {}, {}, true, 4},
    {"counted length 1", true, {0x00, 0x00, 0x00, 0x01, 0x7A}, {0x00, 0x00}, {}, false, 5},
    {"counted abc", true, {0x00, 0x00, 0x00, 0x04, 0x61, 0x62, 0x63, 0x00}, onTheHostStream({u'a', u'b', u'c'}),
     {u'a', u'b', u'c'}, false, 8},
    {"counted ABC without zero", true, {0x00, 0x00, 0x00, 0x03, 0x41, 0x42, 0x43}, onTheHostStream({u'A', u'B', u'C'}),
     {u'A', u'B', u'C'}, false, 7},
    {"counted cut-off sequence", true, {0x00, 0x00, 0x00, 0x03, 0x41, 0xE3, 0x81}, onTheHostStream({u'A'}), {u'A'},
     false, 7},
    {"counted lenient", true, {0x00, 0x00, 0x00, 0x03, 0xEF, 0xFF, 0xFF}, onTheHostStream({0xD804, 0xDC3F}),
     {0xD804, 0xDC3F}, false, 7},
};

TEST_F(TextTest, LoadStringWritesTheTextAndItsTerminatorInOneWrite) {
  for (const ReadRow& row : kReadRows) {
    SCOPED_TRACE(row.name);
    bind(row.stored, row.counted);
    FaultStream host;
    VARIANT_BOOL end = VARIANT_TRUE;
    EXPECT_EQ(codec_.loadString(&host, &end), S_OK);
    EXPECT_EQ(host.bytes(), row.hostStream);
    EXPECT_EQ(host.callCount(StreamCall::Write), row.hostStream.empty() ? 0 : 1);
    EXPECT_EQ(end, VARIANT_FALSE);
    EXPECT_EQ(codec_.unreadCount(), static_cast<LONGLONG>(row.stored.size()) - row.consumed);
    EXPECT_EQ(host.refCount(), 1);
  }
}

TEST_F(TextTest, LoadBSTRDeliversTheTextOrANullString) {
  for (const ReadRow& row : kReadRows) {
    SCOPED_TRACE(row.name);
    bind(row.stored, row.counted);
    Text text;
    VARIANT_BOOL end = VARIANT_TRUE;
    EXPECT_EQ(codec_.loadBSTR(text.put(), &end), S_OK);
    EXPECT_EQ(text.get() == nullptr, row.nullText);
    EXPECT_EQ(text.units(), row.text);
    EXPECT_EQ(end, VARIANT_FALSE);
    EXPECT_EQ(codec_.unreadCount(), static_cast<LONGLONG>(row.stored.size()) - row.consumed);
  }
}

// Terminated strings with more data after them, so that our own memory stream decodes them in one
// pass in place: each form of sequence that pass takes, and each it leaves to the general decoder,
// give the units below and the same text, status and unread count as a host stream's interface path.
struct InPlaceRow {
  const char* name;
  Bytes stored;  // up to and including the zero byte
  Units text;
};

const InPlaceRow kInPlaceRows[] = {
    {"ASCII run", {0x48, 0x65, 0x6C, 0x6C, 0x6F, 0x2C, 0x20, 0x77, 0x6F, 0x72, 0x6C, 0x64, 0x00},
     {u'H', u'e', u'l', u'l', u'o', u',', u' ', u'w', u'o', u'r', u'l', u'd'}},
    {"two-byte", {0x61, 0xC3, 0xA9, 0xCE, 0xA9, 0x00}, {u'a', 0x00E9, 0x03A9}},
    {"two-byte run ending in an overlong one", {0xC3, 0xA9, 0xCE, 0xA9, 0xC1, 0x81, 0x00}, {0x00E9, 0x03A9, 0x0041}},
    {"two-byte run ending in a lead without its byte", {0xC3, 0xA9, 0xC3, 0x00}, {0x00E9, 0x0040}},
    {"three-byte", {0xE6, 0x9D, 0xB1, 0xE2, 0x82, 0xAC, 0x00}, {0x6771, 0x20AC}},
    {"surrogate pairs", {0xF0, 0x9F, 0x98, 0x80, 0x20, 0xF4, 0x8F, 0xBF, 0xBF, 0x00}, {0xD83D, 0xDE00, u' ', 0xDBFF, 0xDFFF}},
    {"lone surrogates", {0xED, 0xA0, 0x80, 0xED, 0xB0, 0x80, 0x00}, {0xD800, 0xDC00}},
    {"overlong two-byte", {0x41, 0xC1, 0x81, 0x42, 0x00}, {u'A', 0x0041, u'B'}},
    {"overlong zero ends the text", {0x41, 0xE0, 0x80, 0x80, 0x42, 0x00}, {u'A'}},
    {"overlong three-byte", {0xE0, 0x9F, 0xBF, 0x00}, {0x07FF}},
    {"overlong four-byte", {0xF0, 0x8F, 0xBF, 0xBF, 0x00}, {0xFFFF}},
    {"beyond U+10FFFF", {0xF4, 0x90, 0x80, 0x80, 0x41, 0x00}, {0xFFFD, u'A'}},
    {"five-byte lead", {0xF8, 0x88, 0x80, 0x80, 0x80, 0x00}, {0xFFFD}},
    {"stray continuation", {0x80, 0xBF, 0x00}, {0x0080, 0x00BF}},
    {"lead before ASCII", {0xC3, 0x41, 0x42, 0x00}, {0x0081, u'B'}},
    {"lead before the zero byte", {0x41, 0xC3, 0x00}, {0x41, 0x40}},
    {"empty", {0x00}, {}},
};

TEST_F(TextTest, InPlaceDecodingMatchesTheInterfacePath) {
  const Bytes after = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
  for (const InPlaceRow& row : kInPlaceRows) {
    SCOPED_TRACE(row.name);
    Bytes body = row.stored;
    body.insert(body.end(), after.begin(), after.end());
    bind(body, false);
    TestCodec host;
    auto& stream = keep<FaultStream>(record(body, false));
    ASSERT_EQ(host.init(&stream), S_OK);
    QERNHeaderDataTag header{};
    VARIANT_BOOL end = VARIANT_TRUE;
    ASSERT_EQ(host.loadHeader(&header, &end), S_OK);

    Text inPlace, throughStream;
    VARIANT_BOOL inPlaceEnd = VARIANT_TRUE, streamEnd = VARIANT_TRUE;
    EXPECT_EQ(codec_.loadBSTR(inPlace.put(), &inPlaceEnd), S_OK);
    EXPECT_EQ(host.loadBSTR(throughStream.put(), &streamEnd), S_OK);
    EXPECT_EQ(inPlace.units(), row.text);
    EXPECT_EQ(throughStream.units(), row.text);
    EXPECT_EQ(inPlace.get() == nullptr, row.stored.size() == 1);
    EXPECT_EQ(throughStream.get() == nullptr, row.stored.size() == 1);
    EXPECT_EQ(inPlaceEnd, VARIANT_FALSE);
    EXPECT_EQ(streamEnd, VARIANT_FALSE);
    EXPECT_EQ(codec_.unreadCount(), static_cast<LONGLONG>(after.size()));
    EXPECT_EQ(host.unreadCount(), static_cast<LONGLONG>(after.size()));
    host.close();
  }
}

TEST_F(TextTest, AZeroUnitSplitsAStringIntoTwo) {
  bind({0x61, 0x00, 0x62, 0x00}, false);
  Text first, second;
  VARIANT_BOOL end = VARIANT_FALSE;
  EXPECT_EQ(codec_.loadBSTR(first.put(), &end), S_OK);
  EXPECT_EQ(codec_.loadBSTR(second.put(), &end), S_OK);
  EXPECT_EQ(first.units(), Units{u'a'});
  EXPECT_EQ(second.units(), Units{u'b'});
  EXPECT_EQ(codec_.unreadCount(), 0);
}

TEST_F(TextTest, TheHeaderOfEachRecordChoosesTheStringForm) {
  const Bytes bytes = {0x50, 0x05, 0x06, 0x00, 0x00, 0x00, 0x02, 0x41, 0x00,  // counted "A"
                       0x40, 0x05, 0x02, 0x42, 0x00};                          // terminated "B"
  ASSERT_EQ(codec_.initRead(const_cast<BYTE*>(bytes.data()), static_cast<ULONG>(bytes.size())), S_OK);
  for (const Units& expected : {Units{u'A'}, Units{u'B'}}) {
    readHeader();
    Text text;
    VARIANT_BOOL end = VARIANT_FALSE;
    EXPECT_EQ(codec_.loadBSTR(text.put(), &end), S_OK);
    EXPECT_EQ(text.units(), expected);
  }
}

TEST_F(TextTest, AtTheEndOfTheDataTheStatusIsAFailureAndTheFlagStaysClear) {
  for (bool counted : {false, true}) {
    SCOPED_TRACE(counted);
    bind({}, counted);
    Text text;
    VARIANT_BOOL end = VARIANT_TRUE;
    EXPECT_EQ(codec_.loadBSTR(text.put(), &end), E_FAIL);
    EXPECT_EQ(text.get(), nullptr);
    EXPECT_EQ(end, VARIANT_FALSE);
    EXPECT_EQ(codec_.unreadCount(), 0);
  }
}

TEST_F(TextTest, ACountedPrefixThatArrivesShortFails) {
  bind({0x00, 0x00}, true);
  FaultStream host;
  VARIANT_BOOL end = VARIANT_TRUE;
  EXPECT_EQ(codec_.loadString(&host, &end), E_FAIL);
  EXPECT_EQ(end, VARIANT_FALSE);
  EXPECT_TRUE(host.bytes().empty());
  EXPECT_EQ(codec_.unreadCount(), 0);  // lowered by the two bytes that arrived
}

// A counted string that runs past the end of the data: the bytes that arrived, the rest read as
// zeros, so a lead byte at the very end takes a zero as its trailing byte (0xC3 0x00 is U+0040).
TEST_F(TextTest, ACountedStringLongerThanTheDataDeliversWhatArrived) {
  struct Row {
    Bytes stored;
    Units text;
  };
  const Row kRows[] = {
      {{0x00, 0x00, 0x00, 0x0A, 0x41, 0x42}, {u'A', u'B'}},
      {{0x00, 0x00, 0x00, 0x0A, 0x41, 0xC3}, {u'A', 0x40}},
      // a six-byte lead byte at the end, completed by five zeros, decodes above U+10FFFF
      {{0x00, 0x00, 0x00, 0x14, 0x41, 0xFC}, {u'A', 0xFFFD}},
  };
  for (const Row& row : kRows) {
    bind(row.stored, true);
    Text text;
    VARIANT_BOOL end = VARIANT_TRUE;
    EXPECT_EQ(codec_.loadBSTR(text.put(), &end), S_OK);
    EXPECT_EQ(end, VARIANT_FALSE);
    EXPECT_EQ(codec_.unreadCount(), 0);
    EXPECT_EQ(text.units(), row.text);
  }
}


// A terminated string cut off by the end of the data is delivered as it stands, like a counted
// string that arrives short; the next read then finds the end of the data.
TEST_F(TextTest, ATerminatedStringCutOffByTheEndIsDeliveredAsItStands) {
  struct Row {
    Bytes stored;
    Units text;
  };
  const Row kRows[] = {
      {{0x41, 0x42}, {u'A', u'B'}},
      {{0x41}, {u'A'}},
      {{0x41, 0xE2, 0x82}, {u'A'}},  // the cut-off sequence is dropped
  };
  for (const Row& row : kRows) {
    bind(row.stored, false);
    Text text;
    VARIANT_BOOL end = VARIANT_TRUE;
    EXPECT_EQ(codec_.loadBSTR(text.put(), &end), S_OK);
    EXPECT_EQ(text.units(), row.text);
    EXPECT_NE(text.get(), nullptr);
    EXPECT_EQ(end, VARIANT_FALSE);
    EXPECT_EQ(codec_.unreadCount(), 0);
    EXPECT_EQ(codec_.loadBSTR(text.put(), &end), E_FAIL);
    EXPECT_EQ(codec_.unreadCount(), 0);
  }
}

TEST_F(TextTest, AStringMayRunPastTheEndOfItsRecord) {
  bind({0x41, 0x42, 0x43, 0x00}, false, 2);
  Text text;
  VARIANT_BOOL end = VARIANT_FALSE;
  EXPECT_EQ(codec_.loadBSTR(text.put(), &end), S_OK);
  EXPECT_EQ(text.units(), (Units{u'A', u'B', u'C'}));
  EXPECT_EQ(codec_.unreadCount(), -2);
}

// Records every Read count asked of the stream it forwards to.
class ReadRecorder final : public IStream {
 public:
  explicit ReadRecorder(IStream& inner) : inner_(inner) {}
  ULONG largestRead() const { return largestRead_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppvObject) override {
    if (ppvObject) *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    largestRead_ = std::max(largestRead_, cb);
    return inner_.Read(pv, cb, pcbRead);
  }
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    return inner_.Write(pv, cb, pcbWritten);
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    return inner_.Seek(move, origin, position);
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override { return inner_.SetSize(size); }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override {
    return inner_.CopyTo(to, cb, read, written);
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override { return inner_.Commit(flags); }
  HRESULT STDMETHODCALLTYPE Revert() override { return inner_.Revert(); }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override { return inner_.Stat(stat, flags); }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  IStream& inner_;
  ULONG largestRead_ = 0;
};

// A stored length of nearly 2 GiB, about the longest a string may have, over ten bytes of data: the
// string is what arrived, and no Read asks for (so no buffer is sized by) more than a small piece,
// even when the stream's Stat claims that the bytes are all there.
TEST_F(TextTest, AHostileCountedLengthAllocatesOnlyWhatArrives) {
  for (ULONGLONG claimedExtra : {0ull, 0x100000000ull}) {
    SCOPED_TRACE(claimedExtra);
    auto& data = keep<FaultStream>(Bytes{0x10, 0x05, 0x7F, 0xFF, 0xFF, 0xF0, 0x41, 0x42, 0x43, 0x44});
    auto& misreporting = keep<MisreportingStream>(data);
    misreporting.statExtra(claimedExtra);
    auto& recorder = keep<ReadRecorder>(misreporting);
    bindFaulty(recorder);
    const ULONG headerReads = recorder.largestRead();
    Text text;
    VARIANT_BOOL end = VARIANT_TRUE;
    EXPECT_EQ(codec_.loadBSTR(text.put(), &end), S_OK);
    EXPECT_EQ(text.units(), (Units{u'A', u'B', u'C', u'D'}));
    EXPECT_EQ(end, VARIANT_FALSE);
    EXPECT_LE(recorder.largestRead(), std::max<ULONG>(headerReads, 64 * 1024));
    EXPECT_EQ(codec_.unreadCount(), -8);
  }
}

// A counted length no string can have (its UTF-16 form would not fit one Write) is refused as soon
// as the prefix is read: nothing of the claimed bytes is read or buffered.
TEST_F(TextTest, ACountedLengthNoStringCanHaveIsRefusedAfterThePrefix) {
  for (const ULONG length : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(length);
    auto& data = keep<FaultStream>(Bytes{0x10, 0x05, static_cast<BYTE>(length >> 24), static_cast<BYTE>(length >> 16),
                                         static_cast<BYTE>(length >> 8), static_cast<BYTE>(length), 0x41, 0x42});
    bindFaulty(data);
    const int readsBefore = data.callCount(StreamCall::Read);
    FaultStream host;
    VARIANT_BOOL end = VARIANT_TRUE;
    EXPECT_EQ(codec_.loadString(&host, &end), E_OUTOFMEMORY);
    EXPECT_EQ(data.callCount(StreamCall::Read), readsBefore + 1) << "only the prefix is read";
    EXPECT_EQ(data.position(), 6u);
    EXPECT_EQ(codec_.unreadCount(), -4);
    EXPECT_EQ(end, VARIANT_FALSE);
    EXPECT_TRUE(host.bytes().empty());
  }
}

// A counted string larger than one read piece arrives whole, in pieces, with the right count.
TEST_F(TextTest, ALongCountedStringArrivesWhole) {
  const ULONG length = 200000;
  Bytes bytes = {0x10, 0x05, static_cast<BYTE>(length >> 24), static_cast<BYTE>(length >> 16),
                 static_cast<BYTE>(length >> 8), static_cast<BYTE>(length)};
  for (ULONG i = 0; i + 1 < length; ++i) bytes.push_back(static_cast<BYTE>('a' + i % 26));
  bytes.push_back(0);
  auto& data = keep<FaultStream>(bytes);
  bindFaulty(data);
  FaultStream host;
  VARIANT_BOOL end = VARIANT_TRUE;
  EXPECT_EQ(codec_.loadString(&host, &end), S_OK);
  ASSERT_EQ(host.bytes().size(), 2 * size_t{length});  // the text and its terminator
  EXPECT_EQ(host.bytes()[2 * 123456], 'a' + 123456 % 26);
  EXPECT_EQ(host.bytes()[2 * (length - 2)], 'a' + (length - 2) % 26);
  EXPECT_EQ(host.callCount(StreamCall::Write), 1);
  EXPECT_EQ(codec_.unreadCount(), -4 - static_cast<LONGLONG>(length));
}

TEST_F(TextTest, LoadStringChecksItsArgumentsBeforeReading) {
  auto& data = keep<FaultStream>(record({0x41, 0x00}, false));
  bindFaulty(data);
  const int readsBefore = data.callCount(StreamCall::Read);
  FaultStream host;
  VARIANT_BOOL end = VARIANT_TRUE;
  EXPECT_EQ(codec_.loadString(nullptr, &end), E_UNEXPECTED);
  EXPECT_EQ(end, VARIANT_TRUE);
  EXPECT_EQ(codec_.loadString(&host, nullptr), E_UNEXPECTED);
  EXPECT_EQ(data.callCount(StreamCall::Read), readsBefore);

  Text text({u'x'});
  BSTR held = text.get();
  EXPECT_EQ(codec_.loadBSTR(nullptr, &end), E_UNEXPECTED);
  BSTR out = held;
  EXPECT_EQ(codec_.loadBSTR(&out, nullptr), E_UNEXPECTED);
  EXPECT_EQ(out, nullptr);  // cleared, and the caller's string not freed: text still owns it
  EXPECT_EQ(data.callCount(StreamCall::Read), readsBefore);

  codec_.close();
  EXPECT_EQ(codec_.loadString(&host, &end), E_UNEXPECTED);
  out = held;
  EXPECT_EQ(codec_.loadBSTR(&out, &end), E_UNEXPECTED);
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(host.bytes().empty());
}

// A failing step of the main stream: its status, and the unread count lowered by the reads that
// went through before it.
struct StreamFaultRow {
  const char* name;
  bool counted;
  Bytes body;
  StreamCall call;
  int nth;  // counted from the first call after the header was read
  LONGLONG consumed;
};

const StreamFaultRow kStreamFaultRows[] = {
    {"counted prefix", true, {0x00, 0x00, 0x00, 0x02, 0x41, 0x00}, StreamCall::Read, 1, 0},
    {"counted body", true, {0x00, 0x00, 0x00, 0x02, 0x41, 0x00}, StreamCall::Read, 2, 4},
    {"counted skip of length 1", true, {0x00, 0x00, 0x00, 0x01, 0x41}, StreamCall::Seek, 1, 4},
    {"terminated first byte", false, {0x41, 0x42, 0x00}, StreamCall::Read, 1, 0},
    {"terminated scan", false, {0x41, 0x42, 0x00}, StreamCall::Read, 3, 1},
    {"terminated seek back", false, {0x41, 0x42, 0x00}, StreamCall::Seek, 1, 1},
    {"terminated second read", false, {0x41, 0x42, 0x00}, StreamCall::Read, 4, 1},
};

TEST_F(TextTest, AFailingStreamStepReturnsItsStatus) {
  for (const StreamFaultRow& row : kStreamFaultRows) {
    SCOPED_TRACE(row.name);
    auto& data = keep<FaultStream>(record(row.body, row.counted));
    bindFaulty(data);
    data.failOn(row.call, kStreamFault, data.callCount(row.call) + row.nth);
    FaultStream host;
    VARIANT_BOOL end = VARIANT_TRUE;
    EXPECT_EQ(codec_.loadString(&host, &end), kStreamFault);
    EXPECT_EQ(end, VARIANT_FALSE);
    EXPECT_TRUE(host.bytes().empty());
    EXPECT_EQ(codec_.unreadCount(), static_cast<LONGLONG>(row.body.size()) - row.consumed);
    codec_.close();
    EXPECT_EQ(data.refCount(), 1);
  }
}

TEST_F(TextTest, AFailingWriteToTheHostsStreamReturnsItsStatus) {
  for (bool counted : {false, true}) {
    SCOPED_TRACE(counted);
    bind(counted ? Bytes{0x00, 0x00, 0x00, 0x02, 0x41, 0x00} : Bytes{0x41, 0x00}, counted);
    FaultStream host;
    host.failOn(StreamCall::Write, STG_E_MEDIUMFULL);
    VARIANT_BOOL end = VARIANT_TRUE;
    EXPECT_EQ(codec_.loadString(&host, &end), STG_E_MEDIUMFULL);
    EXPECT_EQ(codec_.unreadCount(), 0);  // the main stream is past the string
  }
}

TEST(BstrCaptureStream, KeepsACopyOfTheLastStringWritten) {
  BstrCaptureStream sink;
  const OLECHAR first[] = {u'o', u'l', u'd', 0};
  const OLECHAR second[] = {u'n', u'e', u'w', 0, u'x', 0};
  ULONG written = 0;
  EXPECT_EQ(sink.Write(first, sizeof first, &written), S_OK);
  EXPECT_EQ(written, sizeof first);
  EXPECT_EQ(sink.Write(second, sizeof second, &written), S_OK);  // frees the first copy
  EXPECT_EQ(written, sizeof second);
  BSTR captured = sink.detach();
  ASSERT_NE(captured, nullptr);
  EXPECT_EQ(Units(captured, captured + SysStringLen(captured)), (Units{u'n', u'e', u'w'}));
  EXPECT_EQ(captured[3], 0);
  SysFreeString(captured);
  EXPECT_EQ(sink.detach(), nullptr);
}

TEST(BstrCaptureStream, NeverCopiesPastTheBytesWritten) {
  BstrCaptureStream sink;
  const OLECHAR unterminated[] = {u'a', u'b', u'c'};
  ULONG written = 0;
  EXPECT_EQ(sink.Write(unterminated, 2 * sizeof(OLECHAR), &written), S_OK);
  BSTR captured = sink.detach();
  EXPECT_EQ(Units(captured, captured + SysStringLen(captured)), (Units{u'a', u'b'}));
  SysFreeString(captured);
}

TEST(BstrCaptureStream, HasNothingToReadAndAnswersOnlyItsOwnInterfaces) {
  BstrCaptureStream sink;
  BYTE buffer[4] = {};
  ULONG read = 99;
  EXPECT_EQ(sink.Read(buffer, sizeof buffer, &read), E_NOTIMPL);
  EXPECT_EQ(read, 0u);
  void* out = nullptr;
  EXPECT_EQ(sink.QueryInterface(IID_ISequentialStream, &out), S_OK);
  EXPECT_EQ(out, static_cast<ISequentialStream*>(&sink));
  EXPECT_EQ(sink.QueryInterface(IID_IStream, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
}  // namespace qern::testing
