#include "base/atomic_file.hpp"

#include <random>
#include <system_error>
#include <utility>

#include "base/log.hpp"
#include "base/platform_file.hpp"

namespace kalvo {

using platform::WriteMode;

// Pieces are gathered up to this size before they go to the file.
constexpr size_t kWriteBuffer = size_t{1} << 20;

std::string platform::errno_text(int err) {
  return std::error_code(err, std::generic_category()).message();
}

std::filesystem::path platform::temp_name(const std::filesystem::path& folder) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  const std::string name = ".kalvo-" + std::to_string(rng()) + ".tmp";  // ASCII on every system
  return (folder.empty() ? std::filesystem::path(".") : folder) / name;
}

void platform::warn_written_in_place(std::string_view target, std::string_view refused) {
  log::target("kalvo_lib::base::file")
      .warn(
          "A pasta de '{}' não aceita o ficheiro temporário ({}): o ficheiro é escrito no lugar, "
          "sem substituição atómica",
          target, refused);
}

std::string write_file_atomically(const std::string& path, std::string_view bytes) {
  AtomicFileWriter writer(path);
  writer.write(bytes);
  return writer.commit();
}

struct AtomicFileWriter::Impl {
  platform::TargetFile file;
  std::string buffer;
  std::string error;
  uint64_t written = 0;
  bool truncated = false;  // InPlace: the old content is gone

  // The first failure is kept; a temporary file goes, a target written in place keeps what it
  // got.
  void fail(std::string reason) {
    error = std::move(reason);
    file.discard();
  }
  // A file written in place is emptied only when the first bytes go out (or at commit), so a
  // writer that gives up before that leaves it as it was.
  void truncate_once() {
    if (file.mode() != WriteMode::InPlace || truncated) return;
    truncated = true;
    if (std::string why = file.truncate(); !why.empty()) fail(std::move(why));
  }
  void put(const char* p, size_t n) {
    truncate_once();
    if (!file.is_open()) return;
    if (std::string why = file.write(p, n); !why.empty()) fail(std::move(why));
  }
  void flush_buffer() {
    if (buffer.empty()) return;
    put(buffer.data(), buffer.size());
    buffer.clear();
  }
};

AtomicFileWriter::AtomicFileWriter(const std::string& path) : impl_(std::make_unique<Impl>()) {
  impl_->error = impl_->file.open(path);
}

AtomicFileWriter::~AtomicFileWriter() = default;  // the file discards itself when still open

void AtomicFileWriter::write(std::string_view bytes) {
  Impl& w = *impl_;
  if (!w.file.is_open()) return;
  w.written += bytes.size();
  if (w.buffer.size() + bytes.size() > kWriteBuffer) {
    w.flush_buffer();
    if (!w.file.is_open()) return;
  }
  if (bytes.size() >= kWriteBuffer) {
    w.put(bytes.data(), bytes.size());
  } else {
    if (w.buffer.capacity() < kWriteBuffer) w.buffer.reserve(kWriteBuffer);
    w.buffer.append(bytes);
  }
}

std::string AtomicFileWriter::commit() {
  Impl& w = *impl_;
  if (!w.file.is_open()) return w.error;
  w.flush_buffer();
  w.truncate_once();
  if (!w.file.is_open()) return w.error;
  w.error = w.file.finish();
  return w.error;
}

void remove_temp_files_on_stop_signals() { platform::remove_temp_files_on_stop_signals(); }

const std::string& AtomicFileWriter::error() const noexcept { return impl_->error; }
uint64_t AtomicFileWriter::bytes_written() const noexcept { return impl_->written; }

}  // namespace kalvo
