#include "engine/validation.hpp"

namespace kalvo {

std::string_view issue_type_name(IssueType type) {
  switch (type) {
    case IssueType::InvalidCode:
      return "InvalidCode";
    case IssueType::DuplicateCode:
      return "DuplicateCode";
    case IssueType::MissingTitle:
      return "MissingTitle";
    case IssueType::MissingColumn:
      return "MissingColumn";
    case IssueType::EmptySheet:
      return "EmptySheet";
    case IssueType::ReadError:
      return "ReadError";
  }
  return "";
}

}  // namespace kalvo
