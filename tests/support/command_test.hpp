#pragma once

// A fixture that runs commands in-process, on the calling thread, against a state of its own.
// Header-only: the command floors are linked only into the tests that use it.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "commands/registry.hpp"
#include "state/app_state.hpp"

namespace kalvo::test {

class CommandTest : public ::testing::Test {
 protected:
  using RegisterFamily = void (*)(commands::Registry&);

  explicit CommandTest(RegisterFamily register_family, EditionDate date = {2025, 1, 1})
      : state_(make_app_state(date)) {
    register_family(registry_);
  }

  commands::Outcome run(std::string_view name, commands::Json args = commands::Json::object()) {
    return commands::run_command(registry_, state_, name, args);
  }
  // The result of a command expected to succeed.
  commands::Json ok(std::string_view name, commands::Json args = commands::Json::object()) {
    auto o = run(name, args);
    EXPECT_TRUE(o.ok) << name << ": " << o.error;
    return o.value;
  }
  // The error text of a command expected to fail.
  std::string err(std::string_view name, commands::Json args = commands::Json::object()) {
    auto o = run(name, args);
    EXPECT_FALSE(o.ok) << name << " answered " << o.value.dump();
    return o.error;
  }

  commands::Registry registry_;
  SharedAppState state_;
};

}  // namespace kalvo::test
