// The class object through the module's exports: lookup, counting with the module count, creation, locks.
#include <gtest/gtest.h>

#include "tests/shell/shell_test_support.h"

namespace {

using qern::ComRef;
using qern::testing::countOf;
using qern::testing::OuterObject;

ComRef<IClassFactory> classObject() {
  ComRef<IClassFactory> factory;
  EXPECT_EQ(DllGetClassObject(CLSID_QERN, IID_IClassFactory, reinterpret_cast<void**>(factory.put())), S_OK);
  return factory;
}

class ClassObject : public qern::testing::ModuleCountCheck {};

TEST_F(ClassObject, NothingHeldMeansTheModuleMayUnload) { EXPECT_EQ(DllCanUnloadNow(), S_OK); }

TEST_F(ClassObject, EveryRequestGetsTheOneClassObjectWhichHoldsOneModuleUnit) {
  ComRef<IClassFactory> first = classObject();
  ComRef<IClassFactory> second = classObject();
  ASSERT_TRUE(first);
  EXPECT_EQ(first.get(), second.get());
  ComRef<IUnknown> asUnknown;
  ASSERT_EQ(DllGetClassObject(CLSID_QERN, IID_IUnknown, reinterpret_cast<void**>(asUnknown.put())), S_OK);
  EXPECT_EQ(asUnknown.get(), static_cast<IUnknown*>(first.get()));
  EXPECT_EQ(moduleCountChange(), 1);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  // The module's own reference and our three.
  EXPECT_EQ(countOf(first.get()), 4u);
  first.reset();
  second.reset();
  EXPECT_EQ(moduleCountChange(), 1);
  asUnknown.reset();
  EXPECT_EQ(moduleCountChange(), 0);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ClassObject, RefusedRequestsLeaveNullAndNoModuleUnit) {
  constexpr CLSID kOtherClass = {0x2FB91224, 0xA4D2, 0x432F, {0x97, 0xDD, 0x79, 0xF3, 0x46, 0xB2, 0x81, 0xD4}};
  const struct {
    const CLSID* clsid;
    const IID* iid;
    HRESULT expected;
  } cases[] = {
      {&kOtherClass, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
      {&GUID_NULL, &IID_IUnknown, CLASS_E_CLASSNOTAVAILABLE},
      {&CLSID_QERN, &IID_ISQERN, E_NOINTERFACE},
      {&CLSID_QERN, &IID_ISupportErrorInfo, E_NOINTERFACE},
  };
  for (const auto& c : cases) {
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(DllGetClassObject(*c.clsid, *c.iid, &out), c.expected);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(DllGetClassObject(CLSID_QERN, IID_IClassFactory, nullptr), E_POINTER);
  EXPECT_EQ(moduleCountChange(), 0);
}

TEST_F(ClassObject, ItsQueriesAnswerIUnknownAndIClassFactoryAlone) {
  ComRef<IClassFactory> factory = classObject();
  ASSERT_TRUE(factory);
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(factory->QueryInterface(IID_ISQERN, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(factory->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<IUnknown*>(factory.get()));
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(factory->QueryInterface(IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(ClassObject, ServerLocksCountWithoutALowerBound) {
  ComRef<IClassFactory> factory = classObject();
  ASSERT_TRUE(factory);
  IClassFactory* held = factory.get();
  factory.reset();  // the module keeps it alive
  ASSERT_EQ(DllCanUnloadNow(), S_OK);

  EXPECT_EQ(held->LockServer(TRUE), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  EXPECT_EQ(held->LockServer(FALSE), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);

  EXPECT_EQ(held->LockServer(FALSE), S_OK);
  EXPECT_EQ(moduleCountChange(), -1);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  EXPECT_EQ(held->LockServer(TRUE), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ClassObject, ALiveComponentObjectKeepsTheModuleInUse) {
  ComRef<ISQERN> object;
  {
    ComRef<IClassFactory> factory = classObject();
    ASSERT_TRUE(factory);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ISQERN, reinterpret_cast<void**>(object.put())), S_OK);
  }
  EXPECT_EQ(moduleCountChange(), 1);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  object.reset();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ClassObject, CreateInstanceRefusalsCreateNothing) {
  ComRef<IClassFactory> factory = classObject();
  ASSERT_TRUE(factory);
  OuterObject outer;
  const struct {
    IUnknown* outer;
    const IID* iid;
    HRESULT expected;
  } cases[] = {
      {&outer, &IID_ISQERN, CLASS_E_NOAGGREGATION},
      {&outer, &IID_ISupportErrorInfo, CLASS_E_NOAGGREGATION},
      {nullptr, &IID_IClassFactory, E_NOINTERFACE},
  };
  for (const auto& c : cases) {
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->CreateInstance(c.outer, *c.iid, &out), c.expected);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_ISQERN, nullptr), E_POINTER);
  EXPECT_EQ(outer.refs(), 1);
  EXPECT_EQ(moduleCountChange(), 1);  // the class object we hold
}

TEST_F(ClassObject, CreateInstanceBuildsAloneOrInsideAnAggregate) {
  ComRef<IClassFactory> factory = classObject();
  ASSERT_TRUE(factory);
  ComRef<ISupportErrorInfo> errorInfo;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ISupportErrorInfo, reinterpret_cast<void**>(errorInfo.put())), S_OK);
  EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_ISQERN), S_OK);

  OuterObject outer;
  ComRef<IUnknown> wrapper;
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(wrapper.put())), S_OK);
  EXPECT_EQ(countOf(wrapper.get()), 1u);
  EXPECT_EQ(outer.refs(), 1);
  EXPECT_EQ(moduleCountChange(), 3);
}

#if !defined(_WIN32)
// On Windows the creation function goes through the platform's registry or a qern.dll file; the
// Windows checks run it there.
TEST_F(ClassObject, QERNCreateInstanceHandsOverOneReferenceOrNull) {
  ComRef<ISQERN3> object;
  ASSERT_EQ(QERNCreateInstance(IID_ISQERN3, reinterpret_cast<void**>(object.put())), S_OK);
  ASSERT_TRUE(object);
  EXPECT_EQ(countOf(object.get()), 1u);
  EXPECT_EQ(moduleCountChange(), 1);  // the object; the class object was released
  object.reset();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);

  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(QERNCreateInstance(IID_IClassFactory, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(QERNCreateInstance(IID_ISQERN, nullptr), E_POINTER);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}
#endif

}  // namespace
