// Every tool test runs inside one component apartment, as the tool's own main does.
#include <gtest/gtest.h>

#include <memory>

#include "component.h"

namespace {

class ComponentSessionEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override { session_ = std::make_unique<qern::Apartment>(); }
  void TearDown() override { session_.reset(); }

 private:
  std::unique_ptr<qern::Apartment> session_;
};

[[maybe_unused]] const ::testing::Environment* const kSession =
    ::testing::AddGlobalTestEnvironment(new ComponentSessionEnvironment);

}  // namespace
