#include "parsers/zip_entry_stream.hpp"

#include <fmt/format.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

namespace kalvo::xlsx {
namespace {

constexpr size_t kLocalHeaderBytes = 30;
constexpr size_t kLocalLengthsAt = 26;  // the name and extra field lengths
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
constexpr size_t kInputChunk = 1 << 16;

// The zip reader's texts, as the user has always been shown them.
constexpr const char* kPrematureEnd = "Premature end of file";
constexpr const char* kCrcError = "CRC error";
constexpr const char* kCompressedDataInvalid = "Compressed data invalid";

[[noreturn]] void fail(const char* text) { throw EntryError{text}; }

}  // namespace

uint64_t entry_data_offset(const ZipFile& file, const ZipEntry& entry) {
  // Only the two lengths of the local header are read, as zip readers commonly do: the
  // central directory is what describes the entry.
  const uint64_t header = entry.local_header_offset, size = file.size();
  auto damaged = [&](std::string_view what) {
    throw EntryError{fmt::format(
        "damaged Zip archive: its local header at byte {} {} the end of the file ({} bytes)",
        header, what, size)};
  };
  if (header >= size) damaged("lies past");
  if (size - header < kLocalHeaderBytes) damaged("is cut short by");
  unsigned char h[4];
  if (!file.read_at(header + kLocalLengthsAt, h, sizeof h)) fail(kPrematureEnd);
  const uint64_t name_length = h[0] | (h[1] << 8), extra_length = h[2] | (h[3] << 8);
  const uint64_t at = header + kLocalHeaderBytes + name_length + extra_length;
  if (at > size)
    damaged(fmt::format("gives a name and extra field of {} bytes that run past",
                        name_length + extra_length));
  return at;
}

void check_entry_readable(const ZipEntry& entry) {
  if (entry.encrypted()) fail("No password provided");
  if (entry.method != kStored && entry.method != kDeflated)
    fail("Compression method not supported");
}

struct EntryStream::Inflater {
  Inflater() {
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~Inflater() { inflateEnd(&z); }
  z_stream z{};
};

EntryStream::EntryStream(const ZipFile& file, const ZipEntry& entry)
    : file_(file), expected_crc_(entry.crc), input_left_(entry.compressed_size) {
  check_entry_readable(entry);
  next_input_ = entry_data_offset(file, entry);
  if (entry.method == kDeflated) inflater_ = std::make_unique<Inflater>();
}

EntryStream::~EntryStream() = default;

// The next compressed bytes. The directory's compressed size may claim more than the file
// holds: what is there is read, and only needing more is an error.
size_t EntryStream::fill_input() {
  const uint64_t in_file = file_.size() > next_input_ ? file_.size() - next_input_ : 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>({input_left_, in_file, kInputChunk}));
  if (n == 0) fail(kPrematureEnd);
  input_.resize(n);
  if (!file_.read_at(next_input_, input_.data(), n)) fail(kPrematureEnd);
  next_input_ += n;
  input_left_ -= n;
  return n;
}

size_t EntryStream::read(char* dst, size_t capacity) {
  if (ended_ || capacity == 0) return 0;
  size_t produced = 0;
  if (!inflater_) {
    if (input_left_ > 0) {
      fill_input();
      produced = std::min(capacity, input_.size());
      std::memcpy(dst, input_.data(), produced);
      // What did not fit is read again next time.
      const size_t unused = input_.size() - produced;
      next_input_ -= unused;
      input_left_ += unused;
    }
  } else {
    z_stream& z = inflater_->z;
    z.next_out = reinterpret_cast<Bytef*>(dst);
    z.avail_out = static_cast<uInt>(std::min<size_t>(capacity, 1u << 30));
    while (z.avail_out > 0) {
      if (z.avail_in == 0) {
        if (input_left_ == 0) break;  // the data ended before the stream did
        z.avail_in = static_cast<uInt>(fill_input());
        z.next_in = input_.data();
      }
      const int rc = inflate(&z, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        input_left_ = 0;
        z.avail_in = 0;
        break;
      }
      if (rc == Z_MEM_ERROR) throw std::bad_alloc();
      if (rc != Z_OK && rc != Z_BUF_ERROR) fail(kCompressedDataInvalid);
    }
    produced = static_cast<size_t>(reinterpret_cast<char*>(z.next_out) - dst);
  }
  crc_ = libdeflate_crc32(crc_, dst, produced);
  if (produced == 0) {
    ended_ = true;
    if (crc_ != expected_crc_) fail(kCrcError);
  }
  return produced;
}

}  // namespace kalvo::xlsx
