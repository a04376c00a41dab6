// Many threads at once on the class object, the module count and component objects' counts.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "shell/class_factory.h"
#include "shell/module_services.h"
#include "tests/shell/shell_test_support.h"

namespace {

using qern::ComRef;
using qern::shell::ObjectMapEntry;

constexpr int kThreads = 12;
constexpr int kRounds = 400;

std::atomic<int> classObjectsMade{0};

HRESULT countingClassObjectCreator(qern::shell::ObjectCreator creator, REFIID riid, void** out) {
  const HRESULT hr = qern::shell::ClassFactory::create(creator, riid, out);
  if (hr == S_OK) ++classObjectsMade;
  return hr;
}

HRESULT noRegistryUpdate(BOOL) { return S_OK; }

// Runs body(i) on kThreads threads released together. The gate spins instead of using std::latch:
// one run under Wine hung in this race, and with a spin only the code under test can block.
template <class Body>
void race(Body body) {
  std::atomic<int> arrived{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ++arrived;
      while (arrived.load() < kThreads) std::this_thread::yield();
      body(i);
    });
  }
  for (auto& thread : threads) thread.join();
}

class ConcurrencyShell : public qern::testing::ModuleCountCheck {};

TEST_F(ConcurrencyShell, FirstRequestsRacingMakeOneClassObject) {
  classObjectsMade = 0;
  ObjectMapEntry map[2] = {
      {&CLSID_QERN, &noRegistryUpdate, &countingClassObjectCreator, &qern::shell::createQernObject, nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  std::vector<IClassFactory*> received(kThreads, nullptr);
  std::vector<HRESULT> results(kThreads, E_FAIL);
  race([&](int i) {
    results[i] = qern::shell::lookupClassObject(map, CLSID_QERN, IID_IClassFactory,
                                                reinterpret_cast<void**>(&received[i]));
  });
  EXPECT_EQ(classObjectsMade.load(), 1);
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(results[i], S_OK);
    EXPECT_EQ(received[i], received[0]);
  }
  EXPECT_EQ(moduleCountChange(), 1);
  for (IClassFactory* factory : received) ComRef<IClassFactory>::adopt(factory).reset();
  EXPECT_EQ(moduleCountChange(), 0);
  qern::shell::releaseClassObjects(map);
  EXPECT_EQ(map[0].classObject, nullptr);
}

// The class object's count crosses 1 and 2 again and again from every thread: the module-count
// step must be neither skipped nor doubled.
TEST_F(ConcurrencyShell, ClassObjectHoldersAndLocksBalanceTheModuleCount) {
  race([](int) {
    for (int round = 0; round < kRounds; ++round) {
      ComRef<IClassFactory> factory;
      ASSERT_EQ(DllGetClassObject(CLSID_QERN, IID_IClassFactory, reinterpret_cast<void**>(factory.put())), S_OK);
      factory->AddRef();
      factory->Release();
      factory->LockServer(TRUE);
      factory->LockServer(FALSE);
    }
  });
  EXPECT_EQ(moduleCountChange(), 0);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ConcurrencyShell, ComponentObjectsMadeAndCountedFromManyThreads) {
  ComRef<IClassFactory> factory;
  ASSERT_EQ(DllGetClassObject(CLSID_QERN, IID_IClassFactory, reinterpret_cast<void**>(factory.put())), S_OK);
  ComRef<ISQERN> shared;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ISQERN, reinterpret_cast<void**>(shared.put())), S_OK);
  std::atomic<int> failures{0};
  race([&](int) {
    for (int round = 0; round < kRounds; ++round) {
      ComRef<ISQERN3> own;
      if (factory->CreateInstance(nullptr, IID_ISQERN3, reinterpret_cast<void**>(own.put())) != S_OK) ++failures;
      shared->AddRef();
      ComRef<ISQERN2> view;
      if (shared->QueryInterface(IID_ISQERN2, reinterpret_cast<void**>(view.put())) != S_OK) ++failures;
      shared->Release();
    }
  });
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(qern::testing::countOf(shared.get()), 1u);
  EXPECT_EQ(moduleCountChange(), 2);
  shared.reset();
  factory.reset();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ConcurrencyShell, AggregatedObjectsCountedFromManyThreads) {
  qern::testing::OuterObject outer;
  ASSERT_EQ(outer.aggregate(), S_OK);
  IUnknown* wrapper = outer.inner();
  race([&](int) {
    for (int round = 0; round < kRounds; ++round) {
      wrapper->AddRef();
      wrapper->Release();
    }
  });
  EXPECT_EQ(qern::testing::countOf(wrapper), 1u);
  outer.dropInner();
  EXPECT_EQ(moduleCountChange(), 0);
}

}  // namespace
