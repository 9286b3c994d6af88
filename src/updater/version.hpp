#pragma once

#include <string_view>

namespace kalvo::updater {

// True for a version of the form MAJOR.MINOR.PATCH (more or fewer numeric parts are allowed,
// missing ones count as 0), optionally followed by -PRERELEASE and +BUILD.
bool is_valid_version(std::string_view version);

// Semantic-version precedence: negative, 0 or positive as a is older than, equal to or newer
// than b. A pre-release is older than its release; build metadata is ignored. Both must be
// valid versions (UpdateError otherwise).
int compare_versions(std::string_view a, std::string_view b);

}  // namespace kalvo::updater
