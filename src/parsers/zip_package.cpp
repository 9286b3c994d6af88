#include "parsers/zip_package.hpp"

#include <fmt/format.h>
#include <libdeflate.h>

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
#include "base/ascii.hpp"
#include "base/mapped_memory.hpp"
#include "base/native_path.hpp"
#include "base/path_check.hpp"
#include "parsers/compound_file_probe.hpp"
#include "parsers/workbook.hpp"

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

[[noreturn]] void directory_failure(const std::string& path, const DirectoryError& error) {
  switch (error.fault) {
    case DirectoryFault::Io:
      io_error(error.errnum);
    case DirectoryFault::MultiDisk:
      excel_error("Zip error: Multi-disk zip archives not supported");
    case DirectoryFault::NoEndRecord:
      if (!looks_like_zip(path)) excel_error(kNotZip);
      break;
    case DirectoryFault::Damaged:
      break;
  }
  excel_error(kDamagedDirectory);
}

// The file opened and its central directory read.
ZipFile open_zip(const std::string& path, std::vector<ZipEntry>& entries) {
  ZipFile file;
  int errnum = 0;
  // Opened here so the UTF-8 path reaches the system in its own form.
  if (!ZipFile::open(path, file, errnum)) io_error(errnum);
  try {
    entries = read_central_directory(file);
  } catch (const DirectoryError& e) {
    directory_failure(path, e);
  }
  return file;
}

[[noreturn]] void part_failure(const std::string& name, const EntryError& e) {
  excel_error(fmt::format("Zip error: part '{}': {}", name, e.text));
}

}  // namespace

std::string PartIndex::normalize(std::string_view part_name) {
  std::string out;
  out.reserve(part_name.size());
  for (char c : part_name) {
    if (c == '\\') c = '/';
    out += ascii_lower(c);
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
  a.file_ = open_zip(path, a.entries_);
  auto index = std::make_shared<PartIndex>();
  for (size_t i = 0; i < a.entries_.size(); ++i) {
    const ZipEntry& e = a.entries_[i];
    if (!e.name.empty() && e.name.back() == '/') continue;  // folders
    index->add(e.name, i, e.size);
  }
  a.index_ = std::move(index);
  return a;
}

Archive Archive::reopen() const {
  Archive a;
  a.path_ = path_;
  a.file_ = open_zip(path_, a.entries_);
  if (a.entries_.size() != entries_.size())
    excel_error("Zip error: the file changed while it was being read");
  a.index_ = index_;
  return a;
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
  if (index >= archive.entries_.size() ||
      PartIndex::normalize(archive.entries_[index].name) != PartIndex::normalize(name_)) {
    excel_error("Zip error: the file changed while it was being read");
  }
  const ZipEntry& entry = archive.entries_[index];
  try {
    const bool whole = entry.method == 8 && !entry.encrypted() &&
                       declared_ <= limits_.max_in_memory_part &&
                       entry.compressed_size <= limits_.max_in_memory_part;
    if (whole) {
      inflate_whole(archive.file_, entry);
      return;
    }
    stream_ = std::make_unique<EntryStream>(archive.file_, entry);
  } catch (const EntryError& e) {
    part_failure(name_, e);
  }
}

void PartReader::inflate_whole(const ZipFile& file, const ZipEntry& entry) {
  const uint64_t compressed_size = entry.compressed_size;
  const uint64_t at = entry_data_offset(file, entry);
  auto input = std::unique_ptr<char[]>(new char[compressed_size + 1]);
  if (!file.read_at(at, input.get(), compressed_size)) throw EntryError{"Premature end of file"};
  const uint64_t got = compressed_size;

  count(declared_);
  whole_ = allocate_whole(declared_ + 1);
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
  if (libdeflate_crc32(0, whole_.get(), out) != entry.crc) {
    excel_error(fmt::format("Zip error: part '{}': CRC error", name_));
  }
}

PartReader::~PartReader() = default;

void PartReader::WholeFree::operator()(char* p) const noexcept {
  if (mapped) {
    unmap_memory(p, mapped);
  } else {
    delete[] p;
  }
}

std::unique_ptr<char, PartReader::WholeFree> PartReader::allocate_whole(uint64_t bytes) {
  // A large part is written once from start to end: huge pages spare the faults of filling it.
  constexpr uint64_t kHugeFrom = uint64_t{1} << 20;
  if (kGrowableMappings && bytes >= kHugeFrom) {
    const size_t size = static_cast<size_t>(bytes);
    return {static_cast<char*>(map_huge_memory(size)), WholeFree{huge_mapping_size(size)}};
  }
  return {new char[bytes], WholeFree{0}};
}

void PartReader::count(uint64_t bytes) {
  InflateBudget& budget = load_.inflate;
  if (budget.used.fetch_add(bytes, std::memory_order_relaxed) + bytes > budget.limit) {
    excel_error(fmt::format(
        "Zip error: the package inflates beyond the limit of {} bytes in all (at part '{}')",
        budget.limit, name_));
  }
  if (load_.progress) load_.progress->done.fetch_add(bytes, std::memory_order_relaxed);
}

char* PartReader::take_all(size_t& size) {
  size = 0;
  if (!whole_ || whole_pos_ != 0) return nullptr;
  whole_pos_ = declared_;
  size = static_cast<size_t>(declared_);
  whole_.get()[declared_] = '\0';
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
  uint64_t got = 0;
  try {
    got = stream_->read(dst, capacity);
  } catch (const EntryError& e) {
    part_failure(name_, e);
  }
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
constexpr size_t kPrefetchChunk = 256 << 10;
constexpr size_t kPrefetchAhead = 3;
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
