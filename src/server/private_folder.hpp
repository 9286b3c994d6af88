#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kalvo::server {

// The server's folder for this run (mode 0700 under TMPDIR or /tmp; on Windows under the
// user's own %TEMP%, which only that user may open): uploads land there and
// commands may write there, nowhere else. Removed with everything in it when destroyed. It
// records the process that made it, and making one removes this user's folders whose process
// has gone (a run killed with SIGKILL leaves copies of the user's workbooks behind).
class PrivateFolder {
 public:
  // "PID START" of the owning run (START: when it started, in clock ticks after boot).
  static constexpr const char* kOwnerFile = ".kalvo-serve-owner";

  PrivateFolder();
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  const std::filesystem::path& root() const noexcept { return root_; }

  // A new, empty sub-folder (0700) for one upload or save target.
  std::filesystem::path fresh_subfolder() const;

  // `path` resolved (symbolic links followed as far as it exists) when it lies strictly
  // inside the folder; nullopt otherwise, relative paths included.
  std::optional<std::filesystem::path> confine(std::string_view path) const;

  // Removes the folder now; later calls do nothing.
  void remove() noexcept;

 private:
  std::filesystem::path root_;
  bool removed_ = false;
};

}  // namespace kalvo::server
