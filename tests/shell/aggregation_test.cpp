// A component object inside an aggregate: the wrapper's own IUnknown and the delegating tables.
#include <gtest/gtest.h>

#include "tests/shell/shell_test_support.h"

namespace {

using qern::testing::countOf;
using qern::testing::OuterObject;

class Aggregation : public qern::testing::ModuleCountCheck {
 protected:
  void SetUp() override {
    ModuleCountCheck::SetUp();
    ASSERT_EQ(outer_.aggregate(), S_OK);
    ASSERT_NE(outer_.inner(), nullptr);
  }
  void TearDown() override {
    outer_.dropInner();
    EXPECT_EQ(outer_.refs(), 1) << "the outer object's count is off";
    ModuleCountCheck::TearDown();
  }

  // Asks the wrapper's own IUnknown for a contained table; the caller releases it.
  IUnknown* contained(REFIID riid) {
    void* out = nullptr;
    EXPECT_EQ(outer_.inner()->QueryInterface(riid, &out), S_OK);
    return static_cast<IUnknown*>(out);
  }

  OuterObject outer_;
};

TEST_F(Aggregation, CreationHandsBackTheWrappersOwnUnknownWithoutReferencingTheOuter) {
  EXPECT_EQ(countOf(outer_.inner()), 1u);
  EXPECT_EQ(outer_.refs(), 1);
  EXPECT_EQ(moduleCountChange(), 1);
  void* self = nullptr;
  ASSERT_EQ(outer_.inner()->QueryInterface(IID_IUnknown, &self), S_OK);
  EXPECT_EQ(self, outer_.inner());
  EXPECT_EQ(countOf(outer_.inner()), 2u);
  outer_.inner()->Release();
  EXPECT_EQ(outer_.inner()->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(Aggregation, ContainedTablesCountOnTheOuterObject) {
  IUnknown* common = contained(IID_ISQERN);
  ASSERT_NE(common, nullptr);
  EXPECT_NE(common, outer_.inner());
  EXPECT_EQ(outer_.refs(), 2);
  EXPECT_EQ(countOf(outer_.inner()), 1u);
  EXPECT_EQ(common->AddRef(), 3u);
  EXPECT_EQ(outer_.refs(), 3);
  EXPECT_EQ(common->Release(), 2u);

  IUnknown* errorInfo = contained(IID_ISupportErrorInfo);
  ASSERT_NE(errorInfo, nullptr);
  EXPECT_NE(errorInfo, common);
  EXPECT_EQ(outer_.refs(), 3);
  errorInfo->Release();
  common->Release();
  EXPECT_EQ(outer_.refs(), 1);
}

TEST_F(Aggregation, ContainedQueriesGoToTheOuterObjectFirst) {
  IUnknown* common = contained(IID_ISQERN3);
  ASSERT_NE(common, nullptr);
  void* out = nullptr;
  ASSERT_EQ(common->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<IUnknown*>(&outer_));
  static_cast<IUnknown*>(out)->Release();

  IUnknown* errorInfo = contained(IID_ISupportErrorInfo);
  ASSERT_NE(errorInfo, nullptr);
  ASSERT_EQ(errorInfo->QueryInterface(IID_ISQERN, &out), S_OK);
  EXPECT_EQ(out, common);
  static_cast<IUnknown*>(out)->Release();
  errorInfo->Release();
  common->Release();
}

TEST_F(Aggregation, WhatTheOuterRefusesTheContainedMapStillAnswers) {
  IUnknown* common = contained(IID_ISQERN);
  ASSERT_NE(common, nullptr);
  void* out = nullptr;
  ASSERT_EQ(common->QueryInterface(IID_ISQERN2, &out), S_OK);
  EXPECT_EQ(out, common);
  EXPECT_EQ(outer_.refs(), 3);
  static_cast<IUnknown*>(out)->Release();

  out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(common->QueryInterface(IID_IClassFactory, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(outer_.refs(), 2);
  common->Release();
}

TEST_F(Aggregation, ErrorInfoSupportIsTheSameAsAlone) {
  auto* errorInfo = static_cast<ISupportErrorInfo*>(contained(IID_ISupportErrorInfo));
  ASSERT_NE(errorInfo, nullptr);
  EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_ISQERN), S_OK);
  EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_ISQERN3), S_FALSE);
  errorInfo->Release();
}

TEST_F(Aggregation, WrappersFinalReleaseGivesBackTheModuleUnit) {
  EXPECT_EQ(moduleCountChange(), 1);
  outer_.dropInner();
  EXPECT_EQ(moduleCountChange(), 0);
}

class AggregateCreation : public qern::testing::ModuleCountCheck {};

TEST_F(AggregateCreation, OnlyIUnknownMayBeAskedForWithAnOuterObject) {
  OuterObject outer;
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(qern::shell::createQernObject(&outer, IID_ISQERN, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(qern::shell::createQernObject(&outer, IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(outer.refs(), 1);
  EXPECT_EQ(moduleCountChange(), 0);
}

TEST_F(AggregateCreation, NoMemoryForTheWrapperIsOutOfMemory) {
#if defined(QERN_FAULT_INJECTION)
  OuterObject outer;
  HRESULT hr;
  {
    qern::testing::FailNextNew noMemory;
    hr = outer.aggregate();
  }
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  EXPECT_EQ(outer.inner(), nullptr);
  EXPECT_EQ(moduleCountChange(), 0);
#else
  GTEST_SKIP() << "needs a QERN_FAULT_INJECTION build";
#endif
}

}  // namespace
