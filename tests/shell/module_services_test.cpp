// Module services over a map of the tests' own: making the class object once, retrying, registration.
#include <gtest/gtest.h>

#include <vector>

#include "shell/class_factory.h"
#include "shell/module_services.h"
#include "tests/shell/shell_test_support.h"

namespace {

using qern::ComRef;
using qern::shell::ObjectMapEntry;

int classObjectsMade = 0;

HRESULT countingClassObjectCreator(qern::shell::ObjectCreator creator, REFIID riid, void** out) {
  const HRESULT hr = qern::shell::ClassFactory::create(creator, riid, out);
  if (hr == S_OK) ++classObjectsMade;
  return hr;
}

std::vector<BOOL> registryUpdates;
HRESULT registryUpdateResult = S_OK;

HRESULT recordingRegistryUpdate(BOOL bRegister) {
  registryUpdates.push_back(bRegister);
  return registryUpdateResult;
}

class ModuleServices : public qern::testing::ModuleCountCheck {
 protected:
  void SetUp() override {
    ModuleCountCheck::SetUp();
    classObjectsMade = 0;
    registryUpdates.clear();
    registryUpdateResult = S_OK;
  }
  void TearDown() override {
    qern::shell::releaseClassObjects(map_);
    EXPECT_EQ(map_[0].classObject, nullptr);
    ModuleCountCheck::TearDown();
  }

  ComRef<IClassFactory> lookUp() {
    ComRef<IClassFactory> factory;
    EXPECT_EQ(qern::shell::lookupClassObject(map_, CLSID_QERN, IID_IClassFactory,
                                             reinterpret_cast<void**>(factory.put())),
              S_OK);
    return factory;
  }

  ObjectMapEntry map_[2] = {
      {&CLSID_QERN, &recordingRegistryUpdate, &countingClassObjectCreator, &qern::shell::createQernObject, nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
};

TEST_F(ModuleServices, TheClassObjectIsMadeOnceAndKeptWithoutAModuleUnit) {
  ComRef<IClassFactory> first = lookUp();
  ComRef<IClassFactory> second = lookUp();
  EXPECT_EQ(classObjectsMade, 1);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(map_[0].classObject, static_cast<IUnknown*>(first.get()));
  first.reset();
  second.reset();
  EXPECT_EQ(moduleCountChange(), 0);
  EXPECT_NE(map_[0].classObject, nullptr);
}

TEST_F(ModuleServices, ReleasingTheKeptClassObjectEmptiesTheSlotForANewOne) {
  lookUp().reset();
  qern::shell::releaseClassObjects(map_);
  EXPECT_EQ(map_[0].classObject, nullptr);
  lookUp().reset();
  EXPECT_EQ(classObjectsMade, 2);
}

TEST_F(ModuleServices, NoMemoryForTheClassObjectAndTheNextRequestTriesAgain) {
#if defined(QERN_FAULT_INJECTION)
  void* out = reinterpret_cast<void*>(0x1);
  HRESULT hr;
  {
    qern::testing::FailNextNew noMemory;
    hr = qern::shell::lookupClassObject(map_, CLSID_QERN, IID_IClassFactory, &out);
  }
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(map_[0].classObject, nullptr);
  EXPECT_TRUE(lookUp());
  EXPECT_EQ(classObjectsMade, 1);
#else
  GTEST_SKIP() << "needs a QERN_FAULT_INJECTION build";
#endif
}

TEST_F(ModuleServices, ARefusedInterfaceStillKeepsTheClassObject) {
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(qern::shell::lookupClassObject(map_, CLSID_QERN, IID_ISQERN, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_NE(map_[0].classObject, nullptr);
  EXPECT_EQ(moduleCountChange(), 0);
}

TEST_F(ModuleServices, RegistrationRunsEachClassesRoutineAndPassesItsStatusOn) {
  EXPECT_EQ(qern::shell::updateClassRegistrations(map_, TRUE), S_OK);
  EXPECT_EQ(qern::shell::updateClassRegistrations(map_, FALSE), S_OK);
  registryUpdateResult = E_ACCESSDENIED;
  EXPECT_EQ(qern::shell::updateClassRegistrations(map_, TRUE), E_ACCESSDENIED);
  EXPECT_EQ(registryUpdates, (std::vector<BOOL>{TRUE, FALSE, TRUE}));
}

}  // namespace
