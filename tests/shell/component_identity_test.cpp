// A lone component object: interface queries, identity, error-info support, counting and creation.
#include <gtest/gtest.h>

#include <vector>

#include "support/fault_stream.h"
#include "tests/shell/shell_test_support.h"

namespace {

using qern::ComRef;
using qern::testing::countOf;
using qern::testing::createAlone;

constexpr IID kUnknownIid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

void* query(IUnknown* object, REFIID riid, HRESULT expected) {
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(object->QueryInterface(riid, &out), expected);
  if (out && expected == S_OK) static_cast<IUnknown*>(out)->Release();
  return out;
}

class ComponentIdentity : public qern::testing::ModuleCountCheck {};

TEST_F(ComponentIdentity, OurInterfacesAndIUnknownShareOnePointerErrorInfoHasTheOther) {
  ComRef<ISQERN3> object = createAlone<ISQERN3>(IID_ISQERN3);
  ASSERT_TRUE(object);
  IUnknown* identity = object.get();
  const IID* shared[] = {&IID_IUnknown, &IID_ISQERN, &IID_ISQERN2, &IID_ISQERN3};
  for (const IID* asked : shared) {
    for (const IID* through : shared) {
      auto* via = static_cast<IUnknown*>(query(identity, *through, S_OK));
      EXPECT_EQ(query(via, *asked, S_OK), identity);
    }
  }
  auto* errorInfo = static_cast<IUnknown*>(query(identity, IID_ISupportErrorInfo, S_OK));
  EXPECT_NE(errorInfo, identity);
  EXPECT_EQ(query(errorInfo, IID_ISupportErrorInfo, S_OK), errorInfo);
  EXPECT_EQ(query(errorInfo, IID_ISQERN, S_OK), identity);
  EXPECT_EQ(query(errorInfo, IID_IUnknown, S_OK), identity);
  EXPECT_EQ(countOf(identity), 1u);
}

TEST_F(ComponentIdentity, QueriesOutsideTheMapLeaveNullAndTheCountAlone) {
  ComRef<ISQERN3> object = createAlone<ISQERN3>(IID_ISQERN3);
  ASSERT_TRUE(object);
  for (const IID* refused : {&IID_IClassFactory, &IID_IStream, &IID_ISequentialStream, &kUnknownIid}) {
    EXPECT_EQ(query(object.get(), *refused, E_NOINTERFACE), nullptr);
  }
  EXPECT_EQ(object->QueryInterface(IID_ISQERN, nullptr), E_POINTER);
  EXPECT_EQ(countOf(object.get()), 1u);
}

TEST_F(ComponentIdentity, ErrorInfoIsSupportedForISQERNAlone) {
  ComRef<ISupportErrorInfo> errorInfo = createAlone<ISupportErrorInfo>(IID_ISupportErrorInfo);
  ASSERT_TRUE(errorInfo);
  EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_ISQERN), S_OK);
  for (const IID* other : {&IID_ISQERN2, &IID_ISQERN3, &IID_IUnknown, &IID_ISupportErrorInfo, &kUnknownIid}) {
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(*other), S_FALSE);
  }
}

TEST_F(ComponentIdentity, FinalReleaseDestroysAndGivesBackTheModuleUnit) {
  ISQERN* object = createAlone<ISQERN>(IID_ISQERN).detach();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(moduleCountChange(), 1);
  EXPECT_EQ(object->AddRef(), 2u);
  EXPECT_EQ(object->AddRef(), 3u);
  EXPECT_EQ(object->Release(), 2u);
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_EQ(moduleCountChange(), 1);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(moduleCountChange(), 0);
}

TEST_F(ComponentIdentity, CreationHandsOutTheTableOfTheAskedInterface) {
  const struct {
    const IID* iid;
    bool errorInfoTable;
  } cases[] = {
      {&IID_IUnknown, false}, {&IID_ISQERN, false}, {&IID_ISQERN2, false},
      {&IID_ISQERN3, false},  {&IID_ISupportErrorInfo, true},
  };
  for (const auto& c : cases) {
    ComRef<IUnknown> created = createAlone<IUnknown>(*c.iid);
    ASSERT_TRUE(created);
    EXPECT_EQ(countOf(created.get()), 1u);
    auto* identity = static_cast<IUnknown*>(query(created.get(), IID_ISQERN3, S_OK));
    EXPECT_EQ(created.get() != identity, c.errorInfoTable);
  }
}

TEST_F(ComponentIdentity, FailedCreationLeavesNothingBehind) {
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(qern::shell::createQernObject(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(qern::shell::createQernObject(nullptr, IID_ISQERN, nullptr), E_POINTER);
  EXPECT_EQ(moduleCountChange(), 0);
}

TEST_F(ComponentIdentity, NoMemoryForTheObjectIsOutOfMemory) {
#if defined(QERN_FAULT_INJECTION)
  void* out = reinterpret_cast<void*>(0x1);
  HRESULT hr;
  {
    qern::testing::FailNextNew noMemory;
    hr = qern::shell::createQernObject(nullptr, IID_ISQERN, &out);
  }
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(moduleCountChange(), 0);
#else
  GTEST_SKIP() << "needs a QERN_FAULT_INJECTION build";
#endif
}

// A host stream that, from its own Release, calls back into the object that is letting go of it:
// the pinned count keeps that from starting a second destruction.
TEST_F(ComponentIdentity, ReleasesDuringTeardownDoNotDestroyTwice) {
  qern::testing::FaultStream stream;
  ISQERN* object = createAlone<ISQERN>(IID_ISQERN).detach();
  ASSERT_NE(object, nullptr);
  ASSERT_EQ(object->init(&stream), S_OK);
  std::vector<ULONG> countsSeenInTeardown;
  bool tearingDown = false;
  stream.onRelease([&] {
    if (!tearingDown) return;
    tearingDown = false;
    countsSeenInTeardown.push_back(object->AddRef());
    countsSeenInTeardown.push_back(object->Release());
  });
  tearingDown = true;
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(countsSeenInTeardown, (std::vector<ULONG>{2u, 1u}));
  EXPECT_EQ(stream.refCount(), 1);
}

}  // namespace
