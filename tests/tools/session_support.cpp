// Every tool test runs inside one component session, as the tool's own main does.
#include <gtest/gtest.h>

#include <memory>

#include "component.h"

namespace {

class ComponentSessionEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override { session_ = std::make_unique<qern::tool::ComponentSession>(); }
  void TearDown() override { session_.reset(); }

 private:
  std::unique_ptr<qern::tool::ComponentSession> session_;
};

[[maybe_unused]] const ::testing::Environment* const kSession =
    ::testing::AddGlobalTestEnvironment(new ComponentSessionEnvironment);

}  // namespace
