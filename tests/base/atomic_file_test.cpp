#include "base/atomic_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/file_size_limit.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"

#if defined(__unix__)
#include <unistd.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

#include "base/native_path.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;

using test::read_file;
using test::write_file;

// Only the files the test put there: no temporary file is left behind.
size_t entries(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::make_temp_dir("kalvo-atomic"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(AtomicFile, CreatesAndReplacesWholeContent) {
  const fs::path target = dir_ / "out.xml";
  EXPECT_EQ(write_file_atomically(target.string(), "a long first content"), "");
  EXPECT_EQ(read_file(target), "a long first content");
  EXPECT_EQ(write_file_atomically(target.string(), std::string("x\0y", 3)), "");
  EXPECT_EQ(read_file(target), std::string("x\0y", 3));
  EXPECT_EQ(write_file_atomically(target.string(), ""), "");
  EXPECT_EQ(fs::file_size(target), 0u);
  EXPECT_EQ(entries(dir_), 1u);
}

TEST_F(AtomicFile, FailuresGiveTheSystemReasonAndLeaveNothing) {
  EXPECT_EQ(write_file_atomically((dir_ / "missing" / "out.xml").string(), "x"),
            std::make_error_code(std::errc::no_such_file_or_directory).message());
  fs::create_directory(dir_ / "folder");
  EXPECT_EQ(write_file_atomically((dir_ / "folder").string(), "x"),
            std::make_error_code(std::errc::is_a_directory).message());
  write_file(dir_ / "plain", "p");
  EXPECT_EQ(write_file_atomically((dir_ / "plain" / "out.xml").string(), "x"),
            std::make_error_code(std::errc::not_a_directory).message());
  EXPECT_EQ(read_file(dir_ / "plain"), "p");
  EXPECT_EQ(entries(dir_), 2u);
}

// The streamed writer: any split into pieces gives the same file; a writer that is not
// committed, or that fails half-way, keeps the earlier file and leaves no temporary behind.
TEST_F(AtomicFile, StreamedWriterReplacesOnlyOnCommit) {
  const fs::path target = dir_ / "out.xml";
  write_file(target, "old");
  std::string content;
  for (int i = 0; i < 300000; ++i) content += static_cast<char>('a' + i % 26);
  {
    AtomicFileWriter abandoned(target.string());
    abandoned.write(content);
    EXPECT_EQ(abandoned.error(), "");
  }
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(entries(dir_), 1u);

  for (size_t piece : {size_t{1}, size_t{4093}, size_t{1} << 20, content.size()}) {
    AtomicFileWriter w(target.string());
    std::string_view rest = content;
    while (!rest.empty()) {
      w.write(rest.substr(0, piece));
      rest.remove_prefix(std::min(piece, rest.size()));
    }
    EXPECT_EQ(w.commit(), "") << piece;
    EXPECT_EQ(w.bytes_written(), content.size());
    EXPECT_EQ(read_file(target), content) << piece;
    EXPECT_EQ(entries(dir_), 1u);
  }

  AtomicFileWriter missing((dir_ / "missing" / "out.xml").string());
  missing.write("x");
  EXPECT_EQ(missing.commit(), std::make_error_code(std::errc::no_such_file_or_directory).message());
}

// The commands get UTF-8 paths; on Windows they reach the system as UTF-16.
TEST_F(AtomicFile, WritesUnderNamesWithAccentsAndEmoji) {
  const std::string folder = utf8_path(dir_) + "/pasta ção 😀";
  fs::create_directory(native_path(folder));
  const std::string target = folder + "/saída ã 😀.xml";
  EXPECT_EQ(write_file_atomically(target, "old"), "");
  EXPECT_EQ(write_file_atomically(target, "new"), "");
  EXPECT_EQ(read_file(native_path(target)), "new");
  EXPECT_EQ(utf8_path(fs::directory_iterator(native_path(folder))->path().filename()),
            "saída ã 😀.xml");
  EXPECT_EQ(entries(native_path(folder)), 1u);
}

#ifdef _WIN32
// Another program holding the file open without sharing it (as a spreadsheet program does):
// refused before anything is written, or at the rename, and the old file stays whole.
TEST_F(AtomicFile, FileHeldByAnotherProgramIsRefusedAndKept) {
  const fs::path target = dir_ / "out.xml";
  write_file(target, "keep me");
  const std::string denied = std::make_error_code(std::errc::permission_denied).message();
  HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(write_file_atomically(target.string(), "new"), denied);
  CloseHandle(held);

  AtomicFileWriter w(target.string());
  w.write("new");
  held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(w.commit(), denied);
  CloseHandle(held);
  EXPECT_EQ(read_file(target), "keep me");
  EXPECT_EQ(entries(dir_), 1u);
}

// The read-only attribute refuses the write as opening the file for writing would.
TEST_F(AtomicFile, ReadOnlyAttributeIsRefusedAndUntouched) {
  const fs::path target = dir_ / "out.xml";
  write_file(target, "keep me");
  ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(write_file_atomically(target.string(), "new"),
            std::make_error_code(std::errc::permission_denied).message());
  SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(read_file(target), "keep me");
  EXPECT_EQ(entries(dir_), 1u);
}
#endif

#if defined(__unix__)
TEST_F(AtomicFile, KeepsPermissionsAndFollowsLinks) {
  const fs::path target = dir_ / "out.xml";
  write_file(target, "old");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(write_file_atomically(target.string(), "new"), "");
  EXPECT_EQ(fs::status(target).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  const fs::path link = dir_ / "link.xml";
  fs::create_symlink(target, link);
  EXPECT_EQ(write_file_atomically(link.string(), "through the link"), "");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_EQ(read_file(target), "through the link");
}

TEST_F(AtomicFile, ReadOnlyTargetIsRefusedAndUntouched) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  const fs::path target = dir_ / "out.xml";
  write_file(target, "keep me");
  fs::permissions(target, fs::perms::owner_read);
  EXPECT_EQ(write_file_atomically(target.string(), "new"),
            std::make_error_code(std::errc::permission_denied).message());
  EXPECT_EQ(read_file(target), "keep me");
  EXPECT_EQ(entries(dir_), 1u);
}

TEST_F(AtomicFile, StreamedWriteThatFailsKeepsTheOldFile) {
  const fs::path target = dir_ / "out.xml";
  const std::string old(4096, 'o');
  write_file(target, old);

  std::string reason;
  ASSERT_NO_FATAL_FAILURE(test::with_file_size_limit(100000, [&] {
    AtomicFileWriter w(target.string());
    for (int i = 0; i < 100; ++i) w.write(std::string(30000, 'n'));
    reason = w.commit();
  }));

  EXPECT_EQ(reason, std::make_error_code(std::errc::file_too_large).message());
  EXPECT_EQ(read_file(target), old);
  EXPECT_EQ(entries(dir_), 1u);
}

// A write that fails half-way (here: past the file-size limit) keeps the earlier file.
TEST_F(AtomicFile, FailedWriteKeepsTheOldFile) {
  const fs::path target = dir_ / "out.xml";
  const std::string old(4096, 'o');
  write_file(target, old);

  std::string reason;
  ASSERT_NO_FATAL_FAILURE(test::with_file_size_limit(
      1000, [&] { reason = write_file_atomically(target.string(), std::string(100000, 'n')); }));

  EXPECT_EQ(reason, std::make_error_code(std::errc::file_too_large).message());
  EXPECT_EQ(read_file(target), old);
  EXPECT_EQ(entries(dir_), 1u);
}
#endif

}  // namespace
}  // namespace kalvo
