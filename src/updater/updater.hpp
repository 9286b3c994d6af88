#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>

#include "updater/release.hpp"
#include "updater/settings.hpp"

namespace kalvo::updater {

// Events of a download, in this order: one Started, Progress pieces summing to the bytes
// received, one Finished when the whole package is in (before it is verified and installed).
struct Started {
  std::optional<uint64_t> content_length;  // the declared size, else the server's, else absent
};
struct Progress {
  uint64_t chunk_length = 0;
};
struct Finished {};
using DownloadEvent = std::variant<Started, Progress, Finished>;
// Called on the thread that runs download_and_install.
using ProgressCallback = std::function<void(const DownloadEvent&)>;

// Asks the endpoint whether a release newer than `current_version` is published. nullopt when
// there is none (HTTP 204, an empty answer, or a version not newer than the running one).
// Throws UpdateError when updates are not configured, the check fails, or the release's
// signature is not by the configured key over a trusted comment naming its version, this
// updater's target and arch, and its file.
std::optional<Release> check(const Settings& settings, std::string_view current_version);

// Downloads the release's package beside the install target, verifies its minisign signature
// and trusted comment, and replaces the executables it holds by renames. Returns once
// installed; throws UpdateError otherwise, having changed nothing and left no temporary file.
void download_and_install(const Settings& settings, const Release& release,
                          const ProgressCallback& on_event);

}  // namespace kalvo::updater
