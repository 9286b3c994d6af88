#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/validation.hpp"

namespace kalvo::test {

struct ExpectedIssue {
  IssueType type;
  std::string message;
  std::string sheet;
  std::optional<uint64_t> row;
};

// Exactly these issues, in this order; valid only when there are none.
inline void expect_issues(const ValidationResult& got, const std::vector<ExpectedIssue>& expected) {
  EXPECT_EQ(got.is_valid, expected.empty());
  ASSERT_EQ(got.issues.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& issue = got.issues[i];
    EXPECT_EQ(issue_type_name(issue.issue_type), issue_type_name(expected[i].type)) << i;
    EXPECT_EQ(issue.message, expected[i].message) << i;
    EXPECT_EQ(issue.sheet, expected[i].sheet) << i;
    EXPECT_EQ(issue.row, expected[i].row) << i;
  }
}

// An issue of a check that looks at one sheet only.
struct ExpectedRowIssue {
  IssueType type;
  std::string message;
  std::optional<uint64_t> row;
};

// Exactly these issues, in this order, every one on `sheet`.
inline void expect_issues_on(const ValidationResult& got, const std::string& sheet,
                             const std::vector<ExpectedRowIssue>& expected) {
  std::vector<ExpectedIssue> on_sheet;
  for (const auto& e : expected) on_sheet.push_back({e.type, e.message, sheet, e.row});
  expect_issues(got, on_sheet);
}

}  // namespace kalvo::test
