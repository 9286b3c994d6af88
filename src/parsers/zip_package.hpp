#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/executor.hpp"
#include "base/text_hash.hpp"
#include "parsers/xml_scanner.hpp"
#include "parsers/zip_directory.hpp"
#include "parsers/zip_entry_stream.hpp"

namespace kalvo {
struct ReadProgress;
}

namespace kalvo::xlsx {

// Bounds on what a package may inflate to: hostile archives get an error, not our memory.
struct Limits {
  uint64_t max_part_bytes = uint64_t{1} << 30;   // one part, inflated
  uint64_t max_total_bytes = uint64_t{4} << 30;  // all parts together
  uint64_t max_in_memory_part = 16 << 20;        // larger parts are streamed
  // What the workbook may hold. Each is far above what a real workbook needs (Excel keeps a
  // cell's text to 32,767 characters) and keeps a small hostile file from taking the memory.
  uint64_t max_sheets = 10000;
  uint64_t max_cells = uint64_t{1} << 24;  // in all sheets together
  uint64_t max_shared_strings = uint64_t{1} << 24;
  uint64_t max_cell_text_bytes = uint64_t{1} << 20;  // one cell's text, one shared string
  unsigned max_threads = 8;
  // The plainest cells, rows and shared strings are matched byte by byte; off, every element
  // goes through the XML events (for tests that hold the two to the same answers).
  bool plain_markup = true;
};

// Inflated bytes counted across every reader of one package.
struct InflateBudget {
  explicit InflateBudget(uint64_t max_bytes) : limit(max_bytes) {}
  const uint64_t limit;
  std::atomic<uint64_t> used{0};
};

// What the workers of one load share: the inflate budget, the signal to stop, where helpers
// run, and the cells read so far.
struct LoadControl {
  explicit LoadControl(uint64_t max_inflated_bytes, Executor* helpers = nullptr)
      : inflate(max_inflated_bytes), executor(helpers) {}
  InflateBudget inflate;
  std::atomic<bool> cancelled{false};  // set when another worker failed for good
  Executor* const executor;            // where helpers run; none: all on the caller's thread
  std::atomic<uint64_t> cells{0};      // cells of the sheets read so far
  ReadProgress* progress = nullptr;    // told of the bytes inflated and parsed; none: no one asks
};

// Thrown by a part reader when the load was cancelled by another worker's failure.
struct Cancelled {};

// The part names of a package, looked up as OPC asks: case-insensitively, with '\' read as
// '/', with or without the leading '/'.
class PartIndex {
 public:
  void add(std::string name, uint64_t index, uint64_t size);
  // Index of the part, or -1.
  int64_t find(std::string_view part_name) const;
  const std::string& name(uint64_t index) const { return names_[index]; }
  uint64_t size(uint64_t index) const { return sizes_[index]; }

  static std::string normalize(std::string_view part_name);

 private:
  std::unordered_map<std::string, uint64_t, TextHash> by_name_;  // names chosen by the file
  std::vector<std::string> names_;
  std::vector<uint64_t> sizes_;
};

// One open handle on the zip container. Handles are not shared between threads: every worker
// opens its own.
class Archive {
 public:
  // Opens the package and reads its central directory; throws AppError(ExcelProcessing) with
  // the I/O, zip or password text.
  static Archive open(const std::string& path);
  // Another handle on the same file, for a worker thread.
  Archive reopen() const;

  Archive(Archive&&) noexcept = default;
  Archive& operator=(Archive&&) noexcept = default;

  const PartIndex& parts() const { return *index_; }

 private:
  friend class PartReader;
  Archive() = default;
  std::string path_;
  ZipFile file_;
  std::vector<ZipEntry> entries_;  // the central directory, in its order
  std::shared_ptr<const PartIndex> index_;
};

// Reads one part and counts what comes out against the part's declared size and the limits: a
// part that claims little and inflates to more is stopped at the first chunk beyond its claim.
// Deflated parts up to Limits::max_in_memory_part are inflated in one go (into a buffer of the
// declared size, which is how the claim is held to); larger ones are streamed chunk by chunk.
class PartReader final : public xml::ByteSource {
 public:
  PartReader(Archive& archive, uint64_t index, const Limits& limits, LoadControl& load);
  ~PartReader() override;
  PartReader(const PartReader&) = delete;
  PartReader& operator=(const PartReader&) = delete;

  size_t read(char* dst, size_t capacity) override;
  char* take_all(size_t& size) override;
  const std::string& part_name() const { return name_; }
  bool in_memory() const { return whole_ != nullptr; }
  // The inflated bytes of a part held in memory, before a scanner takes them.
  std::string_view contents() const {
    return whole_ && whole_pos_ == 0 ? std::string_view(whole_.get(), declared_)
                                     : std::string_view();
  }

 private:
  void inflate_whole(const ZipFile& file, const ZipEntry& entry);
  void count(uint64_t bytes);

  // Frees the inflated part: huge-page mapped (its mapping's size) or from new[] (0).
  struct WholeFree {
    size_t mapped;
    void operator()(char* p) const noexcept;
  };
  static std::unique_ptr<char, WholeFree> allocate_whole(uint64_t bytes);
  std::unique_ptr<char, WholeFree> whole_;  // the inflated part, when read in one go
  uint64_t whole_pos_ = 0;
  std::unique_ptr<EntryStream> stream_;  // the part, when streamed
  std::string name_;
  uint64_t declared_;
  uint64_t read_ = 0;
  const Limits& limits_;
  LoadControl& load_;
};

// Inflates a streamed part on a helper task a few chunks ahead of its reader, so that
// inflating and parsing a large part overlap.
class Prefetch final : public xml::ByteSource {
 public:
  // The prefetching source, or `inner` itself when no thread of `executor` is free.
  static std::unique_ptr<xml::ByteSource> start(std::unique_ptr<PartReader> inner,
                                                Executor* executor);
  explicit Prefetch(std::unique_ptr<PartReader> inner) : inner_(std::move(inner)) {}
  ~Prefetch() override;
  size_t read(char* dst, size_t capacity) override;

 private:
  void produce();

  std::unique_ptr<PartReader> inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> ready_;
  std::vector<std::string> spare_;
  bool started_ = false;
  bool done_ = false;
  bool stop_ = false;
  std::exception_ptr error_;
  std::string current_;
  size_t pos_ = 0;
};

}  // namespace kalvo::xlsx
