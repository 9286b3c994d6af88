#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kalvo::updater {

// A release offered by the update server, as its description says, with the version that was
// running when it was found.
struct Release {
  std::string version;
  std::string current_version;
  std::optional<std::string> date;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;  // the minisign signature file's text
  std::optional<uint64_t> size;
};

// Reads a release description (JSON object with version, date, notes, url, signature, size).
// Throws UpdateError naming what is missing or wrong.
Release parse_release_description(std::string_view json, std::string_view current_version);

// The last segment of the URL's path: the name the signed trusted comment must give.
std::string package_file_name(std::string_view url);

}  // namespace kalvo::updater
