#pragma once

#include <stdexcept>
#include <string>

namespace kalvo::updater {

// Every failure of a check, a download or an install. what() is the text for the user
// (Portuguese, with the detail that explains it); nothing was installed when it is thrown.
class UpdateError : public std::runtime_error {
 public:
  explicit UpdateError(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace kalvo::updater
