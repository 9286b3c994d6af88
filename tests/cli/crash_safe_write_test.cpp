// Exports and template saves never leave a damaged file at the target path: not when the folder
// may not be written, not when the disk fills up, not when the process is killed half-way. Runs
// the real `kalvo invoke`, as a user's interface would drive it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/files.hpp"
#include "support/invoke.hpp"
#include "support/paths.hpp"
#include "support/xlsx_fixture.hpp"
#include "templates/store.hpp"

extern char** environ;

namespace kalvo {
namespace {

namespace fs = std::filesystem;
using test::FixtureRow;
using test::Json;
using test::request;

using test::read_file;
using test::write_file;

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A SECClasS table of `items` rows with long titles: its document runs to megabytes, so
// writing it takes long enough to be interrupted.
fs::path write_large_workbook(const fs::path& dir, int items) {
  std::vector<FixtureRow> rows = {{"Pr", "Produtos"}, {"Código", "Título", "Nível"}};
  const std::string padding(120, 'x');
  for (int i = 1; rows.size() < static_cast<size_t>(items) + 2; ++i) {
    const std::string group = "Pr_" + std::to_string(10 * i);
    rows.push_back({group, "Grupo de produtos " + std::to_string(i) + " " + padding, 2});
    for (int j = 1; j <= 99 && rows.size() < static_cast<size_t>(items) + 2; ++j)
      rows.push_back(
          {group + "_" + std::to_string(j), "Produto " + std::to_string(j) + " " + padding, 3});
  }
  fs::path path = dir / "large.xlsx";
  test::write_xlsx(path, {{"Pr-Produtos", rows}});
  return path;
}

Json metadata(const std::string& name) {
  return {{"name", name},
          {"edition_version", "v1"},
          {"edition_date", {{"year", 2025}, {"month", 1}, {"day", 2}}},
          {"description", "d"},
          {"source", "s"}};
}

// Every save a user can trigger, each aimed at `folder`/`file`.
struct Save {
  std::string what;
  Json request;
  std::string error_prefix;
};
std::vector<Save> every_save(const fs::path& folder) {
  auto at = [&](const char* name) { return (folder / name).string(); };
  return {
      {"export",
       request("export_xml",
               {{"exportType", "SecClass"}, {"path", at("out.xml")}, {"metadata", nullptr}}),
       "Erro ao escrever ficheiro: "},
      {"secclass template", request("save_secclass_template", {{"path", at("secclass.xlsx")}}),
       "Erro ao escrever template SECClasS: "},
      {"bSPT template", request("save_wbs_bspt_template", {{"path", at("bspt.xlsx")}}),
       "Erro ao escrever template bSPT: "},
      {"custom template",
       request("save_personalizado_template", {{"path", at("base.xlsx")}, {"lang", "pt"}}),
       "Erro ao escrever template: "},
      {"custom example",
       request("save_personalizado_exemplo", {{"path", at("example.xlsx")}, {"lang", "en"}}),
       "Erro ao escrever exemplo: "},
  };
}

class CrashSafeWrite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    shared_dir_ = new fs::path(test::make_temp_dir("kalvo-crash-safe"));
    workbook_ = new fs::path(write_large_workbook(*shared_dir_, 12000));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*shared_dir_);
    delete workbook_;
    delete shared_dir_;
  }
  ~CrashSafeWrite() override {
    for (const auto& m : mounts_) ::umount2(m.c_str(), MNT_DETACH);
    for (const auto& f : immutable_) (void)unchattr(f);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::vector<Json> load_and_convert() {
    return {request("load_excel_file", {{"path", workbook_->string()}}),
            request("convert_secclass", {{"options", {{"sheet_names", {"Pr-Produtos"}}}}})};
  }

  // Writes every save's earlier file into `folder` and returns the saves.
  std::vector<Save> saves_over_earlier_files(const fs::path& folder) {
    auto saves = every_save(folder);
    for (const auto& s : saves)
      write_file(s.request["args"]["path"].get<std::string>(), "earlier " + s.what);
    return saves;
  }

  // Runs the saves after a load and a conversion; each must fail with its prefix and `reason`
  // and leave its earlier file, and nothing else, in the folder.
  void expect_saves_refused(const std::vector<Save>& saves, const fs::path& folder,
                            const std::string& reason, const std::string& shell_prefix = "") {
    std::vector<Json> requests = load_and_convert();
    for (const auto& s : saves) requests.push_back(s.request);
    std::vector<Json> responses;
    if (shell_prefix.empty()) {
      responses = test::invoke(requests);
    } else {
      const fs::path in = dir_ / "requests.jsonl";
      {
        std::ofstream f(in);
        for (const auto& r : requests) f << r.dump() << '\n';
      }
      std::string out;
      test::run_shell("(" + shell_prefix + " exec '" + test::kalvo_binary().string() +
                          "' invoke < '" + in.string() + "') | cat",
                      &out);
      std::istringstream ss(out);
      for (std::string line; std::getline(ss, line);) responses.push_back(Json::parse(line));
    }
    ASSERT_EQ(responses.size(), requests.size());
    ASSERT_TRUE(responses[1].contains("ok")) << responses[1];
    for (size_t i = 0; i < saves.size(); ++i) {
      SCOPED_TRACE(saves[i].what);
      const Json& r = responses[2 + i];
      ASSERT_TRUE(r.contains("err")) << r;
      EXPECT_EQ(r["err"], saves[i].error_prefix + reason);
      EXPECT_EQ(read_file(saves[i].request["args"]["path"].get<std::string>()),
                "earlier " + saves[i].what);
    }
    std::vector<std::string> expected;
    for (const auto& s : saves)
      expected.push_back(
          fs::path(s.request["args"]["path"].get<std::string>()).filename().string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(folder), expected) << "a temporary file was left behind";
  }

  static int chattr(const fs::path& p, const char* flag) {
    return test::run_shell("chattr " + std::string(flag) + " '" + p.string() + "'");
  }
  static int unchattr(const fs::path& p) { return chattr(p, "-i"); }

  fs::path dir_ = test::make_temp_dir("kalvo-crash-safe-case");
  std::vector<fs::path> mounts_;
  std::vector<fs::path> immutable_;
  static fs::path* shared_dir_;
  static fs::path* workbook_;
};

fs::path* CrashSafeWrite::shared_dir_ = nullptr;
fs::path* CrashSafeWrite::workbook_ = nullptr;

// The reason the system gives for creating a file in `folder`, "" when it can.
std::string create_failure(const fs::path& folder) {
  const fs::path probe = folder / ".probe";
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(probe.c_str());
    return "";
  }
  return std::error_code(errno, std::generic_category()).message();
}

// A folder that takes no new file: a save to a new name there is refused and leaves nothing;
// a save over an earlier file that may still be written replaces its content in place.
TEST_F(CrashSafeWrite, ReadOnlyFolderRefusesNewFilesAndWritesEarlierOnesInPlace) {
  const fs::path folder = dir_ / "read-only";
  const fs::path other = dir_ / "earlier";
  fs::create_directory(folder);
  fs::create_directory(other);
  auto saves = saves_over_earlier_files(other);
  for (const auto& s : saves) {
    const fs::path p = s.request["args"]["path"].get<std::string>();
    fs::copy_file(p, folder / p.filename());
  }
  if (::geteuid() == 0) {
    // Permission bits do not stop root; the immutable attribute does.
    if (chattr(folder, "+i") != 0)
      GTEST_SKIP() << "running as root and chattr +i is not available here";
    immutable_.push_back(folder);
  } else {
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  }
  const std::string reason = create_failure(folder);
  ASSERT_NE(reason, "") << "the folder still takes new files";

  // New names in the folder: refused, nothing left.
  auto fresh = every_save(folder);
  for (auto& s : fresh) {
    fs::path p = s.request["args"]["path"].get<std::string>();
    s.request["args"]["path"] = (p.parent_path() / ("new-" + p.filename().string())).string();
  }
  std::vector<Json> requests = load_and_convert();
  for (const auto& s : fresh) requests.push_back(s.request);
  // The earlier files, in place; then the same saves into a writable folder, to compare.
  for (const auto& s : every_save(folder)) requests.push_back(s.request);
  for (const auto& s : saves) requests.push_back(s.request);
  auto responses = test::invoke(requests);
  ASSERT_EQ(responses.size(), requests.size());
  for (size_t i = 0; i < fresh.size(); ++i) {
    SCOPED_TRACE(fresh[i].what);
    EXPECT_EQ(responses[2 + i].value("err", ""), fresh[i].error_prefix + reason);
  }
  for (size_t i = 0; i < saves.size(); ++i) {
    SCOPED_TRACE(saves[i].what);
    EXPECT_TRUE(responses[2 + fresh.size() + i].contains("ok")) << responses[2 + fresh.size() + i];
    const fs::path written = saves[i].request["args"]["path"].get<std::string>();
    const std::string in_place = read_file(folder / written.filename());
    EXPECT_NE(in_place, "earlier " + saves[i].what);
    EXPECT_EQ(in_place, read_file(written));
  }
  std::vector<std::string> expected;
  for (const auto& s : saves)
    expected.push_back(fs::path(s.request["args"]["path"].get<std::string>()).filename().string());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries(folder), expected) << "a temporary or new file was left behind";
  if (::geteuid() != 0) fs::permissions(folder, fs::perms::owner_all);
}

TEST_F(CrashSafeWrite, ReadOnlyTargetIsRefusedAndKept) {
  auto saves = saves_over_earlier_files(dir_);
  std::string reason;
  if (::geteuid() == 0) {
    for (const auto& s : saves) {
      const fs::path p = s.request["args"]["path"].get<std::string>();
      if (chattr(p, "+i") != 0)
        GTEST_SKIP() << "running as root and chattr +i is not available here";
      immutable_.push_back(p);
    }
    reason = std::make_error_code(std::errc::operation_not_permitted).message();
  } else {
    for (const auto& s : saves)
      fs::permissions(s.request["args"]["path"].get<std::string>(), fs::perms::owner_read);
    reason = std::make_error_code(std::errc::permission_denied).message();
  }
  expect_saves_refused(saves, dir_, reason);
}

// A disk that fills up half-way through the export: a small memory file system.
TEST_F(CrashSafeWrite, FullFileSystemKeepsTheEarlierFiles) {
  const fs::path folder = dir_ / "small-disk";
  fs::create_directory(folder);
  // Room for the earlier files; the rest is then filled, so every new file runs out of space.
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  mounts_.push_back(folder);
  auto saves = saves_over_earlier_files(folder);
  {
    std::ofstream filler(folder / "filler", std::ios::binary);
    const std::string block(1024, 'f');
    while (filler.write(block.data(), block.size())) {
    }
  }

  std::vector<Json> requests = load_and_convert();
  for (const auto& s : saves) requests.push_back(s.request);
  auto responses = test::invoke(requests);
  ASSERT_EQ(responses.size(), requests.size());
  const std::string reason = std::make_error_code(std::errc::no_space_on_device).message();
  for (size_t i = 0; i < saves.size(); ++i) {
    SCOPED_TRACE(saves[i].what);
    EXPECT_EQ(responses[2 + i].value("err", ""), saves[i].error_prefix + reason)
        << responses[2 + i];
    EXPECT_EQ(read_file(saves[i].request["args"]["path"].get<std::string>()),
              "earlier " + saves[i].what);
  }
  auto left = entries(folder);
  EXPECT_EQ(left.size(), saves.size() + 1) << "a temporary file was left behind";
}

// The same with a file-size limit on the process (`ulimit -f`, SIGXFSZ ignored so that the
// write fails instead of killing the process): works where mounting does not.
TEST_F(CrashSafeWrite, FileSizeLimitKeepsTheEarlierFiles) {
  const fs::path folder = dir_ / "limited";
  fs::create_directory(folder);
  auto saves = saves_over_earlier_files(folder);
  // 4 blocks is 2 KB (dash) or 4 KB (bash): below every workbook and the document.
  expect_saves_refused(saves, folder, std::make_error_code(std::errc::file_too_large).message(),
                       "trap '' XFSZ; ulimit -f 4;");
}

// SIGKILL at random moments while `kalvo invoke` exports a large tree and saves a template
// again and again: the file at each path is always the earlier one or a complete new one.
TEST_F(CrashSafeWrite, KilledWhileWritingLeavesTheOldOrTheNewFile) {
  const fs::path out = dir_ / "out.xml";
  const fs::path tpl = dir_ / "secclass.xlsx";
  const std::string earlier_export = "earlier export";
  const std::string earlier_template = "earlier template";
  const std::string template_bytes(templates::workbook(templates::TemplateId::Secclass).bytes);

  // The two documents the exports alternate between, written without interruption.
  std::vector<Json> requests = load_and_convert();
  const fs::path a_path = dir_ / "a.xml", b_path = dir_ / "b.xml";
  requests.push_back(request(
      "export_xml",
      {{"exportType", "SecClass"}, {"path", a_path.string()}, {"metadata", metadata("A")}}));
  requests.push_back(request(
      "export_xml",
      {{"exportType", "SecClass"}, {"path", b_path.string()}, {"metadata", metadata("B")}}));
  auto responses = test::invoke(requests);
  ASSERT_EQ(responses.size(), 4u);
  for (const auto& r : responses) ASSERT_TRUE(r.contains("ok")) << r;
  const std::string doc_a = read_file(a_path), doc_b = read_file(b_path);
  ASSERT_GT(doc_a.size(), size_t{2} << 20);
  fs::remove(a_path);
  fs::remove(b_path);

  // The run that gets killed: a load, a conversion, then writes to the two paths.
  requests = load_and_convert();
  for (int i = 0; i < 8; ++i) {
    requests.push_back(request("export_xml", {{"exportType", "SecClass"},
                                              {"path", out.string()},
                                              {"metadata", metadata(i % 2 ? "B" : "A")}}));
    requests.push_back(request("save_secclass_template", {{"path", tpl.string()}}));
  }
  const fs::path in = dir_ / "requests.jsonl";
  {
    std::ofstream f(in);
    for (const auto& r : requests) f << r.dump() << '\n';
  }
  auto start = [&]() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string binary = test::kalvo_binary().string();
    char* argv[] = {const_cast<char*>(binary.c_str()), const_cast<char*>("invoke"), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  };

  // How long an uninterrupted run takes, to spread the kills over it.
  write_file(out, earlier_export);
  write_file(tpl, earlier_template);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = start();
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  const auto full_run = std::chrono::steady_clock::now() - t0;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(read_file(out), doc_b);
  ASSERT_EQ(read_file(tpl), template_bytes);

  // A new seed each run spreads the kills over other moments; KALVO_TEST_SEED replays one.
  const char* seed_text = std::getenv("KALVO_TEST_SEED");
  const unsigned seed =
      seed_text ? unsigned(std::strtoul(seed_text, nullptr, 10)) : std::random_device{}();
  std::printf("[ seed  ] KALVO_TEST_SEED=%u\n", seed);
  std::mt19937 rng(seed);
  const auto full_us = std::chrono::duration_cast<std::chrono::microseconds>(full_run).count();
  std::uniform_int_distribution<long> when(0, std::max<long>(1, static_cast<long>(full_us)));
  // What this holds is the file system's, not memory's: under a sanitizer, where each run is
  // many times slower, a few rounds show that the instrumented build behaves alike.
#if KALVO_TEST_UNDER_SANITIZER
  constexpr int kRounds = 3;
#else
  constexpr int kRounds = 24;
#endif
  int kills = 0, mid_write = 0, replaced = 0;
  // A kill drawn after the run has ended kills nothing: with few rounds, go on (up to the full
  // count) until one has landed.
  constexpr int kMostRounds = 24;
  int round = 0;
  for (; round < kRounds || (kills == 0 && round < kMostRounds); ++round) {
    write_file(out, earlier_export);
    write_file(tpl, earlier_template);
    pid = start();
    std::this_thread::sleep_for(std::chrono::microseconds(when(rng)));
    ::kill(pid, SIGKILL);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    kills += WIFSIGNALED(status);

    const std::string now_out = read_file(out), now_tpl = read_file(tpl);
    EXPECT_TRUE(now_out == earlier_export || now_out == doc_a || now_out == doc_b)
        << "round " << round << ": the export path holds " << now_out.size() << " other bytes";
    EXPECT_TRUE(now_tpl == earlier_template || now_tpl == template_bytes)
        << "round " << round << ": the template path holds " << now_tpl.size() << " other bytes";
    replaced += now_out != earlier_export;
    // A temporary file left by a kill inside a write; the target is unharmed. Cleared for the
    // next round.
    for (const auto& name : entries(dir_)) {
      if (name.rfind(".kalvo-", 0) == 0) {
        ++mid_write;
        fs::remove(dir_ / name);
      }
    }
  }
  std::printf(
      "[ kills ] %d of %d rounds killed (run %.0f ms); %d mid-write, %d after a replacement\n",
      kills, round, full_us / 1000.0, mid_write, replaced);
  EXPECT_GT(kills, 0);
}

// Waits until a file whose name starts with `prefix` is created in the folder `watch` was set
// up on, or the child `pid` ends; true when the file came first.
bool wait_for_created(int watch, const std::string& prefix, pid_t pid) {
  alignas(inotify_event) char events[4096];
  for (;;) {
    pollfd p{watch, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      const ssize_t n = ::read(watch, events, sizeof events);
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(events + at);
        if (e->len > 0 && std::string(e->name).rfind(prefix, 0) == 0) return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;
  }
}

// SIGTERM, SIGINT or SIGHUP while an export writes its temporary file: the file goes, the
// earlier document stays, and the process ends by that signal (a shell shows 128+N), in both
// hosts that export. A signal the process was started ignoring (nohup) stays ignored.
TEST_F(CrashSafeWrite, StopSignalsRemoveTheTemporaryFile) {
  const fs::path folder = dir_ / "exports";
  fs::create_directory(folder);
  const fs::path out = folder / "out.xml";
  const fs::path in = dir_ / "requests.jsonl";
  // Larger than the suite's workbook, so that most signals find the export still writing.
  const fs::path big = write_large_workbook(dir_, 48000);
  const std::string workbook = big.string();
  {
    std::ofstream f(in);
    f << request("load_excel_file", {{"path", workbook}}).dump() << '\n';
    f << request("convert_secclass", {{"options", {{"sheet_names", {"Pr-Produtos"}}}}}).dump()
      << '\n';
    f << request("export_xml",
                 {{"exportType", "SecClass"}, {"path", out.string()}, {"metadata", nullptr}})
             .dump()
      << '\n';
  }
  const std::string binary = test::kalvo_binary().string();
  struct Case {
    const char* what;
    int signal;
    bool invoke;  // kalvo invoke, else kalvo convert
    bool ignored = false;
  };
  const std::vector<Case> cases = {
      {"SIGTERM, convert", SIGTERM, false},
      {"SIGINT, convert", SIGINT, false},
      {"SIGHUP, convert", SIGHUP, false},
      {"SIGTERM, invoke", SIGTERM, true},
      {"SIGINT, invoke", SIGINT, true},
      {"SIGHUP, invoke", SIGHUP, true},
      {"SIGHUP ignored, convert", SIGHUP, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A round whose signal came after the rename tells nothing: tried again.
    bool interrupted = false;
    for (int attempt = 0; attempt < 10 && !interrupted; ++attempt) {
      write_file(out, "earlier export");
      const int watch = ::inotify_init1(IN_CLOEXEC);
      ASSERT_GE(watch, 0);
      ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);

      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 0, c.invoke ? in.c_str() : "/dev/null", O_RDONLY,
                                       0);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      // The three signals at their default, as a terminal's foreground job has them (a test
      // runner may start us with some ignored), or the one ignored, as nohup leaves it.
      posix_spawnattr_t attr;
      posix_spawnattr_init(&attr);
      sigset_t defaults;
      sigemptyset(&defaults);
      for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&defaults, s);
      posix_spawnattr_setsigdefault(&attr, &defaults);
      posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
      struct sigaction was {};
      if (c.ignored) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(c.signal, &ignore, &was);
        sigdelset(&defaults, c.signal);
        posix_spawnattr_setsigdefault(&attr, &defaults);
      }
      std::vector<std::string> args = {binary, "invoke"};
      if (!c.invoke)
        args = {binary, "convert",    "secclass",       workbook,
                "-o",   out.string(), "--edition-date", "2025-01-02"};
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      pid_t pid = -1;
      ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &actions, &attr, argv.data(), environ), 0);
      if (c.ignored) ::sigaction(c.signal, &was, nullptr);
      posix_spawn_file_actions_destroy(&actions);
      posix_spawnattr_destroy(&attr);

      const bool created = wait_for_created(watch, ".kalvo-", pid);
      ::close(watch);
      if (created) ::kill(pid, c.signal);
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);

      const std::string now = read_file(out);
      EXPECT_EQ(entries(folder), std::vector<std::string>{"out.xml"})
          << "a temporary file was left behind";
      if (c.ignored) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_NE(now.find("</BuildingInformation>"), std::string::npos);
        interrupted = created;
      } else if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), c.signal);
        interrupted = now == "earlier export";
        EXPECT_TRUE(interrupted || now.find("</BuildingInformation>") != std::string::npos);
      } else {
        // Done before the signal arrived: the new document, whole.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_NE(now.find("</BuildingInformation>"), std::string::npos);
      }
      for (const auto& name : entries(folder))
        if (name.rfind(".kalvo-", 0) == 0) fs::remove(folder / name);
    }
    EXPECT_TRUE(interrupted) << "no round caught the export while it wrote";
  }
}

}  // namespace
}  // namespace kalvo
