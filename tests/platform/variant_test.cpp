// VARIANT initialisation and clearing: what the variant owns is freed or released exactly once.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform_under_test.h"
#include "qern/qern.h"

namespace {

// An object that counts its releases and never deletes itself.
class CountingUnknown final : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppvObject) override {
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
  LONG refs = 1;
};

TEST(Variant, VariantInitMakesAnyContentsEmpty) {
  VARIANT value;
  std::memset(&value, 0xAB, sizeof(value));
  VariantInit(&value);
  EXPECT_EQ(value.vt, VT_EMPTY);
}

TEST(Variant, VariantClearFreesAStringAndEmptiesTheVariant) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(OLESTR("owned"));  // the leak checker reports it if clearing does not free it
  ASSERT_NE(value.bstrVal, nullptr);
  EXPECT_EQ(VariantClear(&value), S_OK);
  EXPECT_EQ(value.vt, VT_EMPTY);
}

TEST(Variant, VariantClearReleasesAnObjectOnce) {
  CountingUnknown object;
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_UNKNOWN;
  value.punkVal = &object;
  EXPECT_EQ(VariantClear(&value), S_OK);
  EXPECT_EQ(object.refs, 0);
  EXPECT_EQ(value.vt, VT_EMPTY);
  EXPECT_EQ(VariantClear(&value), S_OK);
  EXPECT_EQ(object.refs, 0);

  value.vt = VT_UNKNOWN;
  value.punkVal = nullptr;
  EXPECT_EQ(VariantClear(&value), S_OK);
  EXPECT_EQ(value.vt, VT_EMPTY);
}

TEST(Variant, VariantClearLeavesWhatAReferenceOrAScalarPointsAtAlone) {
  BSTR kept = SysAllocString(OLESTR("kept"));
  VARIANT byReference;
  VariantInit(&byReference);
  byReference.vt = VT_BYREF | VT_BSTR;
  byReference.pbstrVal = &kept;
  EXPECT_EQ(VariantClear(&byReference), S_OK);
  EXPECT_EQ(byReference.vt, VT_EMPTY);
  EXPECT_EQ(SysStringLen(kept), 4u);
  SysFreeString(kept);

  VARIANT scalar;
  VariantInit(&scalar);
  scalar.vt = VT_I4;
  scalar.lVal = 42;
  EXPECT_EQ(VariantClear(&scalar), S_OK);
  EXPECT_EQ(scalar.vt, VT_EMPTY);
}

TEST(Variant, VariantClearRefusesANullVariant) {
  if (!qern::testing::kOwnPlatformLayer) GTEST_SKIP() << "the system's layer does not survive a null variant";
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

}  // namespace
