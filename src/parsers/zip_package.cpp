#include "parsers/zip_package.hpp"

#include <fmt/format.h>
#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "base/app_error.hpp"
#include "base/native_path.hpp"
#include "base/path_check.hpp"
#include "parsers/compound_file_probe.hpp"

namespace kalvo::xlsx {

namespace {

constexpr const char* kNotZip = "Zip error: invalid Zip archive: Could not find EOCD";
constexpr const char* kDamagedDirectory =
    "Zip error: damaged Zip archive: its central directory is missing or damaged (the file may "
    "be cut short)";

[[noreturn]] void excel_error(std::string detail) {
  throw AppError(AppError::Kind::ExcelProcessing, std::move(detail));
}

[[noreturn]] void io_error(int errnum) {
  excel_error("I/O error: " + std::generic_category().message(errnum));
}

[[noreturn]] void zip_failure(zip_error_t* error) {
  int code = zip_error_code_zip(error);
  if (code == ZIP_ER_NOZIP) excel_error(kNotZip);
  if ((code == ZIP_ER_OPEN || code == ZIP_ER_READ || code == ZIP_ER_SEEK) &&
      zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0) {
    io_error(zip_error_code_system(error));
  }
  excel_error(std::string("Zip error: ") + zip_error_strerror(error));
}

// Before handing the file to the zip reader: the I/O faults, an empty file, and the OLE
// container of legacy and encrypted workbooks get their own texts.
void probe_file(const std::string& path) {
  if (path_has_nul(path)) excel_error(fmt::format("I/O error: {}", kPathWithNul));
  std::error_code ec;
  const auto status = std::filesystem::status(native_path(path), ec);
  if (std::filesystem::is_directory(status)) io_error(EISDIR);
  // A zip package is found from its end, so only an ordinary file can be one: a device or a
  // pipe (/dev/zero, /dev/urandom) is not read at all, as its bytes may never end.
  if (!ec && !std::filesystem::is_regular_file(status)) excel_error(kNotZip);
  std::FILE* f = open_file(path, "rb");
  if (!f) io_error(errno);
  unsigned char head[8];
  size_t n = std::fread(head, 1, sizeof head, f);
  if (n < sizeof head && std::ferror(f)) {
    int err = errno;
    std::fclose(f);
    io_error(err ? err : EIO);
  }
  if (n == sizeof head && std::memcmp(head, kCompoundFileMagic, sizeof head) == 0) {
    bool encrypted = compound_file_holds_encrypted_package(f);
    std::fclose(f);
    if (encrypted) excel_error("Workbook is password protected");
    excel_error(kNotZip);
  }
  std::fclose(f);
  if (n == 0) excel_error(kNotZip);
}

// Whether the file holds the marks of a zip package (a local file header at its start, or an
// end-of-central-directory record where one may stand), so that a package whose directory is
// cut off or damaged is told apart from a file that is no package at all.
bool looks_like_zip(const std::string& path) {
  std::FILE* f = open_file(path, "rb");
  if (!f) return false;
  unsigned char head[4] = {};
  bool found = std::fread(head, 1, 4, f) == 4 && std::memcmp(head, "PK\x03\x04", 4) == 0;
  // The record's comment is at most 65535 bytes, so the record starts within this tail.
  constexpr long kTail = 65535 + 22;
  if (!found && std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    const long from = size > kTail ? size - kTail : 0;
    std::vector<char> tail(static_cast<size_t>(size - from));
    if (size > 0 && std::fseek(f, from, SEEK_SET) == 0 &&
        std::fread(tail.data(), 1, tail.size(), f) == tail.size()) {
      const std::string_view t(tail.data(), tail.size());
      found = t.find("PK\x05\x06") != std::string_view::npos ||
              t.find("PK\x06\x06") != std::string_view::npos;
    }
  }
  std::fclose(f);
  return found;
}

[[noreturn]] void open_failure(const std::string& path, zip_error_t* error) {
  const int code = zip_error_code_zip(error);
  if ((code == ZIP_ER_NOZIP && looks_like_zip(path)) || code == ZIP_ER_INCONS)
    excel_error(kDamagedDirectory);
  zip_failure(error);
}

zip* open_zip(const std::string& path) {
  // Archives open in parallel: libzip converts the entries' DOS times with mktime(), which is
  // thread-safe; the time-zone lock glibc takes there is one ThreadSanitizer cannot see, so
  // tests/tsan.supp names it.
  zip_error_t error;
  zip_error_init(&error);
  // Opened here so the UTF-8 path reaches the system in its own form; the source owns it.
  std::FILE* file = open_file(path, "rb");
  if (!file) io_error(errno);
  zip_source_t* src = zip_source_filep_create(file, 0, -1, &error);
  if (!src) {
    std::fclose(file);
    zip_failure(&error);
  }
  zip* z = zip_open_from_source(src, ZIP_RDONLY, &error);
  if (!z) {
    zip_source_free(src);
    open_failure(path, &error);
  }
  zip_error_fini(&error);
  return z;
}

}  // namespace

std::string PartIndex::normalize(std::string_view part_name) {
  std::string out;
  out.reserve(part_name.size());
  for (char c : part_name) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out += c;
  }
  size_t lead = out.find_first_not_of('/');
  if (lead == std::string::npos) return {};
  return lead ? out.substr(lead) : out;
}

void PartIndex::add(std::string name, uint64_t index, uint64_t size) {
  if (names_.size() <= index) {
    names_.resize(index + 1);
    sizes_.resize(index + 1);
  }
  by_name_.emplace(normalize(name), index);
  names_[index] = std::move(name);
  sizes_[index] = size;
}

int64_t PartIndex::find(std::string_view part_name) const {
  auto it = by_name_.find(normalize(part_name));
  return it == by_name_.end() ? -1 : static_cast<int64_t>(it->second);
}

Archive Archive::open(const std::string& path) {
  probe_file(path);
  Archive a;
  a.path_ = path;
  a.zip_ = open_zip(path);
  auto index = std::make_shared<PartIndex>();
  zip_int64_t count = zip_get_num_entries(a.zip_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(a.zip_, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !st.name) continue;
    std::string name = st.name;
    if (!name.empty() && name.back() == '/') continue;  // folders
    index->add(std::move(name), static_cast<uint64_t>(i), (st.valid & ZIP_STAT_SIZE) ? st.size : 0);
  }
  a.index_ = std::move(index);
  return a;
}

Archive Archive::reopen() const {
  Archive a;
  a.path_ = path_;
  a.zip_ = open_zip(path_);
  if (zip_get_num_entries(a.zip_, 0) != zip_get_num_entries(zip_, 0))
    excel_error("Zip error: the file changed while it was being read");
  a.index_ = index_;
  return a;
}

Archive::Archive(Archive&& o) noexcept
    : path_(std::move(o.path_)), zip_(o.zip_), index_(std::move(o.index_)) {
  o.zip_ = nullptr;
}

Archive& Archive::operator=(Archive&& o) noexcept {
  if (this != &o) {
    if (zip_) zip_discard(zip_);
    path_ = std::move(o.path_);
    zip_ = o.zip_;
    index_ = std::move(o.index_);
    o.zip_ = nullptr;
  }
  return *this;
}

Archive::~Archive() {
  if (zip_) zip_discard(zip_);
}

PartReader::PartReader(Archive& archive, uint64_t index, const Limits& limits, LoadControl& load)
    : name_(archive.parts().name(index)),
      declared_(archive.parts().size(index)),
      limits_(limits),
      load_(load) {
  if (declared_ > limits_.max_part_bytes) {
    excel_error(fmt::format("Zip error: part '{}' declares {} bytes inflated, over the limit of {}",
                            name_, declared_, limits_.max_part_bytes));
  }
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive.zip_, index, 0, &st) != 0 || !st.name ||
      PartIndex::normalize(st.name) != PartIndex::normalize(name_)) {
    excel_error("Zip error: the file changed while it was being read");
  }
  const bool whole =
      (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_DEFLATE &&
      (st.valid & ZIP_STAT_COMP_SIZE) && (st.valid & ZIP_STAT_CRC) &&
      (!(st.valid & ZIP_STAT_ENCRYPTION_METHOD) || st.encryption_method == ZIP_EM_NONE) &&
      declared_ <= limits_.max_in_memory_part && st.comp_size <= limits_.max_in_memory_part;
  if (whole) {
    inflate_whole(archive, index, st.comp_size, st.crc);
    return;
  }
  file_ = zip_fopen_index(archive.zip_, index, 0);
  if (!file_) {
    excel_error(fmt::format("Zip error: part '{}': {}", name_,
                            zip_error_strerror(zip_get_error(archive.zip_))));
  }
}

void PartReader::inflate_whole(Archive& archive, uint64_t index, uint64_t compressed_size,
                               uint32_t crc) {
  zip_file* raw = zip_fopen_index(archive.zip_, index, ZIP_FL_COMPRESSED);
  if (!raw) {
    excel_error(fmt::format("Zip error: part '{}': {}", name_,
                            zip_error_strerror(zip_get_error(archive.zip_))));
  }
  auto input = std::unique_ptr<char[]>(new char[compressed_size + 1]);
  uint64_t got = 0;
  while (got < compressed_size) {
    zip_int64_t n = zip_fread(raw, input.get() + got, compressed_size - got);
    if (n < 0) {
      std::string message = zip_error_strerror(zip_file_get_error(raw));
      zip_fclose(raw);
      excel_error(fmt::format("Zip error: part '{}': {}", name_, message));
    }
    if (n == 0) break;
    got += static_cast<uint64_t>(n);
  }
  zip_fclose(raw);
  if (got != compressed_size) excel_error(fmt::format("Zip error: part '{}': Read error", name_));

  count(declared_);
  whole_ = std::unique_ptr<char[]>(new char[declared_ + 1]);
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  if (!d) throw std::bad_alloc();
  size_t out = 0;
  libdeflate_result r =
      libdeflate_deflate_decompress(d, input.get(), got, whole_.get(), declared_, &out);
  libdeflate_free_decompressor(d);
  if (r == LIBDEFLATE_INSUFFICIENT_SPACE) {
    excel_error(fmt::format("Zip error: part '{}' inflates beyond the {} bytes it declares", name_,
                            declared_));
  }
  if (r != LIBDEFLATE_SUCCESS) {
    excel_error(fmt::format("Zip error: part '{}': Zlib error: invalid compressed data", name_));
  }
  if (out != declared_) {
    excel_error(fmt::format("Zip error: part '{}' inflates to {} bytes, not the {} it declares",
                            name_, out, declared_));
  }
  if (libdeflate_crc32(0, whole_.get(), out) != crc) {
    excel_error(fmt::format("Zip error: part '{}': CRC error", name_));
  }
}

PartReader::~PartReader() {
  if (file_) zip_fclose(file_);
}

void PartReader::count(uint64_t bytes) {
  InflateBudget& budget = load_.inflate;
  if (budget.used.fetch_add(bytes, std::memory_order_relaxed) + bytes > budget.limit) {
    excel_error(fmt::format(
        "Zip error: the package inflates beyond the limit of {} bytes in all (at part '{}')",
        budget.limit, name_));
  }
}

char* PartReader::take_all(size_t& size) {
  size = 0;
  if (!whole_ || whole_pos_ != 0) return nullptr;
  whole_pos_ = declared_;
  size = static_cast<size_t>(declared_);
  whole_[declared_] = '\0';
  return whole_.get();
}

size_t PartReader::read(char* dst, size_t capacity) {
  if (load_.cancelled.load(std::memory_order_relaxed)) throw Cancelled{};
  if (whole_) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(capacity, declared_ - whole_pos_));
    std::memcpy(dst, whole_.get() + whole_pos_, n);
    whole_pos_ += n;
    return n;
  }
  zip_int64_t n = zip_fread(file_, dst, capacity);
  if (n < 0) {
    excel_error(fmt::format("Zip error: part '{}': {}", name_,
                            zip_error_strerror(zip_file_get_error(file_))));
  }
  const auto got = static_cast<uint64_t>(n);
  if (got == 0 && read_ != declared_) {
    excel_error(fmt::format("Zip error: part '{}' inflates to {} bytes, not the {} it declares",
                            name_, read_, declared_));
  }
  read_ += got;
  if (read_ > declared_) {
    excel_error(fmt::format("Zip error: part '{}' inflates beyond the {} bytes it declares", name_,
                            declared_));
  }
  if (read_ > limits_.max_part_bytes) {
    excel_error(fmt::format("Zip error: part '{}' inflates beyond the limit of {} bytes", name_,
                            limits_.max_part_bytes));
  }
  count(got);
  return static_cast<size_t>(got);
}

namespace {
constexpr size_t kPrefetchChunk = 1 << 20;
constexpr size_t kPrefetchAhead = 4;
}  // namespace

std::unique_ptr<xml::ByteSource> Prefetch::start(std::unique_ptr<PartReader> inner,
                                                 Executor* executor) {
  if (!executor) return inner;
  auto prefetch = std::make_unique<Prefetch>(std::move(inner));
  Prefetch* p = prefetch.get();
  p->started_ = true;
  if (executor->try_start([p] { p->produce(); })) return prefetch;
  p->started_ = false;
  return std::move(p->inner_);
}

Prefetch::~Prefetch() {
  std::unique_lock<std::mutex> lock(mutex_);
  stop_ = true;
  changed_.notify_all();
  // The producer signals done_ under the lock and touches nothing of this object after.
  changed_.wait(lock, [&] { return !started_ || done_; });
}

size_t Prefetch::read(char* dst, size_t capacity) {
  if (pos_ == current_.size()) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!current_.empty()) spare_.push_back(std::move(current_));
    current_.clear();
    pos_ = 0;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !ready_.empty() || done_; });
    if (ready_.empty()) {
      if (error_) std::rethrow_exception(error_);
      return 0;
    }
    current_ = std::move(ready_.front());
    ready_.pop_front();
    changed_.notify_all();
  }
  size_t n = std::min(capacity, current_.size() - pos_);
  std::memcpy(dst, current_.data() + pos_, n);
  pos_ += n;
  return n;
}

void Prefetch::produce() {
  try {
    for (;;) {
      std::string chunk;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || ready_.size() < kPrefetchAhead; });
        if (stop_) break;
        if (!spare_.empty()) {
          chunk = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      chunk.resize(kPrefetchChunk);
      size_t used = 0;
      while (used < kPrefetchChunk) {
        size_t n = inner_->read(chunk.data() + used, kPrefetchChunk - used);
        if (n == 0) break;
        used += n;
      }
      chunk.resize(used);
      std::lock_guard<std::mutex> lock(mutex_);
      if (used > 0) ready_.push_back(std::move(chunk));
      if (used < kPrefetchChunk) break;
      changed_.notify_all();
    }
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = std::current_exception();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  done_ = true;
  changed_.notify_all();
}

}  // namespace kalvo::xlsx
