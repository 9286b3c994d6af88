#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace kalvo {

// Error of the engines and command bodies; what reaches the user is display().
class AppError : public std::exception {
 public:
  enum class Kind {
    FileRead,
    ExcelProcessing,
    XmlGeneration,
    Validation,
    InvalidMapping,
    SheetNotFound,
    ColumnNotFound,
    InvalidState,
  };

  AppError(Kind kind, std::string detail);

  Kind kind() const noexcept { return kind_; }
  const std::string& detail() const noexcept { return detail_; }
  // Fixed Portuguese prefix of the kind followed by the detail.
  const std::string& display() const noexcept { return display_; }
  const char* what() const noexcept override { return display_.c_str(); }

  static std::string_view prefix(Kind kind);

 private:
  Kind kind_;
  std::string detail_;
  std::string display_;
};

// A command failure whose text is shown as it stands (no kind prefix).
class CommandError : public std::exception {
 public:
  explicit CommandError(std::string text) : text_(std::move(text)) {}
  const std::string& text() const noexcept { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

}  // namespace kalvo
