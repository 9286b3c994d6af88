// Clients that no page sends: heads past the limits, heads that never end, floods of
// connections, bodies framed wrongly, files that are not files. Each either gets its refusal
// or loses its connection, and the real user is answered all along.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "raw_client.hpp"
#include "server_fixture.hpp"

namespace kalvo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class HostileClientsTest : public ServerTest {
 protected:
  // A request head with the session, `lines` (each ending in CRLF) before the blank line.
  std::string head(const std::string& target, const std::string& lines = "",
                   const std::string& method = "GET") const {
    return method + " " + target + " HTTP/1.1\r\nHost: " + own_host() +
           "\r\nCookie: " + session_pair() + "\r\nConnection: close\r\n" + lines + "\r\n";
  }

  // What the server sends back for `request` on a connection of its own.
  std::string exchange(const std::string& request) {
    RawClient c(port());
    EXPECT_TRUE(c.connected());
    c.send_all(request);
    return c.read_to_end();
  }

  // The page's own call, answered as usual.
  void expect_page_answered() {
    auto res = client().Get("/api/host", session());
    ASSERT_TRUE(res) << "no answer to the page";
    EXPECT_EQ(res->status, 200);
  }
};

// `n` header lines of `bytes` bytes each (name, ": ", value; the CRLF not counted).
std::string header_lines(size_t n, size_t bytes) {
  std::string lines;
  for (size_t i = 0; i < n; ++i) {
    std::string name = "X-Pad-" + std::to_string(i);
    lines += name + ": " + std::string(bytes - name.size() - 2, 'v') + "\r\n";
  }
  return lines;
}

TEST_F(HostileClientsTest, HeadsPastTheLimitsLoseTheirConnectionWithoutAnAnswer) {
  // The fixed lines of head(): the request line aside, Host, Cookie and Connection.
  const size_t own_headers = 3;
  const std::string host_line = "GET /api/host?p= HTTP/1.1";
  struct Case {
    std::string name;
    std::string request;
    bool answered;
  };
  const std::vector<Case> cases = {
      {"request line of 8 KiB", head("/api/host?p=" + std::string(8192 - host_line.size(), 'a')),
       true},
      {"request line of 8 KiB + 1",
       head("/api/host?p=" + std::string(8193 - host_line.size(), 'a')), false},
      {"header line of 8 KiB", head("/api/host", header_lines(1, 8192)), true},
      {"header line of 8 KiB + 1", head("/api/host", header_lines(1, 8193)), false},
      {"100 headers", head("/api/host", header_lines(100 - own_headers, 20)), true},
      {"101 headers", head("/api/host", header_lines(101 - own_headers, 20)), false},
      {"head of 63 KB", head("/api/host", header_lines(9, 7000)), true},
      {"head past 64 KiB", head("/api/host", header_lines(10, 7000)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = exchange(c.request);
    if (c.answered) {
      EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer.substr(0, 100);
    } else {
      EXPECT_EQ(answer, "");
    }
  }
  expect_page_answered();
}

TEST_F(HostileClientsTest, EndlessHeadsAreCutOffLongBeforeTheyAreSent) {
  // Far more than the server may hold, as lines that never end and as lines without number.
  const size_t flood = size_t{256} << 20;
  struct Case {
    std::string name;
    std::string start, piece;
  };
  const std::vector<Case> cases = {
      {"one request line without end", "GET /", "a"},
      {"one header line without end", "GET / HTTP/1.1\r\nX-A: ", "b"},
      {"small header lines without end", "GET / HTTP/1.1\r\n", "X-A: b\r\n"},
      {"no token, small lines", "POST /api/upload HTTP/1.1\r\nHost: 127.0.0.1\r\n", "X: y\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient flooder(port());
    ASSERT_TRUE(flooder.send_all(c.start));
    const size_t sent = flooder.flood(c.piece, flood);
    // The socket buffers hold a few MiB at most: the server stopped reading and closed.
    EXPECT_LT(sent, size_t{32} << 20);
    const std::string answer = flooder.read_to_end(5s);
    EXPECT_FALSE(answer.starts_with("HTTP/1.1 200")) << answer.substr(0, 100);
  }
  expect_page_answered();
}

TEST_F(HostileClientsTest, HeadsNotInByTheDeadlineAreClosed) {
  struct Case {
    std::string name;
    std::string first_bytes;
    bool dribble;  // a header line every half second, as slowloris does
  };
  const std::vector<Case> cases = {
      {"silent after connecting", "", false},
      {"request line, then nothing", "GET /api/host HTTP/1.1\r\n", false},
      {"a header line now and then", "GET /api/host HTTP/1.1\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient slow(port());
    ASSERT_TRUE(slow.send_all(c.first_bytes));
    bool closed = false;
    // Well past the head deadline of a few seconds; the dribble alone would last for ever.
    for (int i = 0; i < 40 && !closed; ++i) {
      if (c.dribble) slow.send_all("X-Slow-" + std::to_string(i) + ": 1\r\n");
      closed = slow.closed_within(500ms);
    }
    EXPECT_TRUE(closed);
  }
}

TEST_F(HostileClientsTest, ThePageIsAnsweredWhileManySlowClientsHoldConnections) {
  std::vector<RawClient> slow;
  for (int i = 0; i < 200; ++i) {
    slow.emplace_back(port());
    ASSERT_TRUE(slow.back().connected());
    slow.back().send_all("GET / HTTP/1.1\r\nX-Slow: " + std::to_string(i) + "\r\n");
  }
  // A line from each every second, more often than a per-read timeout would notice.
  std::atomic<bool> done{false};
  std::thread dribble([&] {
    while (!done) {
      for (auto& c : slow) c.send_all("X-More: 1\r\n");
      for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(100ms);
    }
  });
  // Every kind of request of the page, a command and an upload among them, while they wait;
  // the client gives up long before the slow ones would.
  for (int round = 0; round < 3; ++round) {
    auto cli = client();
    cli.set_read_timeout(10, 0);
    auto res = cli.Get("/api/host", session());
    ASSERT_TRUE(res) << "no answer to the page";
    EXPECT_EQ(res->status, 200);
    auto sheets =
        cli.Post("/api/invoke", session(), R"({"cmd":"get_sheet_names"})", "application/json");
    ASSERT_TRUE(sheets);
    EXPECT_EQ(sheets->body, R"({"ok":[]})");
    EXPECT_FALSE(upload("book.xlsx", "bytes").empty());
  }
  done = true;
  dribble.join();
}

TEST_F(HostileClientsTest, ABodyIsFramedByOneDecimalContentLengthOrRefused) {
  const std::string target = "/api/upload";
  struct Case {
    std::string name;
    std::string length_lines;
    std::string status = "400";
  };
  const std::vector<Case> cases = {
      {"not a number", "Content-Length: abc\r\n"},
      {"hexadecimal", "Content-Length: 0x10\r\n"},
      {"negative", "Content-Length: -1\r\n"},
      {"signed", "Content-Length: +3\r\n"},
      {"empty", "Content-Length: \r\n"},
      {"a list", "Content-Length: 3, 3\r\n"},
      {"two different", "Content-Length: 3\r\nContent-Length: 5\r\n"},
      {"two equal", "Content-Length: 3\r\nContent-Length: 3\r\n"},
      // A number, too large for any body.
      {"past 64 bits", "Content-Length: 99999999999999999999999\r\n", "413"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer =
        exchange(head(target, "X-File-Name: framed.bin\r\n" + c.length_lines, "POST") + "abc");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + c.status + " ")) << answer.substr(0, 100);
  }
  EXPECT_EQ(entries_in_private_folder(), 0u);
  // One decimal length is the upload as sent.
  const std::string answer =
      exchange(head(target, "X-File-Name: framed.bin\r\nContent-Length: 3\r\n", "POST") + "abc");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 ")) << answer.substr(0, 100);
  EXPECT_EQ(entries_in_private_folder(), 2u);
}

TEST_F(HostileClientsTest, UploadAndSaveTargetTreatNamesAlike) {
  struct Case {
    std::string header;  // X-File-Name, percent-encoded as the page sends it
    std::string name;    // the same name in save-target's JSON
    std::string stored_or_err;
    bool stored;
  };
  const std::vector<Case> cases = {
      {"a%00b.xlsx", std::string("a\0b.xlsx", 8), "a_b.xlsx", true},
      {"%00", std::string("\0", 1), "_", true},
      {"a%2Fb", "a/b", "a_b", true},
      {"%20%20", "  ", R"(Nome de ficheiro inválido: "  " (só espaços))", false},
      {"%09", "\t", "Nome de ficheiro inválido: \"\t\" (só espaços)", false},
      {"..", "..", R"(Nome de ficheiro inválido: ".." (nome reservado))", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    auto up = client().Post("/api/upload", session({{"X-File-Name", c.header}}), "bytes",
                            "application/octet-stream");
    auto save = client().Post("/api/save-target", session(), Json{{"name", c.name}}.dump(),
                              "application/json");
    ASSERT_TRUE(up && save);
    const Json up_json = Json::parse(up->body);
    const Json save_json = Json::parse(save->body);
    if (c.stored) {
      EXPECT_EQ(up->status, 200) << up->body;
      EXPECT_EQ(save->status, 200) << save->body;
      EXPECT_EQ(fs::path(up_json["path"].get<std::string>()).filename(), c.stored_or_err);
      EXPECT_EQ(fs::path(save_json["path"].get<std::string>()).filename(), c.stored_or_err);
    } else {
      EXPECT_EQ(up->status, 400);
      EXPECT_EQ(save->status, 400);
      EXPECT_EQ(up_json, Json({{"err", c.stored_or_err}}));
      EXPECT_EQ(save_json, Json({{"err", c.stored_or_err}}));
    }
  }
}

TEST_F(HostileClientsTest, DownloadsOnlyRegularFilesAndAtOnce) {
  const fs::path fifo = private_folder() / "pipe.xml";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(private_folder() / "folder.xml");
  fs::create_symlink(fifo, private_folder() / "link-to-pipe.xml");
  for (const char* name : {"pipe.xml", "folder.xml", "link-to-pipe.xml"}) {
    SCOPED_TRACE(name);
    auto cli = client();
    cli.set_read_timeout(10, 0);  // the FIFO, opened for reading, would wait for a writer
    const std::string path = (private_folder() / name).string();
    auto res =
        cli.Get("/api/download?path=" + httplib::detail::encode_query_param(path), session());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_EQ(Json::parse(res->body), Json({{"err", "Ficheiro não encontrado: " + path}}));
  }
  expect_page_answered();
}

TEST_F(HostileClientsTest, EveryCookieOfTheNameIsTried) {
  const std::string name = server::session_cookie_name(port());
  const std::string token = host_->token();
  struct Case {
    std::vector<std::string> cookie_headers;
    int status;
  };
  const std::vector<Case> cases = {
      {{name + "=x; " + name + "=" + token}, 200}, {{name + "=" + token + "; " + name + "=x"}, 200},
      {{name + "=x", name + "=" + token}, 200},    {{"kalvo_session=" + token}, 403},
      {{name + "=x; " + name + "=y"}, 403},        {{"kalvo_session_1=" + token}, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cookie_headers.front());
    httplib::Headers headers;
    for (const auto& h : c.cookie_headers) headers.emplace("Cookie", h);
    auto res = client().Get("/api/host", headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
  }
}

// Two runs in one browser: each sets a cookie of its own name, and the browser sends both to
// each, since cookies are kept per host and not per port.
TEST_F(HostileClientsTest, TwoRunsSideBySideKeepTheirSessions) {
  auto backend = app::start_backend();
  server::BrowserHost second(*backend.dispatcher, server::ServeOptions{});
  std::thread serving([&] { second.run(); });
  std::string jar;
  for (auto [p, url] : {std::pair{port(), host_->url()}, std::pair{second.port(), second.url()}}) {
    httplib::Client c("127.0.0.1", p);
    auto res = c.Get(url.substr(url.find("/?token=")));
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 303);
    const std::string set = res->get_header_value("Set-Cookie");
    jar += (jar.empty() ? "" : "; ") + set.substr(0, set.find(';'));
  }
  for (int p : {port(), second.port()}) {
    SCOPED_TRACE(p);
    httplib::Client c("127.0.0.1", p);
    auto res = c.Get("/api/host", {{"Cookie", jar}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
  }
  second.stop();
  serving.join();
}

}  // namespace
}  // namespace kalvo::test
