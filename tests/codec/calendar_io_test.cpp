// Calendar values: the day numbers and seconds saved for a DATE, and the DATE loaded back.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/fault_stream.h"
#include "support/test_codec.h"

namespace qern::testing {
namespace {

using Bytes = std::vector<BYTE>;

constexpr HRESULT kStreamFault = STG_E_READFAULT;
constexpr DATE kSentinelDate = 777.0;
constexpr DATE kHalfMillisecond = 0.0005 / 86400.0;

constexpr DATE k20000101 = 36526.0;
constexpr DATE k15821004 = -115869.0;  // the platform's calendar is Gregorian all the way back
constexpr DATE k15821010 = -115863.0;
constexpr DATE k15821015 = -115858.0;
constexpr DATE k15821020 = -115853.0;

DATE timeOfDay(double seconds) { return seconds / 86400.0; }

Bytes bigEndian(LONG value) {
  const auto bits = static_cast<uint32_t>(value);
  return {static_cast<BYTE>(bits >> 24), static_cast<BYTE>(bits >> 16), static_cast<BYTE>(bits >> 8),
          static_cast<BYTE>(bits)};
}

class CalendarIoTest : public ::testing::Test {
 protected:
  // Makes the bytes the main stream: a memory stream the test keeps alive while the codec holds it.
  void bind(const Bytes& bytes) {
    auto stream = std::make_shared<FaultStream>(bytes);
    kept_.push_back(stream);
    ASSERT_EQ(codec_.init(stream.get()), S_OK);
  }
  // Gives the current frame a body stream the test can read.
  FaultStream& captureBody() {
    auto stream = std::make_shared<FaultStream>();
    kept_.push_back(stream);
    codec_.setBody(stream.get());
    return *stream;
  }

  std::vector<std::shared_ptr<FaultStream>> kept_;  // outlive the codec that holds them
  TestCodec codec_;
};

using Save = std::function<HRESULT(Codec&, DATE)>;
const Save kSaveDate = [](Codec& codec, DATE value) { return codec.saveDate(value); };
const Save kSaveTime = [](Codec& codec, DATE value) { return codec.saveTime(value); };
const Save kSaveDateTime = [](Codec& codec, DATE value) { return codec.saveDateTime(value); };

struct SaveRow {
  const char* name;
  Save save;
  DATE value;
  Bytes stored;
};

const SaveRow kSaveRows[] = {
    {"date 2000-01-01", kSaveDate, k20000101, {0x00, 0x25, 0x68, 0x58}},
    {"date ignores the time", kSaveDate, k20000101 + 0.75, {0x00, 0x25, 0x68, 0x58}},
    {"date 1899-12-30", kSaveDate, 0.0, {0x00, 0x24, 0xD9, 0xAA}},
    {"date 1899-12-29 06:00", kSaveDate, -1.25, {0x00, 0x24, 0xD9, 0xA9}},
    {"date 0100-01-01", kSaveDate, -657434.0, {0x00, 0x1A, 0xD1, 0x8E}},
    {"date 1582-10-04", kSaveDate, k15821004, {0x00, 0x23, 0x15, 0x17}},
    {"date 1582-10-15", kSaveDate, k15821015, {0x00, 0x23, 0x15, 0x18}},
    // a DATE the platform rejects leaves the record all zero, and year 0, month 0, day 0 is stored
    {"date rejected", kSaveDate, 1e300, {0x00, 0x1A, 0x42, 0xC2}},
    {"time 12:34:56", kSaveTime, k20000101 + timeOfDay(45296), {0x00, 0x00, 0xB0, 0xF0}},
    // the platform rounds to the nearest second: 12:34:56.789 is stored as 12:34:57
    {"time 12:34:56.789", kSaveTime, k20000101 + timeOfDay(45296.789), {0x00, 0x00, 0xB0, 0xF1}},
    {"time 18:00", kSaveTime, 0.75, {0x00, 0x00, 0xFD, 0x20}},
    {"time before 1899-12-30", kSaveTime, -1.25, {0x00, 0x00, 0x54, 0x60}},
    {"date and time 2000-01-01 12:00", kSaveDateTime, k20000101 + 0.5,
     {0x00, 0x25, 0x68, 0x58, 0x00, 0x00, 0xA8, 0xC0}},
    {"date and time 1899-12-29 06:00", kSaveDateTime, -1.25, {0x00, 0x24, 0xD9, 0xA9, 0x00, 0x00, 0x54, 0x60}},
};

TEST_F(CalendarIoTest, SavesStoreBigEndianDayNumbersAndSeconds) {
  for (const SaveRow& row : kSaveRows) {
    SCOPED_TRACE(row.name);
    FaultStream& body = captureBody();
    EXPECT_EQ(row.save(codec_, row.value), S_OK);
    EXPECT_EQ(body.bytes(), row.stored);
    EXPECT_EQ(body.callCount(StreamCall::Write), static_cast<int>(row.stored.size() / 4));
  }
}

using Load = std::function<HRESULT(Codec&, DATE*, VARIANT_BOOL*)>;
const Load kLoadDate = [](Codec& codec, DATE* value, VARIANT_BOOL* end) { return codec.loadDate(value, end); };
const Load kLoadTime = [](Codec& codec, DATE* value, VARIANT_BOOL* end) { return codec.loadTime(value, end); };
const Load kLoadDateTime = [](Codec& codec, DATE* value, VARIANT_BOOL* end) {
  return codec.loadDateTime(value, end);
};

struct LoadRow {
  const char* name;
  Load load;
  Bytes stored;
  DATE value;
  LONGLONG consumed;
};

const LoadRow kLoadRows[] = {
    {"date 2000-01-01", kLoadDate, {0x00, 0x25, 0x68, 0x58, 0x00, 0x00, 0xA8, 0xC0}, k20000101, 4},
    {"date 1899-12-29", kLoadDate, {0x00, 0x24, 0xD9, 0xA9}, -1.0, 4},
    {"date 1582-10-04", kLoadDate, {0x00, 0x23, 0x15, 0x17}, k15821004, 4},
    {"date 1582-10-15", kLoadDate, {0x00, 0x23, 0x15, 0x18}, k15821015, 4},
    {"date 0100-01-01", kLoadDate, {0x00, 0x1A, 0xD1, 0x8E}, -657434.0, 4},
    {"date 6700-03-01", kLoadDate, bigEndian(4168243), 1753225.0, 4},
    // a time is a time-only DATE, converted on 1899-12-30
    {"time 12:34:56", kLoadTime, {0x00, 0x00, 0xB0, 0xF0}, timeOfDay(45296), 4},
    {"time 23:59:59", kLoadTime, {0x00, 0x01, 0x51, 0x7F}, timeOfDay(86399), 4},
    {"time midnight", kLoadTime, {0x00, 0x00, 0x00, 0x00}, 0.0, 4},
    {"date and time 2000-01-01 12:00", kLoadDateTime, {0x00, 0x25, 0x68, 0x58, 0x00, 0x00, 0xA8, 0xC0},
     k20000101 + 0.5, 8},
    {"date and time 1899-12-29 06:00", kLoadDateTime, {0x00, 0x24, 0xD9, 0xA9, 0x00, 0x00, 0x54, 0x60}, -1.25, 8},
};

TEST_F(CalendarIoTest, LoadsDeliverTheDateOfTheStoredValues) {
  for (const LoadRow& row : kLoadRows) {
    SCOPED_TRACE(row.name);
    bind(row.stored);
    DATE value = kSentinelDate;
    VARIANT_BOOL end = VARIANT_TRUE;
    EXPECT_EQ(row.load(codec_, &value, &end), S_OK);
    EXPECT_NEAR(value, row.value, kHalfMillisecond);
    EXPECT_EQ(end, VARIANT_FALSE);
    EXPECT_EQ(codec_.unreadCount(), -row.consumed);
  }
}

TEST_F(CalendarIoTest, DaysTheReformSkippedLoadBackTenDaysLater) {
  FaultStream& body = captureBody();
  ASSERT_EQ(codec_.saveDate(k15821010), S_OK);
  EXPECT_EQ(body.bytes(), (Bytes{0x00, 0x23, 0x15, 0x1D}));
  bind(body.bytes());
  DATE value = kSentinelDate;
  VARIANT_BOOL end = VARIANT_TRUE;
  EXPECT_EQ(codec_.loadDate(&value, &end), S_OK);
  EXPECT_EQ(value, k15821020);
}

// Every third day of the platform's range (all weekdays and month lengths, 0100-01-01, 6700-03-01
// and 9999-12-31 among them) but the ten the reform skipped, saved and loaded back.
TEST_F(CalendarIoTest, DatesOutsideTheReformGapComeBackUnchanged) {
  FaultStream& body = captureBody();
  std::vector<DATE> saved;
  for (int day = -657434; day <= 2958465; day += 3) {
    if (day < -115868 || day > -115859) saved.push_back(day);
  }
  saved.push_back(2958465);
  for (const DATE day : saved) ASSERT_EQ(codec_.saveDate(day), S_OK);
  bind(body.bytes());
  int failures = 0;
  for (const DATE expected : saved) {
    DATE value = kSentinelDate;
    VARIANT_BOOL end = VARIANT_TRUE;
    if (codec_.loadDate(&value, &end) != S_OK || value != expected || end != VARIANT_FALSE) {
      ADD_FAILURE() << "day " << expected << " came back as " << value;
      if (++failures == 10) break;
    }
  }
}

TEST_F(CalendarIoTest, EverySecondOfTheDayComesBackUnchanged) {
  FaultStream& body = captureBody();
  for (int second = 0; second < 86400; ++second) ASSERT_EQ(codec_.saveTime(k20000101 + timeOfDay(second)), S_OK);
  ASSERT_EQ(body.bytes().size(), 4u * 86400);
  EXPECT_EQ(Bytes(body.bytes().end() - 4, body.bytes().end()), bigEndian(86399));
  bind(body.bytes());
  int failures = 0;
  for (int second = 0; second < 86400 && failures < 10; ++second) {
    DATE value = kSentinelDate;
    VARIANT_BOOL end = VARIANT_TRUE;
    EXPECT_EQ(codec_.loadTime(&value, &end), S_OK);
    if (std::abs(value - timeOfDay(second)) > kHalfMillisecond) {
      ADD_FAILURE() << "second " << second << " came back as " << value * 86400;
      ++failures;
    }
  }
}

// A short read is no failure: the conversion runs on what arrived and the flag tells of it.
TEST_F(CalendarIoTest, AtTheEndOfTheDataTheFlagIsSetAndTheStatusStaysOk) {
  struct Row {
    const char* name;
    Load load;
    Bytes stored;
    DATE value;
  };
  const Row kRows[] = {
      // day number 0 is year -4713, which the platform rejects: the DATE stays 0.0
      {"date, nothing left", kLoadDate, {}, 0.0},
      {"time, nothing left", kLoadTime, {}, 0.0},
      // 0x00 0x01 and two missing bytes are 65536 seconds: 18:12:16
      {"time, two bytes left", kLoadTime, {0x00, 0x01}, timeOfDay(65536)},
      // the date arrives whole, the time not at all; the flag tells of the second read
      {"date and time, the date left", kLoadDateTime, {0x00, 0x25, 0x68, 0x58}, k20000101},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    bind(row.stored);
    DATE value = kSentinelDate;
    VARIANT_BOOL end = VARIANT_FALSE;
    EXPECT_EQ(row.load(codec_, &value, &end), S_OK);
    EXPECT_NEAR(value, row.value, kHalfMillisecond);
    EXPECT_EQ(end, VARIANT_TRUE);
    EXPECT_EQ(codec_.unreadCount(), -static_cast<LONGLONG>(row.stored.size()));
  }
}

TEST_F(CalendarIoTest, LoadDateTimeFlagsOnlyTheSecondRead) {
  bind({0x00, 0x25, 0x68, 0x58, 0x00, 0x00, 0xA8, 0xC0});
  DATE value = kSentinelDate;
  VARIANT_BOOL end = VARIANT_TRUE;
  EXPECT_EQ(codec_.loadDateTime(&value, &end), S_OK);
  EXPECT_EQ(end, VARIANT_FALSE);
  EXPECT_EQ(codec_.loadDateTime(&value, &end), S_OK);  // both reads at the end
  EXPECT_EQ(end, VARIANT_TRUE);
}

#if !defined(_WIN32)
// Our platform layer rejects an hour of 24 or more, so a seconds value of a day or more loads as 0.0.
TEST_F(CalendarIoTest, ATimeOfADayOrMoreLoadsAsTheRejectedRecordLeavesIt) {
  bind(bigEndian(90000));
  DATE value = kSentinelDate;
  VARIANT_BOOL end = VARIANT_TRUE;
  EXPECT_EQ(codec_.loadTime(&value, &end), S_OK);
  EXPECT_EQ(value, 0.0);
}
#endif

TEST_F(CalendarIoTest, LoadsCheckTheirArgumentsAndTheMainStream) {
  for (const Load& load : {kLoadDate, kLoadTime, kLoadDateTime}) {
    bind({0x00, 0x25, 0x68, 0x58, 0x00, 0x00, 0xA8, 0xC0});
    DATE value = kSentinelDate;
    VARIANT_BOOL end = VARIANT_TRUE;
    EXPECT_EQ(load(codec_, nullptr, &end), E_UNEXPECTED);
    EXPECT_EQ(load(codec_, &value, nullptr), E_UNEXPECTED);
    EXPECT_EQ(value, kSentinelDate);
    EXPECT_EQ(end, VARIANT_TRUE);
    EXPECT_EQ(codec_.unreadCount(), 0);
    codec_.close();
    EXPECT_EQ(load(codec_, &value, &end), E_UNEXPECTED);
    EXPECT_EQ(value, kSentinelDate);
  }
}

// A failing read of either integer returns the stream's status; the DATE stays 0.0.
TEST_F(CalendarIoTest, AFailingReadReturnsTheStreamsStatus) {
  struct Row {
    const char* name;
    Load load;
    int failingRead;
  };
  const Row kRows[] = {
      {"date", kLoadDate, 1}, {"time", kLoadTime, 1}, {"date and time, first", kLoadDateTime, 1},
      {"date and time, second", kLoadDateTime, 2},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    auto stream = std::make_shared<FaultStream>(Bytes{0x00, 0x25, 0x68, 0x58, 0x00, 0x00, 0xA8, 0xC0});
    kept_.push_back(stream);
    ASSERT_EQ(codec_.init(stream.get()), S_OK);
    stream->failOn(StreamCall::Read, kStreamFault, row.failingRead);
    DATE value = kSentinelDate;
    VARIANT_BOOL end = VARIANT_TRUE;
    EXPECT_EQ(row.load(codec_, &value, &end), kStreamFault);
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(end, VARIANT_FALSE);
    EXPECT_EQ(codec_.unreadCount(), -4 * (row.failingRead - 1));
  }
}

TEST_F(CalendarIoTest, SavesWithoutABodyStreamAreUnexpected) {
  codec_.setBody(nullptr);
  for (const Save& save : {kSaveDate, kSaveTime, kSaveDateTime}) EXPECT_EQ(save(codec_, k20000101), E_UNEXPECTED);
}

TEST_F(CalendarIoTest, AFailingOrShortWriteIsReported) {
  for (const Save& save : {kSaveDate, kSaveTime, kSaveDateTime}) {
    FaultStream& failing = captureBody();
    failing.failOn(StreamCall::Write, STG_E_MEDIUMFULL);
    EXPECT_EQ(save(codec_, k20000101), STG_E_MEDIUMFULL);
    FaultStream& shortWrites = captureBody();
    shortWrites.writeCap(3);
    EXPECT_EQ(save(codec_, k20000101), E_OUTOFMEMORY);
  }
}

// saveDateTime takes back what it wrote when either of its writes fails or comes up short.
TEST_F(CalendarIoTest, AFailedSaveDateTimeLeavesTheBodyAsItWas) {
  struct Row {
    const char* name;
    std::function<void(FaultStream&)> plan;
    HRESULT status;
  };
  const Row kRows[] = {
      {"first write fails", [](FaultStream& s) { s.failOn(StreamCall::Write, STG_E_MEDIUMFULL, 2); }, STG_E_MEDIUMFULL},
      {"second write fails", [](FaultStream& s) { s.failOn(StreamCall::Write, STG_E_MEDIUMFULL, 3); }, STG_E_MEDIUMFULL},
      {"writes come up short", [](FaultStream& s) { s.writeCap(3); }, E_OUTOFMEMORY},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    FaultStream& body = captureBody();
    const BYTE earlier = 0x7E;
    ULONG written = 0;
    ASSERT_EQ(body.Write(&earlier, 1, &written), S_OK);  // a value written before stays
    row.plan(body);
    EXPECT_EQ(codec_.saveDateTime(k20000101 + 0.5), row.status);
    EXPECT_EQ(body.bytes(), Bytes{earlier});
    EXPECT_EQ(body.position(), 1u);
  }
}

}  // namespace
}  // namespace qern::testing
