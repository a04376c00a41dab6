// Scalar loads: decoded values, end-of-data flag, unread count and the status each load reports.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "support/fault_stream.h"
#include "support/test_codec.h"

namespace qern::testing {
namespace {

constexpr HRESULT kStreamFault = STG_E_READFAULT;
constexpr HRESULT kOddSuccess = static_cast<HRESULT>(0x00030001);

template <class T>
T sentinel() {
  T value;
  std::memset(&value, 0x5A, sizeof value);
  return value;
}

template <class T>
LONGLONG asLongLong(T value) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::bit_cast<LONGLONG>(static_cast<double>(value));
  } else {
    return static_cast<LONGLONG>(value);
  }
}

// One load of the (value, flag) shape, its result widened to 64 bits (a double as its bit pattern).
// A null value pointer passes null to the load.
struct Load {
  std::string name;
  LONGLONG sentinelValue;
  std::function<HRESULT(Codec&, LONGLONG*, VARIANT_BOOL*)> run;
};

template <class T>
Load makeLoad(const char* name, HRESULT (STDMETHODCALLTYPE Codec::*load)(T*, VARIANT_BOOL*)) {
  return Load{name, asLongLong(sentinel<T>()), [load](Codec& codec, LONGLONG* value, VARIANT_BOOL* flag) {
                T out = sentinel<T>();
                const HRESULT status = (codec.*load)(value ? &out : nullptr, flag);
                if (value) *value = asLongLong(out);
                return status;
              }};
}

const Load kByte = makeLoad("loadByte", &Codec::loadByte);
const Load kChar = makeLoad("loadChar", &Codec::loadChar);
const Load kSChar = makeLoad("loadSChar", &Codec::loadSChar);
const Load kShort = makeLoad("loadShort", &Codec::loadShort);
const Load kUShort = makeLoad("loadUShort", &Codec::loadUShort);
const Load kLong = makeLoad("loadLong", &Codec::loadLong);
const Load kULong = makeLoad("loadULong", &Codec::loadULong);
const Load kDouble = makeLoad("loadDouble", &Codec::loadDouble);
const Load k8_16 = makeLoad("load8_16", &Codec::load8_16);
const Load k16_32 = makeLoad("load16_32", &Codec::load16_32);
const Load kEnum = makeLoad("loadEnum", &Codec::loadEnum);
const Load kTwip = makeLoad("loadTwip", &Codec::loadTwip);

const std::vector<Load>& allSimpleLoads() {
  static const std::vector<Load> loads = {kByte, kChar, kSChar, kShort, kUShort, kLong,
                                          kULong, kDouble, k8_16, k16_32, kEnum, kTwip};
  return loads;
}

LONGLONG doubleBits(double value) { return std::bit_cast<LONGLONG>(value); }

class ValueReaderTest : public ::testing::Test {
 protected:
  // The codec lets go of the previous stream before that stream is destroyed.
  void bind(std::vector<BYTE> bytes) {
    auto next = std::make_unique<FaultStream>(std::move(bytes));
    ASSERT_EQ(codec_.init(next.get()), S_OK);
    stream_ = std::move(next);
  }

  std::unique_ptr<FaultStream> stream_;
  TestCodec codec_;
  VARIANT_BOOL isEnd_ = 7;
};

// ---- Decoded values ---------------------------------------------------------------------------

struct ValueCase {
  const Load* load;
  std::vector<BYTE> bytes;
  LONGLONG expected;
  VARIANT_BOOL isEnd;
  ULONG consumed;
};

TEST_F(ValueReaderTest, DecodesEachFormAndCountsWhatArrived) {
  const VARIANT_BOOL T = VARIANT_TRUE;
  const VARIANT_BOOL F = VARIANT_FALSE;
  const std::vector<ValueCase> cases = {
      {&kByte, {0xFF, 0xEE}, 255, F, 1},
      {&kByte, {}, 0, T, 0},
      {&kChar, {0x80}, 128, F, 1},
      {&kSChar, {0xFF}, -1, F, 1},
      {&kSChar, {0x7F}, 127, F, 1},
      {&kShort, {0x12, 0x34, 0xEE}, 4660, F, 2},
      {&kShort, {0xFF, 0xFE}, -2, F, 2},
      {&kShort, {0x12}, 0x1200, T, 1},  // what arrived is most significant
      {&kShort, {}, 0, T, 0},
      {&kUShort, {0xFF, 0xFE}, 65534, F, 2},
      {&kLong, {0x12, 0x34, 0x56, 0x78, 0xEE}, 0x12345678, F, 4},
      {&kLong, {0xFF, 0xFF, 0xFF, 0xFE}, -2, F, 4},
      {&kLong, {0x81, 0x02}, static_cast<LONG>(0x81020000u), T, 2},
      {&kLong, {}, 0, T, 0},
      {&kULong, {0x80, 0x00, 0x00, 0x01}, 0x80000001LL, F, 4},
      {&kULong, {0x12, 0x34, 0x56}, 0x12345600LL, T, 3},
      {&kDouble, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, doubleBits(1.0), F, 8},
      {&kDouble, {0xC0, 0x00, 0, 0, 0, 0, 0, 0}, doubleBits(-2.0), F, 8},
      {&kDouble, {0x7F, 0xF8, 0, 0, 0, 0, 0, 0x01}, 0x7FF8000000000001LL, F, 8},
      {&kDouble, {0x3F, 0xF0}, doubleBits(1.0), T, 2},
      {&kDouble, {}, 0, T, 0},
      {&k8_16, {0x05, 0xEE}, 5, F, 1},
      {&k8_16, {0x7F}, 127, F, 1},
      {&k8_16, {0x80, 0x05}, 5, F, 2},
      {&k8_16, {0x80, 0x80}, 128, F, 2},
      {&k8_16, {0x81, 0x00}, 256, F, 2},
      {&k8_16, {0x81, 0x2C}, 300, F, 2},
      {&k8_16, {0xFF, 0xFF}, 32767, F, 2},
      {&k8_16, {0x85}, 0, T, 1},
      {&k8_16, {}, 0, T, 0},
      {&kEnum, {0x80, 0x05}, 5, F, 2},
      {&kEnum, {0xFF, 0xFF}, 32767, F, 2},
      {&kEnum, {0x85}, 0, T, 1},
      {&k16_32, {0x00, 0x05, 0xEE}, 5, F, 2},
      {&k16_32, {0x01, 0x2C}, 300, F, 2},
      {&k16_32, {0x7F, 0xFF}, 32767, F, 2},
      {&k16_32, {0x80, 0x00, 0x00, 0x05}, 5, F, 4},
      {&k16_32, {0x80, 0x00, 0x80, 0x00}, 32768, F, 4},
      {&k16_32, {0xFF, 0xFF, 0xFF, 0xFF}, 2147483647, F, 4},
      {&k16_32, {0x80, 0x01, 0x00}, 0, T, 3},
      {&k16_32, {0x00}, 0, T, 1},
      {&kTwip, {0xFF, 0xFF, 0xFF, 0xFF}, 2147483647, F, 4},
      {&kTwip, {0x80, 0x01, 0x00}, 0, T, 3},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.load->name + " over " + ::testing::PrintToString(c.bytes));
    bind(c.bytes);
    LONGLONG value = 0;
    VARIANT_BOOL flag = 7;
    ASSERT_EQ(c.load->run(codec_, &value, &flag), S_OK);
    EXPECT_EQ(value, c.expected);
    EXPECT_EQ(flag, c.isEnd);
    EXPECT_EQ(codec_.unreadCount(), -static_cast<LONGLONG>(c.consumed));
    EXPECT_EQ(stream_->position(), c.consumed);
  }
}

TEST_F(ValueReaderTest, EachFixedWidthValueIsOneReadAndAShortDeliveryIsTheEnd) {
  for (const Load* load : {&kByte, &kShort, &kLong, &kULong, &kDouble}) {
    SCOPED_TRACE(load->name);
    bind({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0});
    stream_->readCap(1);
    LONGLONG value = 0;
    VARIANT_BOOL flag = 7;
    ASSERT_EQ(load->run(codec_, &value, &flag), S_OK);
    EXPECT_EQ(stream_->callCount(StreamCall::Read), 1);
    EXPECT_EQ(stream_->position(), 1u);
    EXPECT_EQ(flag, load == &kByte ? VARIANT_FALSE : VARIANT_TRUE);
  }
}

TEST_F(ValueReaderTest, ReadsContinueFromTheCountAlreadyThere) {
  bind({0x00, 0x07, 0x00, 0x00, 0x00, 0x2A});
  codec_.setUnreadCount(6);
  USHORT first = 0;
  LONG second = 0;
  ASSERT_EQ(codec_.loadUShort(&first, &isEnd_), S_OK);
  ASSERT_EQ(codec_.loadLong(&second, &isEnd_), S_OK);
  EXPECT_EQ(first, 7);
  EXPECT_EQ(second, 42);
  EXPECT_EQ(codec_.unreadCount(), 0);
}

// ---- Statuses: stream failures and success codes ----------------------------------------------

struct StatusCase {
  const Load* load;
  std::vector<BYTE> bytes;  // one whole value
  HRESULT onStreamFailure;
  HRESULT onOddSuccess;
};

const std::vector<StatusCase>& statusCases() {
  static const std::vector<StatusCase> cases = {
      {&kByte, {0x01}, kStreamFault, S_OK},
      {&kChar, {0x01}, kStreamFault, S_OK},
      {&kSChar, {0x01}, kStreamFault, S_OK},
      {&kShort, {0x00, 0x01}, kStreamFault, S_OK},
      {&kUShort, {0x00, 0x01}, kStreamFault, S_OK},
      {&kLong, {0x00, 0x00, 0x00, 0x01}, kStreamFault, S_OK},
      {&kULong, {0x00, 0x00, 0x00, 0x01}, E_FAIL, S_OK},
      {&kDouble, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, kStreamFault, kOddSuccess},
      {&k8_16, {0x80, 0x01}, kStreamFault, S_OK},
      {&k16_32, {0x80, 0x00, 0x00, 0x01}, kStreamFault, S_OK},
      {&kEnum, {0x80, 0x01}, kStreamFault, S_OK},
      {&kTwip, {0x80, 0x00, 0x00, 0x01}, kStreamFault, S_OK},
  };
  return cases;
}

TEST_F(ValueReaderTest, FailingReadIsReportedWithClearedOutputAndUnchangedCount) {
  for (const StatusCase& c : statusCases()) {
    SCOPED_TRACE(c.load->name);
    bind(c.bytes);
    stream_->failOn(StreamCall::Read, kStreamFault);
    codec_.setUnreadCount(10);
    LONGLONG value = 0;
    VARIANT_BOOL flag = 7;
    EXPECT_EQ(c.load->run(codec_, &value, &flag), c.onStreamFailure);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(flag, VARIANT_FALSE);
    EXPECT_EQ(codec_.unreadCount(), 10);
  }
}

TEST_F(ValueReaderTest, StreamSuccessCodeReachesTheHostOnlyFromLoadDouble) {
  for (const StatusCase& c : statusCases()) {
    SCOPED_TRACE(c.load->name);
    bind(c.bytes);
    stream_->readSuccessCode(kOddSuccess);
    LONGLONG value = 0;
    VARIANT_BOOL flag = 7;
    EXPECT_EQ(c.load->run(codec_, &value, &flag), c.onOddSuccess);
    EXPECT_NE(value, 0);
    EXPECT_EQ(flag, VARIANT_FALSE);
    EXPECT_EQ(codec_.unreadCount(), -static_cast<LONGLONG>(c.bytes.size()));
  }
}

// The first part of a compact value stays consumed and counted when reading the second part fails.
TEST_F(ValueReaderTest, FailingSecondReadOfCompactFormKeepsFirstPartConsumed) {
  struct Case {
    const Load* load;
    std::vector<BYTE> bytes;
    LONGLONG consumedFirst;
  };
  for (const Case& c : {Case{&k8_16, {0x85, 0x01}, 1}, Case{&kEnum, {0x85, 0x01}, 1},
                        Case{&k16_32, {0x80, 0x01, 0x00, 0x02}, 2}, Case{&kTwip, {0x80, 0x01, 0x00, 0x02}, 2}}) {
    SCOPED_TRACE(c.load->name);
    bind(c.bytes);
    stream_->failOn(StreamCall::Read, kStreamFault, 2);
    LONGLONG value = 0;
    VARIANT_BOOL flag = 7;
    EXPECT_EQ(c.load->run(codec_, &value, &flag), kStreamFault);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(flag, VARIANT_FALSE);
    EXPECT_EQ(codec_.unreadCount(), -c.consumedFirst);
  }
}

// ---- Argument checks --------------------------------------------------------------------------

TEST_F(ValueReaderTest, NullPointersAndMissingStreamAnswerUnexpectedAndWriteNothing) {
  bind({1, 2, 3, 4, 5, 6, 7, 8});
  for (const Load& load : allSimpleLoads()) {
    SCOPED_TRACE(load.name);
    VARIANT_BOOL flag = 7;
    EXPECT_EQ(load.run(codec_, nullptr, &flag), E_UNEXPECTED);
    EXPECT_EQ(flag, 7);
    LONGLONG value = 0;
    EXPECT_EQ(load.run(codec_, &value, nullptr), E_UNEXPECTED);
    EXPECT_EQ(value, load.sentinelValue);
  }
  EXPECT_EQ(stream_->callCount(StreamCall::Read), 0);

  ASSERT_EQ(codec_.close(), S_OK);
  for (const Load& load : allSimpleLoads()) {
    SCOPED_TRACE(load.name);
    LONGLONG value = 0;
    VARIANT_BOOL flag = 7;
    EXPECT_EQ(load.run(codec_, &value, &flag), E_UNEXPECTED);
    EXPECT_EQ(value, load.sentinelValue);
    EXPECT_EQ(flag, 7);
  }
}

TEST_F(ValueReaderTest, LoadFloatIsNotImplementedAndTouchesNothing) {
  EXPECT_EQ(codec_.loadFloat(nullptr, nullptr), E_NOTIMPL);
  bind({0x3F, 0x80, 0x00, 0x00});
  FLOAT value = 5.0f;
  EXPECT_EQ(codec_.loadFloat(&value, &isEnd_), E_NOTIMPL);
  EXPECT_EQ(value, 5.0f);
  EXPECT_EQ(isEnd_, 7);
  EXPECT_EQ(stream_->callCount(StreamCall::Read), 0);
}

// ---- Twip pairs and rectangles ----------------------------------------------------------------

struct Rect {
  LONG top = -1, bottom = -1, left = -1, right = -1;
  bool operator==(const Rect&) const = default;
};

class ValueReaderTwipTest : public ValueReaderTest {
 protected:
  HRESULT loadRect() { return codec_.loadTwipRect(&rect_.top, &rect_.bottom, &rect_.left, &rect_.right, &isEnd_); }
  Rect rect_;
  LONG x_ = -1, y_ = -1;
};

TEST_F(ValueReaderTwipTest, PointAndSizeReadXThenY) {
  bind({0x00, 0x05, 0x80, 0x00, 0x80, 0x00, 0x00, 0x01, 0x00, 0x02});
  ASSERT_EQ(codec_.loadTwipPoint(&x_, &y_, &isEnd_), S_OK);
  EXPECT_EQ(x_, 5);
  EXPECT_EQ(y_, 32768);
  EXPECT_EQ(isEnd_, VARIANT_FALSE);
  ASSERT_EQ(codec_.loadTwipSize(&x_, &y_, &isEnd_), S_OK);
  EXPECT_EQ(x_, 1);
  EXPECT_EQ(y_, 2);
  EXPECT_EQ(codec_.unreadCount(), -10);
}

TEST_F(ValueReaderTwipTest, PointWithOnlyTheFirstTwipLeftDeliversItAndFlagsTheEnd) {
  bind({0x00, 0x05});
  ASSERT_EQ(codec_.loadTwipPoint(&x_, &y_, &isEnd_), S_OK);
  EXPECT_EQ(x_, 5);
  EXPECT_EQ(y_, 0);
  EXPECT_EQ(isEnd_, VARIANT_TRUE);
}

TEST_F(ValueReaderTwipTest, PairStopsAtTheFirstFailure) {
  for (int failingRead : {1, 2}) {
    SCOPED_TRACE(failingRead);
    bind({0x00, 0x05, 0x00, 0x06});
    stream_->failOn(StreamCall::Read, kStreamFault, failingRead);
    x_ = y_ = -1;
    EXPECT_EQ(codec_.loadTwipSize(&x_, &y_, &isEnd_), kStreamFault);
    EXPECT_EQ(x_, failingRead == 1 ? 0 : 5);
    EXPECT_EQ(y_, 0);
    EXPECT_EQ(stream_->callCount(StreamCall::Read), failingRead);
  }
}

TEST_F(ValueReaderTwipTest, RectangleIsStoredLeftTopRightBottom) {
  bind({0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04});
  ASSERT_EQ(loadRect(), S_OK);
  EXPECT_EQ(rect_, (Rect{.top = 2, .bottom = 4, .left = 1, .right = 3}));
  EXPECT_EQ(isEnd_, VARIANT_FALSE);

  bind({0x80, 0x00, 0x80, 0x00, 0x00, 0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x2C});
  ASSERT_EQ(loadRect(), S_OK);
  EXPECT_EQ(rect_, (Rect{.top = 7, .bottom = 300, .left = 32768, .right = 2147483647}));
  EXPECT_EQ(codec_.unreadCount(), -12);
}

TEST_F(ValueReaderTwipTest, ShortRectangleReadsOnAndFlagsTheLastComponent) {
  bind({0x00, 0x01, 0x00, 0x02, 0x00});
  ASSERT_EQ(loadRect(), S_OK);
  EXPECT_EQ(rect_, (Rect{.top = 2, .bottom = 0, .left = 1, .right = 0}));
  EXPECT_EQ(isEnd_, VARIANT_TRUE);
  EXPECT_EQ(stream_->callCount(StreamCall::Read), 4);
  EXPECT_EQ(codec_.unreadCount(), -5);
}

TEST_F(ValueReaderTwipTest, RectangleStopsAtTheFirstFailure) {
  bind({0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04});
  stream_->failOn(StreamCall::Read, kStreamFault, 3);
  EXPECT_EQ(loadRect(), kStreamFault);
  EXPECT_EQ(rect_, (Rect{.top = 2, .bottom = 0, .left = 1, .right = 0}));
  EXPECT_EQ(stream_->callCount(StreamCall::Read), 3);
}

TEST_F(ValueReaderTwipTest, NullPointersAnswerPointerForRectangleAndUnexpectedForPairs) {
  bind({0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04});
  LONG a = -1, b = -1, c = -1, d = -1;
  VARIANT_BOOL* flag = &isEnd_;
  EXPECT_EQ(codec_.loadTwipRect(nullptr, &b, &c, &d, flag), E_POINTER);
  EXPECT_EQ(codec_.loadTwipRect(&a, nullptr, &c, &d, flag), E_POINTER);
  EXPECT_EQ(codec_.loadTwipRect(&a, &b, nullptr, &d, flag), E_POINTER);
  EXPECT_EQ(codec_.loadTwipRect(&a, &b, &c, nullptr, flag), E_POINTER);
  EXPECT_EQ(codec_.loadTwipRect(&a, &b, &c, &d, nullptr), E_POINTER);
  EXPECT_EQ(codec_.loadTwipPoint(nullptr, &b, flag), E_UNEXPECTED);
  EXPECT_EQ(codec_.loadTwipPoint(&a, nullptr, flag), E_UNEXPECTED);
  EXPECT_EQ(codec_.loadTwipPoint(&a, &b, nullptr), E_UNEXPECTED);
  EXPECT_EQ(codec_.loadTwipSize(nullptr, &b, flag), E_UNEXPECTED);
  EXPECT_EQ(codec_.loadTwipSize(&a, &b, nullptr), E_UNEXPECTED);
  EXPECT_EQ(std::vector<LONG>({a, b, c, d}), std::vector<LONG>({-1, -1, -1, -1}));
  EXPECT_EQ(isEnd_, 7);
  EXPECT_EQ(stream_->callCount(StreamCall::Read), 0);

  ASSERT_EQ(codec_.close(), S_OK);
  EXPECT_EQ(codec_.loadTwipRect(&a, &b, nullptr, &d, flag), E_POINTER) << "pointers are checked first";
  EXPECT_EQ(codec_.loadTwipRect(&a, &b, &c, &d, flag), E_UNEXPECTED);
  EXPECT_EQ(codec_.loadTwipPoint(&a, &b, flag), E_UNEXPECTED);
  EXPECT_EQ(codec_.loadTwipSize(&a, &b, flag), E_UNEXPECTED);
  EXPECT_EQ(std::vector<LONG>({a, b, c, d}), std::vector<LONG>({-1, -1, -1, -1}));
  EXPECT_EQ(isEnd_, 7);
}

// ---- Raw blocks -------------------------------------------------------------------------------

class ValueReaderBlockTest : public ValueReaderTest {
 protected:
  std::vector<BYTE> buffer_ = std::vector<BYTE>(10, 0xCC);
};

TEST_F(ValueReaderBlockTest, ShortBlockFillsWhatArrivedAndKeepsTheRest) {
  bind({1, 2, 3, 4});
  ASSERT_EQ(codec_.loadBlock(buffer_.data(), 10, &isEnd_), S_OK);
  EXPECT_EQ(buffer_, (std::vector<BYTE>{1, 2, 3, 4, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}));
  EXPECT_EQ(isEnd_, VARIANT_TRUE);
  EXPECT_EQ(codec_.unreadCount(), -4);
}

TEST_F(ValueReaderBlockTest, WholeBlockIsOneRead) {
  bind({1, 2, 3, 4, 5});
  ASSERT_EQ(codec_.loadBlock(buffer_.data(), 4, &isEnd_), S_OK);
  EXPECT_EQ(buffer_, (std::vector<BYTE>{1, 2, 3, 4, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}));
  EXPECT_EQ(isEnd_, VARIANT_FALSE);
  EXPECT_EQ(stream_->callCount(StreamCall::Read), 1);
  EXPECT_EQ(stream_->position(), 4u);
}

TEST_F(ValueReaderBlockTest, EmptyBlockReadsNothingAndLeavesTheFlag) {
  bind({1, 2});
  ASSERT_EQ(codec_.loadBlock(buffer_.data(), 0, &isEnd_), S_OK);
  EXPECT_EQ(isEnd_, 7);
  EXPECT_EQ(stream_->callCount(StreamCall::Read), 0);
  EXPECT_EQ(codec_.loadBlock(nullptr, 0, &isEnd_), E_UNEXPECTED);
}

TEST_F(ValueReaderBlockTest, NullPointersAndMissingStreamAnswerUnexpected) {
  bind({1, 2});
  EXPECT_EQ(codec_.loadBlock(nullptr, 2, &isEnd_), E_UNEXPECTED);
  EXPECT_EQ(codec_.loadBlock(buffer_.data(), 2, nullptr), E_UNEXPECTED);
  ASSERT_EQ(codec_.close(), S_OK);
  EXPECT_EQ(codec_.loadBlock(buffer_.data(), 2, &isEnd_), E_UNEXPECTED);
  EXPECT_EQ(isEnd_, 7);
  EXPECT_EQ(buffer_, std::vector<BYTE>(10, 0xCC));
}

TEST_F(ValueReaderBlockTest, FailingReadIsPassedOnWithCountUnchanged) {
  bind({1, 2, 3, 4});
  stream_->failOn(StreamCall::Read, kStreamFault);
  EXPECT_EQ(codec_.loadBlock(buffer_.data(), 4, &isEnd_), kStreamFault);
  EXPECT_EQ(isEnd_, VARIANT_FALSE);
  EXPECT_EQ(codec_.unreadCount(), 0);
}

// The stream's success code is passed on, and the count still follows the bytes that arrived so
// that the next header is found where it is.
TEST_F(ValueReaderBlockTest, StreamSuccessCodeIsPassedOnAndTheCountKeepsStep) {
  bind({0x40, 0x0C, 0x03, 1, 2, 3, 0x00, 0x06});
  QERNHeaderDataTag hdr{};
  ASSERT_EQ(codec_.loadHeader(&hdr, &isEnd_), S_OK);
  stream_->readSuccessCode(S_FALSE);
  EXPECT_EQ(codec_.loadBlock(buffer_.data(), 2, &isEnd_), S_FALSE);
  EXPECT_EQ(isEnd_, VARIANT_FALSE);
  EXPECT_EQ(codec_.unreadCount(), 1);
  stream_->readSuccessCode(S_OK);
  ASSERT_EQ(codec_.loadHeader(&hdr, &isEnd_), S_OK);
  EXPECT_EQ(hdr.recordType, 6);

  bind({1, 2});
  stream_->readSuccessCode(S_FALSE);
  EXPECT_EQ(codec_.loadBlock(buffer_.data(), 4, &isEnd_), S_FALSE);
  EXPECT_EQ(isEnd_, VARIANT_TRUE);
  EXPECT_EQ(codec_.unreadCount(), -2);
}

// ---- Compact forms go through the object's own entries ----------------------------------------

class CompactSpyCodec final : public InertCodec {
 public:
  // Answers every compact read with a fixed value and a chosen status, without reading.
  HRESULT STDMETHODCALLTYPE load8_16(USHORT* aVal, VARIANT_BOOL* isEnd) override {
    ++compactCalls;
    *aVal = 0x1234;
    *isEnd = VARIANT_FALSE;
    return answer;
  }
  HRESULT STDMETHODCALLTYPE load16_32(ULONG* aVal, VARIANT_BOOL* isEnd) override {
    ++compactCalls;
    *aVal = 0x12345;
    *isEnd = VARIANT_FALSE;
    return answer;
  }
  HRESULT STDMETHODCALLTYPE loadTwip(LONG* td, VARIANT_BOOL* vbIsEnd) override {
    ++twipCalls;
    return Codec::loadTwip(td, vbIsEnd);
  }

  HRESULT answer = S_OK;
  int compactCalls = 0;
  int twipCalls = 0;
};

TEST(ValueReaderDispatch, EnumTwipsAndShapesUseTheObjectsOwnEntries) {
  FaultStream stream;
  CompactSpyCodec codec;
  ASSERT_EQ(codec.init(&stream), S_OK);
  VARIANT_BOOL isEnd = 7;
  INT e = -1;
  LONG a = -1, b = -1, c = -1, d = -1;
  ASSERT_EQ(codec.loadEnum(&e, &isEnd), S_OK);
  EXPECT_EQ(e, 0x1234);
  ASSERT_EQ(codec.loadTwipPoint(&a, &b, &isEnd), S_OK);
  EXPECT_EQ(a, 0x12345);
  EXPECT_EQ(codec.twipCalls, 2);
  ASSERT_EQ(codec.loadTwipRect(&a, &b, &c, &d, &isEnd), S_OK);
  EXPECT_EQ(codec.twipCalls, 6);
  EXPECT_EQ(codec.compactCalls, 7);
  EXPECT_EQ(stream.callCount(StreamCall::Read), 0);

  // A success code other than S_OK from the compact read is passed on without delivering the value.
  codec.answer = S_FALSE;
  e = -1;
  EXPECT_EQ(codec.loadEnum(&e, &isEnd), S_FALSE);
  EXPECT_EQ(e, 0);
  LONG td = -1;
  EXPECT_EQ(codec.loadTwip(&td, &isEnd), S_FALSE);
  EXPECT_EQ(td, 0);
  EXPECT_EQ(codec.loadTwipSize(&a, &b, &isEnd), S_FALSE);
  EXPECT_EQ(b, 0);
}

}  // namespace
}  // namespace qern::testing
