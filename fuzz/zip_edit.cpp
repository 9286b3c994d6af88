#include "zip_edit.hpp"

#include <zip.h>
#include <zlib.h>

#include <cstring>

namespace kalvo::fuzz {

bool unpack_zip(const uint8_t* bytes, size_t size, std::vector<ZipEntry>& out, size_t max_entry) {
  out.clear();
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(bytes, size, 0, &error);
  if (!src) return false;
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (!za) {
    zip_source_free(src);
    return false;
  }
  const zip_int64_t n = zip_get_num_entries(za, 0);
  bool ok = n >= 0 && n <= 4096;
  for (zip_int64_t i = 0; ok && i < n; ++i) {
    zip_stat_t st;
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0) {
      ok = false;
      break;
    }
    ZipEntry e;
    e.name = st.name ? st.name : "";
    e.deflate = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method != ZIP_CM_STORE;
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    if (!f) {
      ok = false;
      break;
    }
    char buf[16384];
    for (;;) {
      zip_int64_t got = zip_fread(f, buf, sizeof buf);
      if (got < 0) {
        ok = false;
        break;
      }
      if (got == 0) break;
      if (e.data.size() + static_cast<size_t>(got) > max_entry) {
        ok = false;
        break;
      }
      e.data.append(buf, static_cast<size_t>(got));
    }
    zip_fclose(f);
    if (ok) out.push_back(std::move(e));
  }
  zip_discard(za);  // frees the source too
  return ok;
}

namespace {

void put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>((v >> 8) & 0xff));
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}

std::string raw_deflate(const std::string& in) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&z, static_cast<uLong>(in.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

std::string pack_zip(const std::vector<ZipEntry>& entries) {
  std::string body;
  std::string central;
  for (const auto& e : entries) {
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
    const std::string stored = e.deflate ? raw_deflate(e.data) : e.data;
    const uint32_t method = e.deflate ? 8 : 0;
    const uint32_t usize = e.lie_about_size ? e.claimed_size : static_cast<uint32_t>(e.data.size());
    const uint32_t offset = static_cast<uint32_t>(body.size());
    const uint32_t name_len = static_cast<uint32_t>(std::min<size_t>(e.name.size(), 0xffff));

    put32(body, 0x04034b50);
    put16(body, 20);  // version needed
    put16(body, 0);   // flags
    put16(body, method);
    put16(body, 0);     // time
    put16(body, 0x21);  // date: 1980-01-01
    put32(body, crc);
    put32(body, static_cast<uint32_t>(stored.size()));
    put32(body, usize);
    put16(body, name_len);
    put16(body, 0);
    body.append(e.name, 0, name_len);
    body += stored;

    put32(central, 0x02014b50);
    put16(central, 20);  // made by
    put16(central, 20);  // needed
    put16(central, 0);
    put16(central, method);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, static_cast<uint32_t>(stored.size()));
    put32(central, usize);
    put16(central, name_len);
    put16(central, 0);  // extra
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, 0);  // external attributes
    put32(central, offset);
    central.append(e.name, 0, name_len);
  }
  const uint32_t cd_offset = static_cast<uint32_t>(body.size());
  const uint32_t count = static_cast<uint32_t>(std::min<size_t>(entries.size(), 0xffff));
  body += central;
  put32(body, 0x06054b50);
  put16(body, 0);
  put16(body, 0);
  put16(body, count);
  put16(body, count);
  put32(body, static_cast<uint32_t>(central.size()));
  put32(body, cd_offset);
  put16(body, 0);
  return body;
}

}  // namespace kalvo::fuzz
