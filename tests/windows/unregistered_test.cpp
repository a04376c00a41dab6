// The registry after `regsvr32 /u /s qern.dll`: the registration's keys gone, "CLSID" kept.
// The class and its type library can no longer be found through the registry either.
#include <gtest/gtest.h>

#include <string>

#include "apartment.h"
#include "module_file.h"
#include "qern_base/com_ref.h"
#include "registry_view.h"

namespace {

using qern::ComRef;
using qern::windows_checks::Apartment;
using qern::windows_checks::bracedGuid;
using qern::windows_checks::keyExists;
using qern::windows_checks::runInApartment;

TEST(Unregistered, RemovesTheClassAndProgrammaticIdentifierKeysAndKeepsCLSID) {
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, L"Brelmark10.Qern.1"));
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, L"Brelmark10.Qern.1\\CLSID"));
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, L"CLSID\\" + bracedGuid(CLSID_QERN)));
  EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, L"CLSID"));
}

TEST(Unregistered, TheClassAndTheTypeLibraryAreNoLongerFound) {
  EXPECT_EQ(runInApartment(Apartment::Multithreaded,
                           [] {
                             ComRef<IUnknown> object;
                             EXPECT_EQ(CoCreateInstance(CLSID_QERN, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                                        reinterpret_cast<void**>(object.put())),
                                       REGDB_E_CLASSNOTREG);
                             EXPECT_FALSE(object);
                             ComRef<ITypeLib> library;
                             EXPECT_EQ(LoadRegTypeLib(LIBID_BrelmarkQERNLib, 10, 0, 0x0409, library.put()),
                                       TYPE_E_LIBNOTREGISTERED);
                           }),
            S_OK);
}

}  // namespace
