// Module lifetime on the platform: loaded while anything holds it, unloaded once nothing does.
// DllCanUnloadNow tells CoFreeUnusedLibraries which. Needs the DLL registered.
#include <gtest/gtest.h>

#include "apartment.h"
#include "qern_base/com_ref.h"

namespace {

using qern::ComRef;
using qern::windows_checks::Apartment;
using qern::windows_checks::apartmentName;
using qern::windows_checks::runInApartment;

bool moduleLoaded() { return GetModuleHandleW(L"qern.dll") != nullptr; }

// The platform's decision, asked the way it asks: through the module's own export.
HRESULT askCanUnloadNow() {
  HMODULE module = GetModuleHandleW(L"qern.dll");
  if (!module) return E_UNEXPECTED;
  auto canUnloadNow = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
  return canUnloadNow ? canUnloadNow() : E_UNEXPECTED;
}

// No delay: the platform's default keeps a free-threaded module for minutes after it could go.
void freeUnusedNow() { CoFreeUnusedLibrariesEx(0, 0); }

void holdAndReleaseInTurn() {
  freeUnusedNow();
  ASSERT_FALSE(moduleLoaded()) << "an earlier check left the module loaded";

  ComRef<ISQERN> object;
  ASSERT_EQ(CoCreateInstance(CLSID_QERN, nullptr, CLSCTX_INPROC_SERVER, IID_ISQERN,
                             reinterpret_cast<void**>(object.put())),
            S_OK);
  ASSERT_TRUE(moduleLoaded());
  EXPECT_EQ(askCanUnloadNow(), S_FALSE);
  CoFreeUnusedLibraries();
  freeUnusedNow();
  EXPECT_TRUE(moduleLoaded()) << "unloaded while an object was alive";

  // A held class object and a server lock each keep it, after the object is gone.
  ComRef<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_QERN, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(factory.put())),
            S_OK);
  object.reset();
  EXPECT_EQ(askCanUnloadNow(), S_FALSE);
  freeUnusedNow();
  EXPECT_TRUE(moduleLoaded()) << "unloaded while its class object was held";

  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  factory.reset();
  EXPECT_EQ(askCanUnloadNow(), S_FALSE);
  freeUnusedNow();
  ASSERT_TRUE(moduleLoaded()) << "unloaded while a server lock was held";

  ASSERT_EQ(CoGetClassObject(CLSID_QERN, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(factory.put())),
            S_OK);
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  factory.reset();
  EXPECT_EQ(askCanUnloadNow(), S_OK);
  freeUnusedNow();
  EXPECT_FALSE(moduleLoaded()) << "still loaded with nothing holding it";
}

TEST(RegisteredModuleLifetime, UnloadsWhenNothingHoldsItAndNotBefore) {
  for (Apartment apartment : {Apartment::SingleThreaded, Apartment::Multithreaded}) {
    SCOPED_TRACE(apartmentName(apartment));
    EXPECT_EQ(runInApartment(apartment, holdAndReleaseInTurn), S_OK);
  }
}

}  // namespace
