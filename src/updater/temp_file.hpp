#pragma once

#include <string>
#include <string_view>

namespace kalvo::updater {

// The stems of the updater's temporary files in the install folder: the download
// (".velmo-kalvo-update-XXXXXX"), an executable staged or kept during an install
// (".NAME-new-XXXXXX", ".NAME-old-XXXXXX").
inline constexpr std::string_view kDownloadStem = "velmo-kalvo-update";
inline constexpr std::string_view kStagedSuffix = "-new";
inline constexpr std::string_view kKeptSuffix = "-old";

// A fresh file (mode 0600; on Windows opened for this process alone) in `dir`, named
// ".<stem>-XXXXXX", removed when this goes away unless keep() was called. The constructor throws
// UpdateError when the file cannot be made.
class TempFile {
 public:
  TempFile(const std::string& dir, const std::string& stem);
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  TempFile(TempFile&& other) noexcept;
  ~TempFile();

  const std::string& path() const noexcept { return path_; }
  int fd() const noexcept { return fd_; }
  // Writes all of `bytes`; "" or the system's reason.
  std::string write(std::string_view bytes);
  // Flushes to disk and closes; "" or the system's reason.
  std::string close();
  // The file has been renamed away: do not remove it.
  void keep() noexcept { path_.clear(); }
  // errno of a failed creation (EACCES, EROFS, …), for the caller's text.
  static std::string errno_text(int err);

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace kalvo::updater
