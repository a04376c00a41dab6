// Module initialisation for the test program, where no loader calls the module's entry point.
#include <gtest/gtest.h>

#include "shell/module.h"
#include "shell/module_services.h"

namespace {

// On POSIX the library-load function runs in any program the shell is linked into; a Windows
// program that links the shell's objects never gets DllMain's process attach, so the tests make it.
class ModuleEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qern::shell::moduleInstance()) return;
    (void)qern::shell::initializeModule(qern::shell::thisModule(), qern::shell::objectMap());
  }
};

[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new ModuleEnvironment);

TEST(ModuleEnvironment, TheModuleIsInitialisedBeforeAnyTest) { EXPECT_NE(qern::shell::moduleInstance(), nullptr); }

}  // namespace
