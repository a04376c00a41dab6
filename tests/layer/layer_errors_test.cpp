// Failures of the host's stream reach the host with their status, what was being read and the
// record it was read in; both error styles carry the same Error.
#include <map>

#include "layer/layer_support.h"
#include "support/fault_stream.h"

namespace qern::testing {
namespace {

// Record 12 (ushort 7, "abc"), then record 2000 under schema 0x0551 holding record 13 (long -3).
const std::vector<BYTE> kStream = {
    0x40, 0x0C, 0x06, 0x00, 0x07, 0x61, 0x62, 0x63, 0x00,
    0x64, 0x00, 0x07, 0xD0, 0x05, 0x51, 0x07, 0x40, 0x0D, 0x04, 0xFF, 0xFF, 0xFF, 0xFD};
// Where each record starts, and where the data ends.
const std::map<uint64_t, uint16_t> kRecordAt = {{0, 12}, {9, 2000}, {16, 13}, {23, 0}};

// Walks the whole stream; returns the first error, checking every value read before it.
std::optional<Error> walk(Reader& reader) {
  for (;;) {
    Result<std::optional<Record>> next = reader.tryNext();
    if (!next) return next.error();
    if (!*next) return std::nullopt;
    Record rec = **next;
    if (rec.type() == 12) {
      Result<uint16_t> copies = rec.tryUShort();
      if (!copies) return copies.error();
      EXPECT_EQ(*copies, 7);
      Result<std::string> title = rec.tryString();
      if (!title) return title.error();
      EXPECT_EQ(*title, "abc");
    } else {
      Result<std::optional<Record>> child = rec.tryNextChild();
      if (!child) return child.error();
      EXPECT_EQ((*child)->type(), 13);
      Result<int32_t> value = (*child)->tryLong();
      if (!value) return value.error();
      EXPECT_EQ(*value, -3);
    }
  }
}

// Every Read of the walk, failing in turn: the walk stops with that status and names the record
// the read was for (none before the first header).
TEST(LayerErrors, AFailingReadCarriesItsStatusAndRecord) {
  int failures = 0;
  for (int nth = 1; nth <= 40; ++nth) {
    FaultStream stream(kStream);
    stream.failOn(StreamCall::Read, STG_E_READFAULT, nth);
    std::optional<Error> e;
    {
      Reader reader = Reader::overStream(&stream);
      e = walk(reader);
    }
    EXPECT_EQ(stream.refCount(), 1);
    if (!e) {
      EXPECT_LT(stream.callCount(StreamCall::Read), nth) << "read " << nth << " failed unreported";
      break;
    }
    ++failures;
    EXPECT_EQ(e->status, STG_E_READFAULT) << "read " << nth << ": " << e->message();
    ASSERT_TRUE(e->recordOffset.has_value()) << e->message();
    const auto found = kRecordAt.find(*e->recordOffset);
    ASSERT_NE(found, kRecordAt.end()) << e->message();
    if (e->recordType) {
      EXPECT_EQ(*e->recordType, found->second) << e->message();
    }
    EXPECT_FALSE(e->what.empty());
  }
  EXPECT_GT(failures, 6);
}

// A failing Seek of the component's (a header skip, a restart) or of the layer's own (moving back
// after an overrun) stops the walk with a failure status, never with a wrong value.
TEST(LayerErrors, AFailingSeekStopsTheWalk) {
  int failures = 0;
  for (int nth = 2; nth <= 30; ++nth) {
    FaultStream stream(kStream);
    stream.failOn(StreamCall::Seek, STG_E_SEEKERROR, nth);
    Reader reader = Reader::overStream(&stream);
    const std::optional<Error> e = walk(reader);
    if (!e) break;
    ++failures;
    EXPECT_TRUE(e->status == STG_E_SEEKERROR || e->status == E_FAIL) << "seek " << nth << ": " << e->message();
    EXPECT_TRUE(e->recordOffset.has_value()) << e->message();
  }
  EXPECT_GT(failures, 0);
}

TEST(LayerErrors, TheThrowingFormCarriesTheSameError) {
  FaultStream stream(kStream);
  Reader reader = Reader::overStream(&stream);
  Record rec = **reader.tryNext();
  stream.failOn(StreamCall::Read, STG_E_READFAULT);
  const Error expected = errorOf(rec.tryUShort());
  try {
    (void)rec.ushort();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.error().status, STG_E_READFAULT);
    EXPECT_EQ(e.error().what, expected.what);
    EXPECT_EQ(e.error().recordOffset, std::optional<uint64_t>(0));
    EXPECT_EQ(e.error().recordType, std::optional<uint16_t>(12));
    EXPECT_EQ(std::string(e.what()), "loadUShort failed with 0x8003001E in record 12 at offset 0");
  }
  // The range form throws the failure of finding the next record.
  stream.clearFaults();
  stream.failOn(StreamCall::Seek, STG_E_SEEKERROR);
  EXPECT_THROW(
      {
        for (Record r : reader.records()) (void)r;
      },
      Exception);
}

TEST(LayerErrors, ABindingFailureIsReportedWithTheCall) {
  const Error e = errorOf(Reader::tryOverStream(nullptr));
  EXPECT_EQ(e.status, E_POINTER);
  EXPECT_EQ(e.what, "init");
  EXPECT_FALSE(e.recordOffset.has_value());
  FaultStream stream(kStream);
  stream.failOn(StreamCall::Seek, STG_E_SEEKERROR);
  EXPECT_EQ(errorOf(Reader::tryOverStream(&stream)).status, STG_E_SEEKERROR);
}

}  // namespace
}  // namespace qern::testing
