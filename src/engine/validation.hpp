#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvo {

enum class IssueType {
  InvalidCode,
  DuplicateCode,
  MissingTitle,
  MissingColumn,
  EmptySheet,
  ReadError,
};

std::string_view issue_type_name(IssueType type);

struct ValidationIssue {
  IssueType issue_type;
  std::string message;
  std::string sheet;
  std::optional<uint64_t> row;  // counted from 1 at the first stored row
};

struct ValidationResult {
  bool is_valid = true;
  std::vector<ValidationIssue> issues;

  void add(IssueType type, std::string message, std::string sheet,
           std::optional<uint64_t> row = std::nullopt) {
    issues.push_back({type, std::move(message), std::move(sheet), row});
    is_valid = false;
  }
};

struct SecclassStats {
  uint32_t tables_processed = 0;
  uint32_t rows_processed = 0;
  uint32_t intermediate_nodes_created = 0;
};

struct WbsStats {
  uint32_t groups = 0;
  uint32_t articles = 0;
  uint32_t informatives_created = 0;
  uint32_t examples_created = 0;
};

struct SecclassConvertResult {
  uint64_t node_count = 0;
  ValidationResult validation;
  SecclassStats stats;
};

struct WbsConvertResult {
  uint64_t node_count = 0;
  ValidationResult validation;
  bool bspt_detected = false;
  std::optional<std::string> system_name;
  WbsStats stats;
};

struct CustomConvertResult {
  uint64_t node_count = 0;
  ValidationResult validation;
};

}  // namespace kalvo
