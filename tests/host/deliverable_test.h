// The fixture of the host-side suites that run once per deliverable.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/host/library.h"

namespace orvo::test {

// A test run once for each deliverable name, with that deliverable loaded by
// file name as a host loads it.
class DeliverableTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    lib_ = Library::Load(GetParam());
    ASSERT_NE(lib_.handle, nullptr) << Library::FileName(GetParam());
    ASSERT_NE(lib_.proc, nullptr);
  }
  std::string Name() const { return GetParam(); }

  Library lib_;
};

// Names each instance of a suite after its deliverable.
inline std::string DeliverableName(const ::testing::TestParamInfo<const char*>& info) {
  return info.param;
}

}  // namespace orvo::test
