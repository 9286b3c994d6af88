// What the writers do with targets that are not ordinary files, or that an ordinary
// replacement cannot reach: devices, FIFOs and sockets are written as they are, links that
// name nothing get their target, a folder that refuses the temporary file gets the file
// written in place, and a path with a NUL is refused. Every node is made in the test's folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "base/atomic_file.hpp"
#include "base/path_check.hpp"
#include "support/files.hpp"
#include "support/invoke.hpp"
#include "support/paths.hpp"
#include "support/special_files.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

std::string reason(std::errc e) { return std::make_error_code(e).message(); }

std::string big_content() {
  std::string s;
  for (int i = 0; s.size() < (size_t{3} << 20); ++i) s += "line " + std::to_string(i) + '\n';
  return s;
}

// Writes through the streamed writer in pieces, as the export does.
std::string write_streamed(const fs::path& path, std::string_view content) {
  AtomicFileWriter w(path.string());
  for (size_t at = 0; at < content.size(); at += 100000) w.write(content.substr(at, 100000));
  return w.commit();
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class WriteTargets : public ::testing::Test {
 protected:
  void TearDown() override {
    if (immutable_) test::run_shell("chattr -i '" + dir_.string() + "'");
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  fs::path dir_ = test::make_temp_dir("kalvo-targets");
  bool immutable_ = false;
};

TEST_F(WriteTargets, DeviceNodesAreWrittenInPlaceAndTheirErrorsReported) {
  struct Case {
    test::DeviceNumbers device;
    std::string expected;
  };
  const Case cases[] = {
      {test::kNullDevice, ""},
      {test::kFullDevice, reason(std::errc::no_space_on_device)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device.like);
    const fs::path node = dir_ / fs::path(c.device.like).filename();
    if (auto why = test::make_device(node, c.device); !why.empty()) GTEST_SKIP() << why;
    EXPECT_EQ(write_file_atomically(node.string(), "a document"), c.expected);
    EXPECT_EQ(write_streamed(node, big_content()), c.expected);
    struct stat st;
    ASSERT_EQ(::lstat(node.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the node was replaced";
    EXPECT_EQ(st.st_rdev, makedev(c.device.major, c.device.minor));
  }
  EXPECT_EQ(entries(dir_), (std::vector<std::string>{"full", "null"}))
      << "a temporary file was left behind";
}

TEST_F(WriteTargets, FifoWithAReaderGetsTheWholeDocument) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  const std::string content = big_content();

  // The reader is there before the writer opens (it opens without waiting) and reads until
  // the writer closes.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) & ~O_NONBLOCK);
  std::string got;
  {
    AtomicFileWriter w(fifo.string());
    ASSERT_EQ(w.error(), "");
    std::thread t([&] { got = test::read_all(reader); });
    for (size_t at = 0; at < content.size(); at += 100000) w.write(content.substr(at, 100000));
    EXPECT_EQ(w.commit(), "");
    t.join();
  }
  ::close(reader);
  EXPECT_EQ(got, content);
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
  EXPECT_EQ(entries(dir_), std::vector<std::string>{"pipe"});
}

TEST_F(WriteTargets, FifoWithoutAReaderOrWhoseReaderLeavesFailsWithoutASignal) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(write_file_atomically(fifo.string(), "x"),
            reason(std::errc::no_such_device_or_address));

  // A reader that goes away once the writer is there: the write fails with EPIPE, and this
  // process, which does not ignore SIGPIPE, is still here.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  AtomicFileWriter w(fifo.string());
  ASSERT_EQ(w.error(), "");
  ::close(reader);
  w.write(big_content());
  EXPECT_EQ(w.commit(), reason(std::errc::broken_pipe));
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
}

TEST_F(WriteTargets, SocketGetsTheDocumentAndStays) {
  const fs::path path = dir_ / "sock";
  const int server = test::listening_socket(path);
  if (server < 0) GTEST_SKIP() << "cannot make a Unix socket here: " << std::strerror(errno);
  const std::string content = big_content();
  std::string got;
  std::thread t([&] {
    const int peer = ::accept(server, nullptr, nullptr);
    got = test::read_all(peer);
    ::close(peer);
  });
  EXPECT_EQ(write_streamed(path, content), "");
  t.join();
  ::close(server);
  EXPECT_EQ(got, content);
  EXPECT_TRUE(fs::is_socket(fs::symlink_status(path)));
}

TEST_F(WriteTargets, LinksStayWhateverTheyName) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name -> what it points at
    std::string written;                                     // the name written to
    std::string expected;                                    // the writer's answer
    std::string created;  // the file that then holds the document, "" for none
  };
  const Case cases[] = {
      {"dangling link", {{"out.xml", "target.xml"}}, "out.xml", "", "target.xml"},
      {"chain of links ending nowhere",
       {{"first", "second"}, {"second", "sub/../final.xml"}},
       "first",
       "",
       "final.xml"},
      {"dangling link into a missing folder",
       {{"out.xml", "missing/target.xml"}},
       "out.xml",
       reason(std::errc::no_such_file_or_directory),
       ""},
      {"loop", {{"a", "b"}, {"b", "a"}}, "a", reason(std::errc::too_many_symbolic_link_levels), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = dir_ / std::to_string(&c - cases);
    fs::create_directories(dir / "sub");
    for (const auto& [name, to] : c.links) fs::create_symlink(to, dir / name);
    for (bool streamed : {false, true}) {
      const std::string doc = streamed ? "streamed" : "whole";
      const fs::path at = dir / c.written;
      EXPECT_EQ(streamed ? write_streamed(at, doc) : write_file_atomically(at.string(), doc),
                c.expected);
      if (!c.created.empty()) {
        EXPECT_EQ(read_file(dir / c.created), doc);
      }
      for (const auto& [name, to] : c.links) {
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / name))) << name;
        EXPECT_EQ(fs::read_symlink(dir / name), to);
      }
    }
    std::vector<std::string> expected{"sub"};
    for (const auto& [name, to] : c.links) expected.push_back(name);
    if (!c.created.empty()) expected.push_back(c.created);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(dir), expected);
  }
}

TEST_F(WriteTargets, PathWithANulIsRefused) {
  const std::string path = (dir_ / "in").string() + std::string("\0.xml", 5);
  EXPECT_EQ(write_file_atomically(path, "x"), std::string(kPathWithNul));
  AtomicFileWriter w(path);
  w.write("x");
  EXPECT_EQ(w.commit(), std::string(kPathWithNul));
  EXPECT_TRUE(entries(dir_).empty()) << "wrote to the path cut at the NUL";
}

// A folder that takes no new file but holds a file that may be written: the file is written
// in place. A new file there is still refused.
TEST_F(WriteTargets, FolderThatRefusesTheTemporaryFileGetsTheFileWrittenInPlace) {
  const fs::path target = dir_ / "out.xml";
  write_file(target, std::string(10000, 'o'));
  if (::geteuid() == 0) {
    // Permission bits do not stop root; the immutable attribute on the folder does, and it
    // leaves the files inside writable.
    if (test::run_shell("chattr +i '" + dir_.string() + "'") != 0)
      GTEST_SKIP() << "running as root and chattr +i is not available here";
    immutable_ = true;
  } else {
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  }
  const int probe = ::open((dir_ / ".probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  const std::string refused = std::error_code(errno, std::generic_category()).message();
  ASSERT_LT(probe, 0) << "the folder still takes new files";

  {
    AtomicFileWriter abandoned(target.string());  // gives up before writing: nothing changes
    abandoned.write("never");
  }
  EXPECT_EQ(read_file(target), std::string(10000, 'o'));
  EXPECT_EQ(write_file_atomically(target.string(), "short"), "");
  EXPECT_EQ(read_file(target), "short");
  const std::string content = big_content();
  EXPECT_EQ(write_streamed(target, content), "");
  EXPECT_EQ(read_file(target), content);
  EXPECT_EQ(write_file_atomically((dir_ / "new.xml").string(), "x"), refused);
  EXPECT_EQ(entries(dir_), std::vector<std::string>{"out.xml"});
}

}  // namespace
}  // namespace kalvo
