#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace kalvo::platform {

// How the bytes reach what a path names.
enum class WriteMode {
  Replace,  // an ordinary file, new or old: a temporary file in its folder takes its name
  InPlace,  // an ordinary file whose folder refuses the temporary file: truncated, written
  Stream,   // a device, FIFO, socket or this process's standard output: written as it is
};

// One system's half of a crash-safe write (platform_file_posix.cpp, platform_file_windows.cpp);
// the buffering and the order of the steps are AtomicFileWriter's. Every call that can fail
// returns "" or the system's description of the failure, worded alike on every system.
class TargetFile {
 public:
  TargetFile();
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;
  ~TargetFile();  // discards what is still open

  // Decides from what `path` names where the bytes go and opens it: the temporary file, the
  // file itself, or the device. On failure nothing is open and nothing is left behind.
  std::string open(const std::string& path);
  bool is_open() const noexcept;
  WriteMode mode() const noexcept;

  std::string write(const char* bytes, size_t size);  // all of them
  std::string truncate();                             // InPlace: empties the file
  // Makes the bytes durable where that means anything, closes, and (Replace) gives the
  // temporary file the target's name. Closed afterwards either way; a failure removes the
  // temporary file.
  std::string finish();
  // Closes: a temporary file is removed, a target written in place keeps what it got.
  void discard() noexcept;

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

// remove_temp_files_on_stop_signals() (atomic_file.hpp), for this system.
void remove_temp_files_on_stop_signals();

// Shared by both systems' halves: the text of a POSIX error number (the words both report), a
// fresh name for a temporary file in `folder` (the current folder when empty), and the log line
// for a target written in place.
std::string errno_text(int err);
std::filesystem::path temp_name(const std::filesystem::path& folder);
void warn_written_in_place(std::string_view target, std::string_view refused);

}  // namespace kalvo::platform
