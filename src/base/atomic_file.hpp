#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kalvo {

// Writes `bytes` to `path` through a temporary file in the same folder that is renamed over
// the target, so the target is either the old file or the complete new one. Returns "" on
// success, otherwise the system's description of the failure; the temporary file is then
// removed and an existing target is untouched. A target that exists but may not be written
// is refused as opening it for writing would be; its permissions carry over to the new file.
// A symbolic link is followed: the file it names is replaced, the link stays.
std::string write_file_atomically(const std::string& path, std::string_view bytes);

// The same replacement for content produced in pieces, so it need not be held whole: the
// constructor checks the target and creates the temporary file, write() adds bytes (buffered),
// commit() flushes them to disk and renames the temporary over the target. The first failure
// is kept in error() and later calls do nothing; a writer destroyed without a successful
// commit removes its temporary file and leaves the target as it was.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(const std::string& path);
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  ~AtomicFileWriter();

  void write(std::string_view bytes);
  // "" on success, otherwise the reason, as write_file_atomically returns it.
  std::string commit();
  const std::string& error() const noexcept;
  uint64_t bytes_written() const noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kalvo
