#pragma once

#include <string_view>

namespace kalvo::updater {

// True for a semantic version MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]: exactly three numbers
// without leading zeros, each at most 4294967295; dot-separated identifiers of [0-9A-Za-z-]
// after "-" (numeric ones without leading zeros) and after "+".
bool is_valid_version(std::string_view version);

// Semantic-version precedence: negative, 0 or positive as a is older than, equal to or newer
// than b. A pre-release is older than its release; build metadata is ignored. Both must be
// valid versions (UpdateError otherwise).
int compare_versions(std::string_view a, std::string_view b);

}  // namespace kalvo::updater
