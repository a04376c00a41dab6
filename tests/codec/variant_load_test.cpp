// load: the VARIANT's type chooses the load, which fills only its own width of the value field.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "support/fault_stream.h"
#include "support/test_codec.h"

namespace qern::testing {
namespace {

using Bytes = std::vector<BYTE>;

constexpr BYTE kFill = 0xA5;
constexpr VARIANT_BOOL kUntouchedFlag = 0x1234;

// A VARIANT of the given type whose every other byte holds kFill.
VARIANT filled(VARTYPE type) {
  VARIANT v;
  std::memset(&v, kFill, sizeof v);
  V_VT(&v) = type;
  return v;
}

Bytes bytesOf(const VARIANT& v) {
  const auto* raw = reinterpret_cast<const BYTE*>(&v);
  return Bytes(raw, raw + sizeof v);
}

// The bytes of the whole VARIANT once `width` bytes of the value field hold `value`.
Bytes expectedAfter(VARTYPE type, const void* value, size_t width) {
  VARIANT v = filled(type);
  std::memcpy(&V_UI1(&v), value, width);
  return bytesOf(v);
}

class VariantLoadTest : public ::testing::Test {
 protected:
  // Makes the bytes the main stream: a memory stream the test keeps alive while the codec holds it.
  void bind(const Bytes& bytes) {
    auto stream = std::make_shared<FaultStream>(bytes);
    kept_.push_back(stream);
    ASSERT_EQ(codec_.init(stream.get()), S_OK);
  }

  std::vector<std::shared_ptr<FaultStream>> kept_;
  TestCodec codec_;
};

template <class T>
Bytes valueBytes(T value) {
  Bytes bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

struct DispatchRow {
  const char* name;
  VARTYPE type;
  Bytes stored;
  Bytes value;  // the value field's first bytes afterwards, in host order
  LONGLONG consumed;
};

const DispatchRow kDispatchRows[] = {
    {"VT_I2", VT_I2, {0xFF, 0xFE}, valueBytes<SHORT>(-2), 2},
    {"VT_I4", VT_I4, {0x00, 0x00, 0x01, 0x00}, valueBytes<LONG>(256), 4},
    {"VT_R8", VT_R8, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, valueBytes<DOUBLE>(1.0), 8},
    // a date alone: the time stored after it stays unread
    {"VT_DATE", VT_DATE, {0x00, 0x25, 0x68, 0x58, 0x00, 0x00, 0xA8, 0xC0}, valueBytes<DATE>(36526.0), 4},
    {"VT_I1", VT_I1, {0x80}, valueBytes<BYTE>(0x80), 1},
    {"VT_UI1", VT_UI1, {0xFF}, valueBytes<BYTE>(255), 1},
    {"VT_UI2", VT_UI2, {0xFF, 0xFE}, valueBytes<USHORT>(65534), 2},
    {"VT_UI4", VT_UI4, {0xFF, 0xFF, 0xFF, 0xFE}, valueBytes<ULONG>(0xFFFFFFFEu), 4},
};

TEST_F(VariantLoadTest, TheTypeChoosesTheLoadAndOnlyItsWidthChanges) {
  for (const DispatchRow& row : kDispatchRows) {
    SCOPED_TRACE(row.name);
    bind(row.stored);
    VARIANT v = filled(row.type);
    VARIANT_BOOL end = VARIANT_TRUE;
    EXPECT_EQ(codec_.load(&v, &end), S_OK);
    EXPECT_EQ(bytesOf(v), expectedAfter(row.type, row.value.data(), row.value.size()));
    EXPECT_EQ(V_VT(&v), row.type);
    EXPECT_EQ(end, VARIANT_FALSE);
    EXPECT_EQ(codec_.unreadCount(), -row.consumed);
  }
}

TEST_F(VariantLoadTest, AShortReadSetsTheFlagThroughTheChosenLoad) {
  bind({0x12});
  VARIANT v = filled(VT_I2);
  VARIANT_BOOL end = VARIANT_FALSE;
  EXPECT_EQ(codec_.load(&v, &end), S_OK);
  EXPECT_EQ(V_I2(&v), 0x1200);
  EXPECT_EQ(end, VARIANT_TRUE);
}

TEST_F(VariantLoadTest, VtBstrStoresTheLoadedStringWithoutFreeingTheOldOne) {
  BSTR old = SysAllocString(OLESTR("old"));
  ASSERT_NE(old, nullptr);
  {
    bind({0x41, 0x42, 0x00});
    VARIANT v = filled(VT_BSTR);
    V_BSTR(&v) = old;
    VARIANT_BOOL end = VARIANT_TRUE;
    EXPECT_EQ(codec_.load(&v, &end), S_OK);
    ASSERT_NE(V_BSTR(&v), nullptr);
    EXPECT_EQ(SysStringLen(V_BSTR(&v)), 2u);
    EXPECT_EQ(V_BSTR(&v)[0], 'A');
    EXPECT_EQ(V_BSTR(&v)[1], 'B');
    EXPECT_EQ(end, VARIANT_FALSE);
    EXPECT_EQ(codec_.unreadCount(), -3);
    SysFreeString(V_BSTR(&v));
  }
  {
    bind({0x00});  // an empty stored string is a null BSTR
    VARIANT v = filled(VT_BSTR);
    V_BSTR(&v) = old;
    VARIANT_BOOL end = VARIANT_TRUE;
    EXPECT_EQ(codec_.load(&v, &end), S_OK);
    EXPECT_EQ(V_BSTR(&v), nullptr);
  }
  {
    bind({});  // a failing load leaves the string field alone
    VARIANT v = filled(VT_BSTR);
    V_BSTR(&v) = old;
    VARIANT_BOOL end = VARIANT_TRUE;
    EXPECT_EQ(codec_.load(&v, &end), E_FAIL);
    EXPECT_EQ(V_BSTR(&v), old);
    EXPECT_EQ(end, VARIANT_FALSE);
  }
  EXPECT_EQ(SysStringLen(old), 3u);
  SysFreeString(old);
}

// No load runs for these: the VARIANT and the flag stay exactly as passed, nothing is read.
TEST_F(VariantLoadTest, TypesWithoutALoadLeaveEverythingUntouched) {
  struct Row {
    VARTYPE type;
    HRESULT status;
  };
  const Row kRows[] = {
      {VT_R4, E_NOTIMPL},
      {VT_EMPTY, E_UNEXPECTED},
      {VT_BOOL, E_UNEXPECTED},
      {VT_I8, E_UNEXPECTED},
      {VT_I4 | VT_BYREF, E_UNEXPECTED},
      {VT_UI1 | VT_ARRAY, E_UNEXPECTED},
      {VT_BSTR | VT_BYREF, E_UNEXPECTED},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.type);
    bind({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
    VARIANT v = filled(row.type);
    const Bytes before = bytesOf(v);
    VARIANT_BOOL end = kUntouchedFlag;
    EXPECT_EQ(codec_.load(&v, &end), row.status);
    EXPECT_EQ(bytesOf(v), before);
    EXPECT_EQ(end, kUntouchedFlag);
    EXPECT_EQ(codec_.unreadCount(), 0);
  }
}

TEST_F(VariantLoadTest, ChecksItsArgumentsAndTheMainStream) {
  bind({0x00, 0x00, 0x01, 0x00});
  VARIANT v = filled(VT_I4);
  const Bytes before = bytesOf(v);
  VARIANT_BOOL end = kUntouchedFlag;
  EXPECT_EQ(codec_.load(nullptr, &end), E_UNEXPECTED);
  EXPECT_EQ(codec_.load(&v, nullptr), E_UNEXPECTED);
  codec_.close();
  EXPECT_EQ(codec_.load(&v, &end), E_UNEXPECTED);
  EXPECT_EQ(bytesOf(v), before);
  EXPECT_EQ(end, kUntouchedFlag);
  EXPECT_EQ(codec_.unreadCount(), 0);
}

// The chosen load's status comes back unchanged, its own rules included: loadULong turns a stream
// failure into E_FAIL where loadLong passes it on.
TEST_F(VariantLoadTest, TheChosenLoadsStatusComesBackUnchanged) {
  struct Row {
    VARTYPE type;
    HRESULT status;
  };
  const Row kRows[] = {{VT_I4, STG_E_READFAULT}, {VT_UI4, E_FAIL}, {VT_DATE, STG_E_READFAULT}};
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.type);
    auto stream = std::make_shared<FaultStream>(Bytes{0x00, 0x00, 0x01, 0x00});
    kept_.push_back(stream);
    ASSERT_EQ(codec_.init(stream.get()), S_OK);
    stream->failOn(StreamCall::Read, STG_E_READFAULT);
    VARIANT v = filled(row.type);
    VARIANT_BOOL end = VARIANT_TRUE;
    EXPECT_EQ(codec_.load(&v, &end), row.status);
    EXPECT_EQ(V_VT(&v), row.type);
  }
}

}  // namespace
}  // namespace qern::testing
