// The codec's main stream: construction and destruction, binding, close, reset, seek and the two properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/fault_stream.h"
#include "support/test_codec.h"

namespace qern::testing {
namespace {

// Drives the codec through binding, closing, rewinding and seeking its main stream, and watches
// reference counts, recorded seeks and the unread count. init takes a reference on the new stream,
// lets the former one go, rewinds and clears the count, while the string mode and the write side
// stay as they were. Many tests then call loadHeader to show that count and position still agree.
// init uses the caller's stream, initRead a copy of the caller's bytes and initRead2 the caller's
// global memory block itself.
constexpr HRESULT kSeekFault = STG_E_SEEKERROR;

class MainStreamTest : public ::testing::Test {
 protected:
  // Type 12 with a 2-byte body at offset 0, type 5 at 5, type 6 at 7 and a lone byte at 9, too
  // short for a header. Declared before codec_ so that it outlives the codec's reference.
  FaultStream stream_{std::vector<BYTE>{0x40, 0x0C, 0x02, 0x00, 0x07, 0x00, 0x05, 0x00, 0x06, 0x00}};
  TestCodec codec_;
  QERNHeaderDataTag hdr_{};
  VARIANT_BOOL isEnd_ = VARIANT_FALSE;
};

// ---- Construction and destruction -------------------------------------------------------------

TEST_F(MainStreamTest, NewObjectHasNoStreamAndEmptyWriteSide) {
  EXPECT_EQ(codec_.mainStream(), nullptr);
  EXPECT_EQ(codec_.unreadCount(), 0);
  EXPECT_EQ(codec_.countedStrings(), 0u);
  EXPECT_EQ(codec_.stack().count(), 0);
  EXPECT_EQ(codec_.stack().capacity(), 0);
  EXPECT_FALSE(codec_.scratch().body);
  EXPECT_EQ(codec_.current().open, 0u);
  EXPECT_EQ(codec_.current().recordType, 0xFFFF);
}

TEST_F(MainStreamTest, WithoutStreamReadingFailsButCloseAndUnreadCountAnswer) {
  ULONG value = 0xABCD;
  EXPECT_EQ(codec_.Size(&value), E_UNEXPECTED);
  // Without a stream the output is not touched, whereas a failing Stat leaves 0 in it.
  EXPECT_EQ(value, 0xABCDu);
  EXPECT_EQ(codec_.reset(), E_FAIL);
  EXPECT_EQ(codec_.seek(1), E_FAIL);
  EXPECT_EQ(codec_.loadHeader(&hdr_, &isEnd_), E_UNEXPECTED);
  EXPECT_EQ(codec_.close(), S_OK);
  EXPECT_EQ(codec_.close(), S_OK);
  EXPECT_EQ(codec_.UnreadBytesForCurRec(&value), S_OK);
  EXPECT_EQ(value, 0u);
}

// Records still open at destruction: every body stream and the main stream go exactly once, the
// stack entries from the outermost first, then the scratch and current bodies, then the main stream.
TEST(MainStreamDestruction, ReleasesEveryStreamOnceInOrder) {
  FaultStream outer, inner, scratch, current, mainStream;
  auto codec = std::make_unique<TestCodec>();
  ASSERT_EQ(codec->init(&mainStream), S_OK);
  for (FaultStream* body : {&outer, &inner}) {
    // The local frame gives its reference back at the end of each round, which leaves the test's
    // and the stack entry's: the 2 expected below.
    RecordFrame frame;
    frame.body.assign(body);
    frame.open = 1;
    ASSERT_TRUE(codec->stack().push(frame));
  }
  codec->scratch().body.assign(&scratch);
  codec->setBody(&current);

  std::vector<std::string> released;
  const std::vector<std::pair<FaultStream*, std::string>> named = {
      {&outer, "outer"}, {&inner, "inner"}, {&scratch, "scratch"}, {&current, "current"}, {&mainStream, "main"}};
  for (const auto& [stream, name] : named) {
    EXPECT_EQ(stream->refCount(), 2) << name;
    // The init capture copies the name, because a structured binding cannot be captured directly
    // before C++20. The hooks are set after the set-up so that releases made by the loop's local
    // frames are not recorded.
    stream->onRelease([&released, name = name] { released.push_back(name); });
  }
  // This is unique_ptr's reset, which destroys the codec, not the codec's own reset.
  codec.reset();

  EXPECT_EQ(released, (std::vector<std::string>{"outer", "inner", "scratch", "current", "main"}));
  for (const auto& [stream, name] : named) EXPECT_EQ(stream->refCount(), 1) << name;
}

// ---- init -------------------------------------------------------------------------------------

TEST_F(MainStreamTest, InitAdoptsTheStreamAndRewindsIt) {
  // Position 4 and count 9 would both spoil the first header read, so init has to undo each.
  stream_.setPosition(4);
  codec_.setUnreadCount(9);
  ASSERT_EQ(codec_.init(&stream_), S_OK);
  EXPECT_EQ(codec_.mainStream(), &stream_);
  EXPECT_EQ(stream_.refCount(), 2);
  EXPECT_EQ(stream_.seeks(), (std::vector<SeekArgs>{{0, STREAM_SEEK_SET}}));
  EXPECT_EQ(stream_.position(), 0u);
  EXPECT_EQ(codec_.unreadCount(), 0);
}

// Null is refused before anything changes: the count of 2 still fits the position, so the next
// loadHeader skips from 3 to 5 and finds type 5.
TEST_F(MainStreamTest, InitWithNullKeepsThePreviousStream) {
  ASSERT_EQ(codec_.init(&stream_), S_OK);
  ASSERT_EQ(codec_.loadHeader(&hdr_, &isEnd_), S_OK);
  const size_t seeks = stream_.seeks().size();
  EXPECT_EQ(codec_.init(nullptr), E_POINTER);
  EXPECT_EQ(codec_.mainStream(), &stream_);
  EXPECT_EQ(stream_.refCount(), 2);
  EXPECT_EQ(stream_.seeks().size(), seeks) << "nothing is rewound";
  EXPECT_EQ(codec_.unreadCount(), 2);
  ASSERT_EQ(codec_.loadHeader(&hdr_, &isEnd_), S_OK);
  EXPECT_EQ(hdr_.recordType, 5);
}

TEST_F(MainStreamTest, InitWithAnotherStreamReleasesThePreviousOnce) {
  FaultStream next({0x00, 0x05});
  ASSERT_EQ(codec_.init(&stream_), S_OK);
  ASSERT_EQ(codec_.init(&next), S_OK);
  EXPECT_EQ(stream_.refCount(), 1);
  EXPECT_EQ(next.refCount(), 2);
  ASSERT_EQ(codec_.close(), S_OK);
  EXPECT_EQ(next.refCount(), 1);
}

// The new reference must be taken before the old one is given back: the count then runs 2, 3, 2.
// The other way round it would pass through 1, and a stream held by the codec alone would be
// destroyed before it is taken again.
TEST_F(MainStreamTest, InitWithTheHeldStreamKeepsItAliveAndRewinds) {
  ASSERT_EQ(codec_.init(&stream_), S_OK);
  ASSERT_EQ(codec_.loadHeader(&hdr_, &isEnd_), S_OK);
  stream_.onRelease([this] { EXPECT_GE(stream_.refCount(), 2) << "released before it was taken again"; });
  ASSERT_EQ(codec_.init(&stream_), S_OK);
  // The fixture's codec gives its reference back at teardown, leaving 1, which the hook's check
  // would report as a failure.
  stream_.onRelease(nullptr);
  EXPECT_EQ(stream_.refCount(), 2);
  EXPECT_EQ(stream_.position(), 0u);
  EXPECT_EQ(codec_.unreadCount(), 0);
}

// Binding is not undone when the rewind fails: the stream is adopted and the count cleared, and
// only the status tells the caller that the stream was not rewound.
TEST_F(MainStreamTest, InitReturnsTheRewindFailureAndKeepsTheStream) {
  stream_.failOn(StreamCall::Seek, kSeekFault);
  codec_.setUnreadCount(5);
  EXPECT_EQ(codec_.init(&stream_), kSeekFault);
  EXPECT_EQ(codec_.mainStream(), &stream_);
  EXPECT_EQ(codec_.unreadCount(), 0);
}

TEST_F(MainStreamTest, BindingLeavesStringModeAndWriteSideAlone) {
  FaultStream counted({0x10, 0x01});
  ASSERT_EQ(codec_.init(&counted), S_OK);
  ASSERT_EQ(codec_.loadHeader(&hdr_, &isEnd_), S_OK);
  ASSERT_EQ(codec_.countedStrings(), 1u);
  FaultStream body;
  codec_.setBody(&body);
  codec_.current().open = 1;

  ASSERT_EQ(codec_.init(&stream_), S_OK);
  EXPECT_EQ(codec_.countedStrings(), 1u);
  EXPECT_EQ(codec_.current().body.get(), &body);
  EXPECT_EQ(codec_.current().open, 1u);
  // codec_ outlives the local body, so its reference has to go before the test returns.
  codec_.setBody(nullptr);
}

// ---- close, reset, seek -----------------------------------------------------------------------

TEST_F(MainStreamTest, CloseReleasesTheStreamAndKeepsCounters) {
  // Bytes 50 01 05 announce counted strings, type 1 and a body of 5. close clears neither the mode
  // nor the count, so UnreadBytesForCurRec goes on answering 5 without a stream.
  FaultStream counted({0x50, 0x01, 0x05});
  ASSERT_EQ(codec_.init(&counted), S_OK);
  ASSERT_EQ(codec_.loadHeader(&hdr_, &isEnd_), S_OK);
  ASSERT_EQ(codec_.unreadCount(), 5);
  EXPECT_EQ(codec_.close(), S_OK);
  EXPECT_EQ(codec_.mainStream(), nullptr);
  EXPECT_EQ(counted.refCount(), 1);
  EXPECT_EQ(codec_.unreadCount(), 5);
  EXPECT_EQ(codec_.countedStrings(), 1u);
  ULONG value = 0;
  EXPECT_EQ(codec_.UnreadBytesForCurRec(&value), S_OK);
  EXPECT_EQ(value, 5u);
  EXPECT_EQ(codec_.close(), S_OK);
  EXPECT_EQ(counted.refCount(), 1);
  EXPECT_EQ(codec_.reset(), E_FAIL);
  EXPECT_EQ(codec_.Size(&value), E_UNEXPECTED);
}

TEST_F(MainStreamTest, ResetRewindsSoTheFirstRecordIsReadAgain) {
  ASSERT_EQ(codec_.init(&stream_), S_OK);
  ASSERT_EQ(codec_.loadHeader(&hdr_, &isEnd_), S_OK);
  ASSERT_EQ(codec_.loadHeader(&hdr_, &isEnd_), S_OK);
  ASSERT_EQ(hdr_.recordType, 5);
  // Left uncleared, this 4 would make the next loadHeader skip to offset 4 and decode the wrong
  // bytes as a header.
  codec_.setUnreadCount(4);
  ASSERT_EQ(codec_.reset(), S_OK);
  EXPECT_EQ(stream_.seeks().back(), (SeekArgs{0, STREAM_SEEK_SET}));
  EXPECT_EQ(codec_.unreadCount(), 0);
  ASSERT_EQ(codec_.loadHeader(&hdr_, &isEnd_), S_OK);
  EXPECT_EQ(hdr_.recordType, 12);
}

TEST_F(MainStreamTest, SeekMovesRelativeAndClearsTheCount) {
  ASSERT_EQ(codec_.init(&stream_), S_OK);
  ASSERT_EQ(codec_.loadHeader(&hdr_, &isEnd_), S_OK);
  ASSERT_EQ(hdr_.headerLength, 3u);
  // From 3, behind the header, the move leads to 7. The count of 2 for the unread body must be
  // cleared with it, or loadHeader would go on to 9 and miss the type 6 header.
  ASSERT_EQ(codec_.seek(4), S_OK);
  EXPECT_EQ(stream_.position(), 7u);
  EXPECT_EQ(codec_.unreadCount(), 0);
  ASSERT_EQ(codec_.loadHeader(&hdr_, &isEnd_), S_OK);
  EXPECT_EQ(hdr_.recordType, 6) << "the next header is decoded where seek put the stream";

  ASSERT_EQ(codec_.seek(-4), S_OK);
  EXPECT_EQ(stream_.seeks().back(), (SeekArgs{-4, STREAM_SEEK_CUR}));
  EXPECT_EQ(stream_.position(), 5u);
}

// A stream error becomes E_FAIL here, while init passes the stream's own status on. The count may
// only be cleared after the seek has succeeded, since otherwise it would no longer match the
// unmoved position.
TEST_F(MainStreamTest, ResetAndSeekAnswerFailForAFailingSeekAndKeepTheCount) {
  ASSERT_EQ(codec_.init(&stream_), S_OK);
  stream_.failOn(StreamCall::Seek, kSeekFault);
  codec_.setUnreadCount(4);
  EXPECT_EQ(codec_.reset(), E_FAIL);
  EXPECT_EQ(codec_.seek(2), E_FAIL);
  EXPECT_EQ(codec_.unreadCount(), 4);
  EXPECT_EQ(stream_.position(), 0u);
}

TEST_F(MainStreamTest, SeekBeforeTheStartFails) {
  ASSERT_EQ(codec_.init(&stream_), S_OK);
  codec_.setUnreadCount(2);
  EXPECT_EQ(codec_.seek(-1), E_FAIL);
  EXPECT_EQ(codec_.unreadCount(), 2);
}

// ---- Size and UnreadBytesForCurRec ------------------------------------------------------------

TEST_F(MainStreamTest, SizeIsTheWholeStreamWhereverThePosition) {
  ASSERT_EQ(codec_.init(&stream_), S_OK);
  ASSERT_EQ(codec_.seek(7), S_OK);
  ULONG size = 0;
  // The size comes from the stream's Stat, so the position of 7 plays no part in it.
  ASSERT_EQ(codec_.Size(&size), S_OK);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(codec_.Size(nullptr), E_POINTER);
}

TEST_F(MainStreamTest, SizeReturnsTheStatFailureWithZero) {
  ASSERT_EQ(codec_.init(&stream_), S_OK);
  stream_.failOn(StreamCall::Stat, STG_E_ACCESSDENIED);
  ULONG size = 0xABCD;
  EXPECT_EQ(codec_.Size(&size), STG_E_ACCESSDENIED);
  EXPECT_EQ(size, 0u);
}

// The 64-bit count is cut to 32 bits: -2 becomes 0xFFFFFFFE and 0x100000005 becomes 5. A caller
// has to read the value as signed to notice an overrun, and cannot tell that from a body of nearly
// 4 GB.
TEST_F(MainStreamTest, UnreadBytesReportsTheLow32BitsOfTheCount) {
  EXPECT_EQ(codec_.UnreadBytesForCurRec(nullptr), E_POINTER);
  struct Case {
    LONGLONG count;
    ULONG reported;
  };
  for (const Case& c : {Case{0, 0}, Case{9, 9}, Case{-2, 0xFFFFFFFEu}, Case{0xFFFFFFFFLL, 0xFFFFFFFFu},
                        Case{0x100000005LL, 5}}) {
    codec_.setUnreadCount(c.count);
    ULONG value = 0xABCD;
    ASSERT_EQ(codec_.UnreadBytesForCurRec(&value), S_OK);
    EXPECT_EQ(value, c.reported) << c.count;
  }
}

TEST_F(MainStreamTest, ReadingPastTheBodyShowsAsNegativeUnreadBytes) {
  ASSERT_EQ(codec_.init(&stream_), S_OK);
  ASSERT_EQ(codec_.loadHeader(&hdr_, &isEnd_), S_OK);
  LONG value = 0;
  ASSERT_EQ(codec_.loadLong(&value, &isEnd_), S_OK);
  ULONG unread = 0;
  ASSERT_EQ(codec_.UnreadBytesForCurRec(&unread), S_OK);
  EXPECT_EQ(unread, 0xFFFFFFFEu);
}

// ---- initRead and initRead2 over the platform's memory streams --------------------------------

const std::vector<BYTE> kNested = {0x40, 0x0C, 0x09, 0x00, 0x07, 0x40, 0x0D, 0x04, 0x61, 0x62, 0x63, 0x00};

TEST_F(MainStreamTest, ConstructionGivesTheCurrentFrameAnEmptyBody) {
  ASSERT_TRUE(codec_.current().body);
  STATSTG stat{};
  ASSERT_EQ(codec_.current().body->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 0u);
}

TEST_F(MainStreamTest, InitReadCopiesTheBytesAndWalksThem) {
  std::vector<BYTE> host = kNested;
  ASSERT_EQ(codec_.initRead(host.data(), static_cast<ULONG>(host.size())), S_OK);
  // Overwriting the source shows up in the reads below if the codec kept the pointer instead of a
  // copy.
  std::fill(host.begin(), host.end(), 0xFF);

  ULONG value = 0;
  ASSERT_EQ(codec_.Size(&value), S_OK);
  EXPECT_EQ(value, 12u);
  ASSERT_EQ(codec_.UnreadBytesForCurRec(&value), S_OK);
  EXPECT_EQ(value, 0u);

  ASSERT_EQ(codec_.loadHeader(&hdr_, &isEnd_), S_OK);
  EXPECT_EQ(hdr_.recordType, 12);
  EXPECT_EQ(codec_.unreadCount(), 9);
  USHORT number = 0;
  ASSERT_EQ(codec_.loadUShort(&number, &isEnd_), S_OK);
  EXPECT_EQ(number, 7);
  ASSERT_EQ(codec_.readHeader(&hdr_, &isEnd_), S_OK);
  EXPECT_EQ(hdr_.recordType, 13);
  EXPECT_EQ(hdr_.byteValueLength, 4u);
  BYTE text[4] = {};
  ASSERT_EQ(codec_.loadBlock(text, 4, &isEnd_), S_OK);
  EXPECT_EQ(std::vector<BYTE>(text, text + 4), (std::vector<BYTE>{0x61, 0x62, 0x63, 0x00}));
  ASSERT_EQ(codec_.loadHeader(&hdr_, &isEnd_), S_OK);
  EXPECT_EQ(isEnd_, VARIANT_TRUE);

  ASSERT_EQ(codec_.reset(), S_OK);
  ASSERT_EQ(codec_.loadHeader(&hdr_, &isEnd_), S_OK);
  EXPECT_EQ(hdr_.recordType, 12);
  // After the 3-byte header the stream stands at 3, so -4 would lead to -1; the refused seek
  // leaves the count at 9.
  EXPECT_EQ(codec_.seek(-4), E_FAIL) << "the target lies before the start";
  EXPECT_EQ(codec_.unreadCount(), 9);
}

TEST_F(MainStreamTest, InitReadOfNoBytesReadsAsTheEnd) {
  for (UINT mode : {UINT(GMEM_MOVEABLE), UINT(GMEM_FIXED)}) {
    SCOPED_TRACE(mode);
    TestCodec codec(mode);
    // One real byte is there, but the length of 0 must keep it out of the stream; if it were
    // copied, Size would be 1.
    BYTE host = 0x40;
    ASSERT_EQ(codec.initRead(&host, 0), S_OK);
    ULONG size = 0xABCD;
    ASSERT_EQ(codec.Size(&size), S_OK);
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(codec.loadHeader(&hdr_, &isEnd_), S_OK);
    EXPECT_EQ(isEnd_, VARIANT_TRUE);
  }
}

// The mode the object was made with is the block's: a fixed block's handle is its data.
TEST_F(MainStreamTest, InitReadCopiesIntoABlockOfTheObjectsMode) {
  for (UINT mode : {UINT(GMEM_MOVEABLE), UINT(GMEM_FIXED)}) {
    SCOPED_TRACE(mode);
    TestCodec codec(mode);
    BYTE host[3] = {1, 2, 3};
    ASSERT_EQ(codec.initRead(host, sizeof host), S_OK);
    HGLOBAL block = nullptr;
    // The handle still belongs to the stream, so the test locks and unlocks it but must not free
    // it.
    ASSERT_EQ(GetHGlobalFromStream(codec.mainStream(), &block), S_OK);
    void* data = GlobalLock(block);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data == static_cast<void*>(block), mode == GMEM_FIXED);
    EXPECT_EQ(static_cast<BYTE*>(data)[2], 3);
    GlobalUnlock(block);
  }
}

TEST_F(MainStreamTest, InitReadInFixedModeReadsTheSame) {
  TestCodec codec(GMEM_FIXED);
  std::vector<BYTE> host = kNested;
  ASSERT_EQ(codec.initRead(host.data(), static_cast<ULONG>(host.size())), S_OK);
  ULONG size = 0;
  ASSERT_EQ(codec.Size(&size), S_OK);
  EXPECT_EQ(size, 12u);
  ASSERT_EQ(codec.loadHeader(&hdr_, &isEnd_), S_OK);
  EXPECT_EQ(hdr_.byteValueLength, 9u);
}

// The null check comes before the previous stream is let go, and the length of 4 passed with it
// does not matter.
TEST_F(MainStreamTest, InitReadWithNullKeepsThePreviousStreamReadable) {
  ASSERT_EQ(codec_.init(&stream_), S_OK);
  EXPECT_EQ(codec_.initRead(nullptr, 4), E_POINTER);
  EXPECT_EQ(codec_.initRead2(nullptr, 4), E_POINTER);
  EXPECT_EQ(codec_.mainStream(), &stream_);
  EXPECT_EQ(stream_.refCount(), 2);
  ASSERT_EQ(codec_.loadHeader(&hdr_, &isEnd_), S_OK);
  EXPECT_EQ(hdr_.recordType, 12);
}

TEST_F(MainStreamTest, InitReadAndInitRead2ReleaseThePreviousStreamOnce) {
  ASSERT_EQ(codec_.init(&stream_), S_OK);
  BYTE host[2] = {0x00, 0x05};
  ASSERT_EQ(codec_.initRead(host, 2), S_OK);
  EXPECT_EQ(stream_.refCount(), 1);

  ASSERT_EQ(codec_.init(&stream_), S_OK);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 2);
  ASSERT_NE(block, nullptr);
  // The BYTE pointer carries the block's handle, not the address of its data.
  ASSERT_EQ(codec_.initRead2(static_cast<BYTE*>(block), 2), S_OK);
  EXPECT_EQ(stream_.refCount(), 1);
  // The codec's stream works on the block itself, so it has to go before the block is freed.
  ASSERT_EQ(codec_.close(), S_OK);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST_F(MainStreamTest, StringModeSurvivesInitReadUntilTheNextHeader) {
  BYTE counted[2] = {0x10, 0x01};
  ASSERT_EQ(codec_.initRead(counted, 2), S_OK);
  ASSERT_EQ(codec_.loadHeader(&hdr_, &isEnd_), S_OK);
  BYTE terminated[2] = {0x00, 0x01};
  ASSERT_EQ(codec_.initRead(terminated, 2), S_OK);
  EXPECT_EQ(codec_.countedStrings(), 1u);
  ASSERT_EQ(codec_.loadHeader(&hdr_, &isEnd_), S_OK);
  EXPECT_EQ(codec_.countedStrings(), 0u);
}

// The host's block is read in place: its size, not ulLength, is the stream's, later changes show,
// and the block stays the host's after the stream is gone.
TEST_F(MainStreamTest, InitRead2ReadsTheHostsBlockInPlace) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 8);
  ASSERT_NE(block, nullptr);
  auto* data = static_cast<BYTE*>(GlobalLock(block));
  const BYTE bytes[8] = {0x40, 0x0C, 0x02, 0x00, 0x07, 0x00, 0x05, 0x00};
  std::copy(bytes, bytes + 8, data);

  ASSERT_EQ(codec_.initRead2(static_cast<BYTE*>(block), 3), S_OK);
  ULONG size = 0;
  ASSERT_EQ(codec_.Size(&size), S_OK);
  EXPECT_EQ(size, 8u);
  // Changed after binding: type 12 becomes 13 only if the stream reads the host's memory and not a
  // copy.
  data[1] = 0x0D;
  ASSERT_EQ(codec_.loadHeader(&hdr_, &isEnd_), S_OK);
  EXPECT_EQ(hdr_.recordType, 13);
  GlobalUnlock(block);

  ASSERT_EQ(codec_.close(), S_OK);
  // Had the stream's last release freed the block, this size query and the GlobalFree below would
  // be using a dead handle.
  EXPECT_EQ(GlobalSize(block), 8u);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

// Our platform layer refuses a handle it did not hand out; the platform itself does not promise to.
#if !defined(_WIN32)
TEST_F(MainStreamTest, InitRead2WithAnUnknownHandleLeavesNoStream) {
  ASSERT_EQ(codec_.init(&stream_), S_OK);
  // Zeroed memory on both sides of the handle: no platform bookkeeping can be found there.
  alignas(64) BYTE foreign[256] = {};
  const HRESULT status = codec_.initRead2(foreign + 128, 4);
  EXPECT_TRUE(FAILED(status));
  // Unlike a null argument, a refused handle costs the previous stream: it has been released, and
  // the codec is left unbound.
  EXPECT_EQ(codec_.mainStream(), nullptr);
  EXPECT_EQ(stream_.refCount(), 1);
  ULONG size = 0;
  EXPECT_EQ(codec_.Size(&size), E_UNEXPECTED);
}

// A host that passes its bytes where the handle belongs: refused, the memory before them unread.
TEST_F(MainStreamTest, InitRead2WithTheHostsBytesInsteadOfAHandleIsRefused) {
  auto bytes = std::make_unique<BYTE[]>(6);
  std::memcpy(bytes.get(), "\x40\x0C\x01\x07\x00\x00", 6);
  EXPECT_EQ(codec_.initRead2(bytes.get(), 6), E_INVALIDARG);
  EXPECT_EQ(codec_.mainStream(), nullptr);
}
#endif

TEST_F(MainStreamTest, InitAdoptsAPlatformMemoryStream) {
  IStream* memory = nullptr;
  // TRUE makes the stream free its memory on its last release, so the test frees nothing.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &memory), S_OK);
  const BYTE bytes[3] = {0x40, 0x0C, 0x00};
  ULONG written = 0;
  ASSERT_EQ(memory->Write(bytes, 3, &written), S_OK);
  // The write left the position at 3; init's rewind is what lets the header be read.
  ASSERT_EQ(codec_.init(memory), S_OK);
  // The codec holds its own reference, so the creator's can go while the stream is still in use.
  memory->Release();
  ASSERT_EQ(codec_.loadHeader(&hdr_, &isEnd_), S_OK);
  EXPECT_EQ(hdr_.recordType, 12);
  EXPECT_EQ(hdr_.headerLength, 3u);
}

}  // namespace
}  // namespace qern::testing
