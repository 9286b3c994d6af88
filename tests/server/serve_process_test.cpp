// The real `kalvo serve` process: the address on standard output, answers identical to
// `kalvo invoke`, and the private folder gone after a stop signal.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "assets/ui_assets.hpp"
#include "raw_client.hpp"
#include "server/private_folder.hpp"
#include "support/files.hpp"
#include "support/invoke.hpp"
#include "support/paths.hpp"

namespace kalvo::test {
namespace {

namespace fs = std::filesystem;

// A stand-in interface for builds without one (no npm when they were made), removed when the
// tests end.
const fs::path& stand_in_ui() {
  struct Folder {
    fs::path dir = make_temp_dir("kalvo-stand-in-ui");
    Folder() { write_file(dir / "index.html", "<p>stand-in</p>"); }
    ~Folder() { fs::remove_all(dir); }
  };
  static const Folder folder;
  return folder.dir;
}

// `kalvo serve` as a child, its first line of standard output read. A build without the
// embedded interface serves a stand-in folder, unless `extra` names one.
class ServeProcess {
 public:
  explicit ServeProcess(std::vector<std::string> extra = {}, std::string path_prefix = "",
                        std::string tmpdir = "") {
    if (!assets::ui_available() && std::find(extra.begin(), extra.end(), "--ui") == extra.end()) {
      extra.insert(extra.end(), {"--ui", stand_in_ui().string()});
    }
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      if (!tmpdir.empty()) setenv("TMPDIR", tmpdir.c_str(), 1);
      if (!path_prefix.empty()) {
        setenv("PATH",
               (path_prefix + ":" + std::string(getenv("PATH") ? getenv("PATH") : "")).c_str(), 1);
      }
      std::vector<std::string> args = {kalvo_binary().string(), "serve"};
      args.insert(args.end(), extra.begin(), extra.end());
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
    char c;
    while (read(out_, &c, 1) == 1 && c != '\n') first_line_ += c;
  }
  // Stopped as a user would, so that it cleans up after itself; killed if it does not stop.
  ~ServeProcess() {
    if (pid_ > 0 && stop_with(SIGTERM) == -1 && pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
  }

  const std::string& first_line() const { return first_line_; }
  // Everything else it writes on standard output, once it has ended.
  std::string rest_of_output() {
    std::string rest;
    char buf[256];
    for (ssize_t n; (n = read(out_, buf, sizeof buf)) > 0;)
      rest.append(buf, static_cast<size_t>(n));
    return rest;
  }

  // Sends `sig` and waits for the exit; the exit status, or -1 after a signal death/timeout.
  int stop_with(int sig) {
    kill(pid_, sig);
    for (int i = 0; i < 200; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  // As the kernel ends a process nobody may stop gracefully.
  void kill_hard() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Waits for an exit that needs no signal.
  int wait_exit() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string first_line_;
};

struct Address {
  int port = 0;
  std::string token;
};

Address parse_address(const std::string& line) {
  std::smatch m;
  static const std::regex pattern(R"(^http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32})$)");
  if (!std::regex_match(line, m, pattern)) return {};
  return {std::stoi(m[1]), m[2]};
}

class Session {
 public:
  explicit Session(const Address& a)
      : client_("127.0.0.1", a.port),
        cookie_("kalvo_session_" + std::to_string(a.port) + "=" + a.token) {
    client_.set_read_timeout(60, 0);
  }
  httplib::Headers cookie(httplib::Headers extra = {}) const {
    extra.emplace("Cookie", cookie_);
    return extra;
  }
  std::string invoke(const std::string& body) {
    auto res = client_.Post("/api/invoke", cookie(), body, "application/json");
    return res ? res->body : "(no answer)";
  }
  std::string upload(const std::string& name, const std::string& bytes) {
    auto res = client_.Post("/api/upload", cookie({{"X-File-Name", name}}), bytes,
                            "application/octet-stream");
    if (!res || res->status != 200) return {};
    return commands_json(res->body)["path"].get<std::string>();
  }
  static Json commands_json(const std::string& s) { return Json::parse(s); }

 private:
  httplib::Client client_;
  std::string cookie_;
};

// Raw lines to `kalvo invoke`, raw answer lines back.
std::vector<std::string> invoke_lines(const std::vector<std::string>& lines) {
  auto dir = make_temp_dir("kalvo-serve-invoke");
  {
    std::string input;
    for (const auto& l : lines) input += l + "\n";
    write_file(dir / "in.jsonl", input);
  }
  std::string out;
  run_shell("env -u KALVO_LOG '" + kalvo_binary().string() + "' invoke < '" +
                (dir / "in.jsonl").string() + "'",
            &out);
  fs::remove_all(dir);
  std::vector<std::string> answers;
  size_t start = 0;
  for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
    answers.push_back(out.substr(start, nl - start));
  }
  return answers;
}

TEST(ServeProcess, PrintsItsAddressWithAFreshToken) {
  ServeProcess a, b;
  auto first = parse_address(a.first_line());
  auto second = parse_address(b.first_line());
  ASSERT_GT(first.port, 0) << a.first_line();
  ASSERT_GT(second.port, 0) << b.first_line();
  EXPECT_NE(first.port, second.port);
  EXPECT_NE(first.token, second.token);
}

TEST(ServeProcess, PrivateFolderIsRemovedOnStopSignals) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    ServeProcess serve;
    auto address = parse_address(serve.first_line());
    ASSERT_GT(address.port, 0) << serve.first_line();
    Session session(address);
    fs::path uploaded = session.upload("book.xlsx", "bytes");
    ASSERT_FALSE(uploaded.empty());
    fs::path folder = uploaded.parent_path().parent_path();
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(serve.stop_with(sig), 0);
    EXPECT_FALSE(fs::exists(folder)) << folder;
  }
}

TEST(ServeProcess, AnswersAreThoseOfKalvoInvoke) {
  KALVO_REQUIRE_SHARED();
  ServeProcess serve;
  auto address = parse_address(serve.first_line());
  ASSERT_GT(address.port, 0) << serve.first_line();
  Session session(address);
  const fs::path shared_book = shared_dir() / "data" / "secclass-v2.0-published.xlsx";
  const std::string book = session.upload("secclass.xlsx", read_file(shared_book));
  const std::string bad = session.upload("broken.xlsx", "not a zip");
  ASSERT_FALSE(book.empty());
  auto with_path = [](const char* cmd, const std::string& path) {
    return Json{{"cmd", cmd}, {"args", {{"path", path}}}}.dump();
  };
  const std::vector<std::string> requests = {
      R"({"cmd":"get_sheet_names"})",
      R"({"cmd":"get_preview_xml","args":{"exportType":"SecClass","maxChars":100}})",
      R"({"cmd":"load_excel_file","args":{}})",
      R"({"cmd":"load_excel_file","args":{"path":5}})",
      with_path("load_excel_file", bad),
      with_path("load_excel_file", book),
      R"({"cmd":"get_sheet_names"})",
      R"({"cmd":"get_sheet_preview","args":{"sheetName":"Co-Complexos","maxRows":3}})",
      R"({"cmd":"convert_secclass","args":{"options":{"sheet_names":["Co-Complexos"]}}})",
      R"({"cmd":"get_preview_xml","args":{"exportType":"SecClass","maxChars":300}})",
      R"({"cmd":"process_personalizado_excel"})",
      R"({"cmd":"command_x"})",
      R"({"cmd":"get_sheet_names","args":null})",
      R"([1,2,3])",
      R"({"cmd":7})",
      R"({not json)",
  };
  std::vector<std::string> over_http;
  for (const auto& r : requests) over_http.push_back(session.invoke(r));
  const auto from_invoke = invoke_lines(requests);
  ASSERT_EQ(from_invoke.size(), requests.size());
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(over_http[i], from_invoke[i]) << requests[i];
  }
  EXPECT_EQ(over_http[11], R"({"err":"command command_x not found"})");
  EXPECT_TRUE(over_http[5].starts_with(R"({"ok":[)")) << over_http[5];
  EXPECT_EQ(serve.stop_with(SIGTERM), 0);
}

TEST(ServeProcess, OpenHandsTheAddressToXdgOpenAndKeepsStandardOutputClean) {
  const fs::path bin = make_temp_dir("kalvo-fake-xdg-open");
  const fs::path record = bin / "arguments";
  write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record.string() +
                                   "'\necho 'browser chatter'\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  ServeProcess serve({"--open"}, bin.string());
  ASSERT_GT(parse_address(serve.first_line()).port, 0) << serve.first_line();
  for (int i = 0; i < 100 && !fs::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(read_file(record), "1\n" + serve.first_line() + "\n");
  EXPECT_EQ(serve.stop_with(SIGTERM), 0);
  EXPECT_EQ(serve.rest_of_output(), "");
  fs::remove_all(bin);
}

TEST(ServeProcess, PortTakenByAnotherServerExitsWithStatusTwo) {
  ServeProcess first;
  auto address = parse_address(first.first_line());
  ASSERT_GT(address.port, 0) << first.first_line();
  ServeProcess second({"--port", std::to_string(address.port)});
  EXPECT_EQ(second.first_line(), "");
  EXPECT_EQ(second.wait_exit(), 2);
  // The first one still answers.
  httplib::Client client("127.0.0.1", address.port);
  auto res = client.Get("/api/host", Session(address).cookie());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST(ServeProcess, PortZeroIsAnyFreePort) {
  struct Case {
    std::string port;
    bool serves;
  };
  for (const Case& c : std::vector<Case>{{"0", true}, {"-1", false}, {"65536", false}}) {
    SCOPED_TRACE(c.port);
    ServeProcess serve({"--port", c.port});
    if (c.serves) {
      EXPECT_GT(parse_address(serve.first_line()).port, 0) << serve.first_line();
      EXPECT_EQ(serve.stop_with(SIGTERM), 0);
    } else {
      EXPECT_EQ(serve.first_line(), "");
      EXPECT_EQ(serve.wait_exit(), 2);
    }
  }
}

// A client that keeps its request going (a head a line at a time, an upload a few bytes at a
// time) until the server goes away, on a thread of its own.
class KeepsSending {
 public:
  KeepsSending(int port, std::string head, std::string piece)
      : client_(port), thread_([this, head = std::move(head), piece = std::move(piece)] {
          if (!client_.send_all(head)) return;
          for (int i = 0; i < 300 && !done_ && client_.send_all(piece); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        }) {}
  ~KeepsSending() {
    done_ = true;
    thread_.join();
  }

 private:
  RawClient client_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(ServeProcess, StopSignalsEndTheRunWhateverTheClientsDo) {
  for (int sig : {SIGTERM, SIGINT}) {
    for (bool upload : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + (upload ? ", streamed upload" : ", slow head"));
      ServeProcess serve;
      auto address = parse_address(serve.first_line());
      ASSERT_GT(address.port, 0) << serve.first_line();
      Session session(address);
      const fs::path folder =
          fs::path(session.upload("book.xlsx", "bytes")).parent_path().parent_path();
      const std::string own = "127.0.0.1:" + std::to_string(address.port);
      KeepsSending client(address.port,
                          upload
                              ? "POST /api/upload HTTP/1.1\r\nHost: " + own +
                                    "\r\nCookie: " + session.cookie().begin()->second +
                                    "\r\nX-File-Name: big.xlsx\r\nContent-Length: 100000000\r\n\r\n"
                              : "GET / HTTP/1.1\r\n",
                          upload ? std::string(1000, 'x') : "X-Slow: 1\r\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      // stop_with waits a few seconds; the client would go on for half a minute.
      EXPECT_EQ(serve.stop_with(sig), 0);
      EXPECT_FALSE(fs::exists(folder)) << folder;
    }
  }
}

// This user's folders named like a run's, under TMPDIR.
std::set<fs::path> run_folders(const fs::path& tmpdir) {
  std::set<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(tmpdir)) {
    if (entry.path().filename().string().starts_with("kalvo-serve-")) folders.insert(entry.path());
  }
  return folders;
}

TEST(ServeProcess, AStartRemovesTheFoldersOfRunsThatAreGone) {
  const fs::path tmpdir = make_temp_dir("kalvo-serve-tmpdir");
  auto started = [&](ServeProcess& serve, const std::set<fs::path>& before) {
    EXPECT_GT(parse_address(serve.first_line()).port, 0) << serve.first_line();
    std::set<fs::path> after = run_folders(tmpdir);
    for (const auto& f : before) after.erase(f);
    EXPECT_EQ(after.size(), 1u);
    return after.empty() ? fs::path() : *after.begin();
  };
  ServeProcess live({}, "", tmpdir.string());
  const fs::path live_folder = started(live, {});
  std::optional<ServeProcess> killed;
  killed.emplace(std::vector<std::string>{}, "", tmpdir.string());
  const fs::path killed_folder = started(*killed, {live_folder});
  Session(parse_address(killed->first_line())).upload("book.xlsx", "the user's workbook");
  const std::string killed_record = read_file(killed_folder / server::PrivateFolder::kOwnerFile);
  killed->kill_hard();
  ASSERT_TRUE(fs::exists(killed_folder));

  auto made = [&](const std::string& name, const std::string& record) {
    const fs::path dir = tmpdir / name;
    fs::create_directory(dir);
    write_file(dir / "copy.xlsx", "bytes");
    if (!record.empty()) write_file(dir / server::PrivateFolder::kOwnerFile, record);
    return dir;
  };
  // The live run's pid, but another process start: the pid was used again.
  const std::string live_record = read_file(live_folder / server::PrivateFolder::kOwnerFile);
  const fs::path reused =
      made("kalvo-serve-reused", live_record.substr(0, live_record.find(' ')) + " 1\n");
  const fs::path unrecorded = made("kalvo-serve-unrecorded", "");
  const fs::path other_user = made("kalvo-serve-other-user", killed_record);
  const bool can_chown = chown(other_user.c_str(), 65534, 65534) == 0;
  const fs::path unrelated = made("other-program-folder", killed_record);

  ServeProcess next({}, "", tmpdir.string());
  const fs::path next_folder =
      started(next, {live_folder, killed_folder, reused, unrecorded, other_user});
  EXPECT_FALSE(fs::exists(killed_folder));
  EXPECT_FALSE(fs::exists(reused));
  EXPECT_TRUE(fs::exists(live_folder / server::PrivateFolder::kOwnerFile));
  EXPECT_TRUE(fs::exists(unrecorded / "copy.xlsx"));
  if (can_chown) {
    EXPECT_TRUE(fs::exists(other_user / "copy.xlsx"));
  }
  EXPECT_TRUE(fs::exists(unrelated / "copy.xlsx"));
  EXPECT_EQ(next.stop_with(SIGTERM), 0);
  EXPECT_EQ(live.stop_with(SIGTERM), 0);
  EXPECT_FALSE(fs::exists(next_folder));
  EXPECT_FALSE(fs::exists(live_folder));
  fs::remove_all(tmpdir);
}

TEST(ServeProcess, BuildWithoutInterfaceSaysHowToBuildIt) {
  if (assets::ui_available()) GTEST_SKIP() << "this build embeds the interface";
  std::string err;
  int rc = run_shell("'" + kalvo_binary().string() + "' serve", nullptr, &err);
  EXPECT_EQ(rc, 2);
  EXPECT_NE(err.find("scripts/build-ui"), std::string::npos) << err;
}

TEST(ServeProcess, MissingUiFolderExitsWithStatusTwo) {
  ServeProcess serve({"--ui", "/nonexistent/kalvo-ui"});
  EXPECT_EQ(serve.first_line(), "");
  EXPECT_EQ(serve.wait_exit(), 2);
}

}  // namespace
}  // namespace kalvo::test
