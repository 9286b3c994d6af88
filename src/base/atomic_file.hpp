#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kalvo {

// Writes `bytes` to what `path` names. Returns "" on success, otherwise the system's
// description of the failure.
// - An ordinary file (new, or existing, possibly behind symbolic links) is replaced through a
//   temporary file in its folder renamed over it, so it is either the old file or the complete
//   new one; a failure removes the temporary file and leaves the target untouched. A target that
//   may not be written is refused as opening it for writing would be; its permissions carry over
//   to the new file. Links stay: the file they name is replaced, and a link that names nothing
//   gets its target created; a loop of links fails with ELOOP's text.
// - When the folder refuses the temporary file (EACCES, EPERM) but the file itself may be
//   written, the file is truncated and written in place, and the log says it was not atomic.
// - A device, FIFO or socket, and this process's own standard output, are written as they are
//   (no temporary file, no rename); their write errors are returned. A FIFO without a reader
//   fails at once. A reader that goes away is EPIPE's text, never SIGPIPE.
// - A path holding a NUL character is refused (kPathWithNul).
std::string write_file_atomically(const std::string& path, std::string_view bytes);

// The same writing for content produced in pieces, so it need not be held whole: the
// constructor checks the target and creates the temporary file (or opens what is written in
// place), write() adds bytes (buffered), commit() flushes them to disk and renames the
// temporary over the target. The first failure
// is kept in error() and later calls do nothing; a writer destroyed without a successful
// commit removes its temporary file and leaves an ordinary file as it was.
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

// For the command-line hosts: a SIGINT, SIGTERM or SIGHUP (each one not ignored when this is
// called) removes the temporary files of the writes in progress, then ends the process as the
// signal does by default, so the caller sees which one. Only SIGKILL can leave a temporary file
// then. Call from the main thread before any write starts. Nothing on Windows, which has none
// of these signals.
void remove_temp_files_on_stop_signals();

}  // namespace kalvo
