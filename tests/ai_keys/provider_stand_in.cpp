#include "provider_stand_in.hpp"

#include <gtest/gtest.h>

namespace velkarin::ai_keys {

namespace {
std::unique_ptr<testing::StandInHosts> standIn;

class StandInLifetime : public ::testing::Environment {
  public:
    void TearDown() override { standIn.reset(); }
};
[[maybe_unused]] auto* const registered = ::testing::AddGlobalTestEnvironment(new StandInLifetime);
}  // namespace

testing::StandInHosts& providers() {
    if (!standIn) standIn = std::make_unique<testing::StandInHosts>(kProviderHosts);
    return *standIn;
}

}  // namespace velkarin::ai_keys
