// Checks on what a feature hands back for the status line, with both sides in the message.
#pragma once
#include "core/outcome.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace qor::test {

// The outcome is a notice with exactly this text.
inline testing::AssertionResult is_notice(const Outcome& outcome, std::string_view text) {
  if (!outcome)
    return testing::AssertionFailure() << "a failure \"" << outcome.error() << "\", not the notice \"" << text << '"';
  if (*outcome != text)
    return testing::AssertionFailure() << "the notice \"" << *outcome << "\", not \"" << text << '"';
  return testing::AssertionSuccess();
}

// The outcome is a failure with exactly this text.
inline testing::AssertionResult is_failure(const Outcome& outcome, std::string_view text) {
  if (outcome)
    return testing::AssertionFailure() << "the notice \"" << *outcome << "\", not the failure \"" << text << '"';
  if (outcome.error() != text) {
    return testing::AssertionFailure() << "the failure \"" << outcome.error() << "\", not \"" << text << '"';
  }
  return testing::AssertionSuccess();
}

}  // namespace qor::test
