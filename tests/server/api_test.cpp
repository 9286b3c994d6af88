// The browser host's API: paths confined to the private folder, uploads streamed there with a
// size limit, save targets and downloads.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "server_fixture.hpp"
#include "support/invoke.hpp"

namespace kalvo::test {
namespace {

namespace fs = std::filesystem;

class ApiTest : public ServerTest {
 protected:
  std::string save_target(const std::string& name) {
    auto res = client().Post("/api/save-target", session(), Json{{"name", name}}.dump(),
                             "application/json");
    EXPECT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
    return Json::parse(res->body)["path"].get<std::string>();
  }
};

TEST_F(ApiTest, PrivateFolderIsOwnerOnly) {
  struct stat st {};
  ASSERT_EQ(stat(private_folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  auto sub = fs::path(upload("a.xlsx", "x")).parent_path();
  ASSERT_EQ(stat(sub.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ApiTest, PathsOutsideThePrivateFolderAreRefusedBeforeTheCommandRuns) {
  const std::string inside = upload("sample.xlsx", read_file(sample_workbook()));
  const fs::path outside_dir = make_temp_dir("kalvo-server-outside");
  fs::copy_file(sample_workbook(), outside_dir / "sample.xlsx");
  fs::create_symlink(outside_dir / "sample.xlsx", private_folder() / "link.xlsx");
  fs::create_symlink(outside_dir, private_folder() / "linked-dir");

  const std::vector<std::string> outside_paths = {
      (outside_dir / "sample.xlsx").string(),
      "sample.xlsx",
      "",
      private_folder().string(),
      private_folder().string() + "/",
      (fs::path(inside).parent_path() / ".." / ".." / outside_dir.filename() / "sample.xlsx")
          .string(),
      (private_folder() / "link.xlsx").string(),
      (private_folder() / "linked-dir" / "sample.xlsx").string(),
      (private_folder() / "linked-dir" / "new.xml").string(),
  };
  for (const auto& path : outside_paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(invoke({{"cmd", "load_excel_file"}, {"args", {{"path", path}}}}),
              Json({{"err", "Caminho fora da pasta privada do servidor: " + path}}));
    EXPECT_FALSE(workbook_loaded());
    // A diagnosis tells nothing about a file outside either.
    EXPECT_EQ(invoke({{"cmd", "diagnose_file"}, {"args", {{"path", path}}}}),
              Json({{"err", "Caminho fora da pasta privada do servidor: " + path}}));
    // Writers are held back the same way: nothing appears outside.
    const std::string target = (outside_dir / "written.xlsx").string();
    EXPECT_EQ(invoke({{"cmd", "save_wbs_bspt_template"}, {"args", {{"path", target}}}}),
              Json({{"err", "Caminho fora da pasta privada do servidor: " + target}}));
    EXPECT_FALSE(fs::exists(target));
  }
  // A path that is not text is left to the command's own decoder.
  EXPECT_EQ(invoke({{"cmd", "load_excel_file"}, {"args", {{"path", 5}}}})["err"],
            "invalid args `path` for command `load_excel_file`: invalid type: integer `5`, "
            "expected a string");
  EXPECT_EQ(invoke({{"cmd", "diagnose_file"}, {"args", {{"path", inside}}}})["ok"]["kind"], "xlsx");
  EXPECT_TRUE(invoke({{"cmd", "load_excel_file"}, {"args", {{"path", inside}}}}).contains("ok"));
  EXPECT_TRUE(workbook_loaded());
  fs::remove_all(outside_dir);
}

// A command with a second file argument is confined as soon as it declares it: the host names
// no argument itself.
TEST_F(ApiTest, EveryDeclaredPathOfACommandIsConfined) {
  server::ServeOptions options;
  options.upload_limit = kTestUploadLimit;
  start(options, [](commands::Registry& registry) {
    registry.add("copy_workbook", commands::Execution::Async,
                 [](SharedAppState&, const Json& args) {
                   fs::copy_file(args["from"].get<std::string>(), args["to"].get<std::string>());
                   return Json(args["to"]);
                 },
                 {{"from", commands::PathRole::Read}, {"to", commands::PathRole::Written}});
  });
  const std::string inside = upload("sample.xlsx", "workbook bytes");
  const std::string target = save_target("copy.xlsx");
  const fs::path outside_dir = make_temp_dir("kalvo-server-outside");
  const std::string outside_source = (outside_dir / "source.xlsx").string();
  fs::copy_file(inside, outside_source);
  const std::string outside_target = (outside_dir / "copy.xlsx").string();

  struct Case {
    std::string from, to, refused;
  };
  for (const Case& c : {Case{outside_source, target, outside_source},
                        Case{inside, outside_target, outside_target}}) {
    SCOPED_TRACE(c.from + " → " + c.to);
    EXPECT_EQ(invoke({{"cmd", "copy_workbook"}, {"args", {{"from", c.from}, {"to", c.to}}}}),
              Json({{"err", "Caminho fora da pasta privada do servidor: " + c.refused}}));
  }
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(outside_target));
  // Both inside: the command gets them resolved and runs.
  EXPECT_EQ(invoke({{"cmd", "copy_workbook"}, {"args", {{"from", inside}, {"to", target}}}}),
            Json({{"ok", fs::canonical(fs::path(target).parent_path()) / "copy.xlsx"}}));
  EXPECT_EQ(read_file(target), "workbook bytes");
  fs::remove_all(outside_dir);
}

TEST_F(ApiTest, UploadKeepsTheUsersNameMadeSafe) {
  struct Case {
    std::string header, stored;
  };
  const std::vector<Case> cases = {
      {"Classifica%C3%A7%C3%A3o%20final.xlsx", "Classificação final.xlsx"},
      {"a%2Fb.xlsx", "a_b.xlsx"},
      {"..%2F..%2Fetc%2Fpasswd", ".._.._etc_passwd"},
      {"100%25.xlsx", "100%.xlsx"},
      {"back%5Cslash.xlsx", "back\\slash.xlsx"},
      {"plus+sign.xlsx", "plus+sign.xlsx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    fs::path path = upload(c.header, "bytes of " + c.stored);
    EXPECT_EQ(path.filename().string(), c.stored);
    EXPECT_EQ(path.parent_path().parent_path(), private_folder());
    EXPECT_EQ(read_file(path), "bytes of " + c.stored);
  }
  // Each upload has a folder of its own: the same name twice keeps both files.
  EXPECT_NE(upload("same.xlsx", "1"), upload("same.xlsx", "2"));
}

TEST_F(ApiTest, UploadWithoutAUsableNameIsRefused) {
  for (const std::string& header :
       std::vector<std::string>{"", ".", "..", "%2E%2E", "%FF%FE.xlsx", std::string(256, 'n')}) {
    SCOPED_TRACE(header);
    httplib::Headers headers = session();
    if (!header.empty()) headers.emplace("X-File-Name", header);
    auto res = client().Post("/api/upload", headers, "content", "application/octet-stream");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_TRUE(
        Json::parse(res->body)["err"].get<std::string>().starts_with("Nome de ficheiro inválido"));
  }
  EXPECT_EQ(entries_in_private_folder(), 0u);
}

TEST_F(ApiTest, UploadOverTheLimitIsRefusedAndLeavesNothing) {
  const std::string expected = R"({"err":"Ficheiro demasiado grande: o limite é 64 KiB"})";
  const std::string too_big(kTestUploadLimit + 1, 'x');
  // With its length declared up front.
  auto declared = client().Post("/api/upload", session({{"X-File-Name", "big.xlsx"}}), too_big,
                                "application/octet-stream");
  ASSERT_TRUE(declared);
  EXPECT_EQ(declared->status, 413);
  EXPECT_EQ(declared->body, expected);
  EXPECT_EQ(entries_in_private_folder(), 0u);

  // Sent in chunks with no length: found out while writing.
  auto chunked = client().Post(
      "/api/upload", session({{"X-File-Name", "big.xlsx"}}),
      [&](size_t offset, httplib::DataSink& sink) {
        if (offset >= too_big.size() * 4) {
          sink.done();
          return true;
        }
        return sink.write(too_big.data(), 1000);
      },
      "application/octet-stream");
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked->status, 413);
  EXPECT_EQ(chunked->body, expected);
  EXPECT_EQ(entries_in_private_folder(), 0u);

  // Exactly the limit is fine, and so is an empty file.
  fs::path at_limit = upload("limit.bin", std::string(kTestUploadLimit, 'y'));
  EXPECT_EQ(fs::file_size(at_limit), kTestUploadLimit);
  fs::path empty = upload("empty.bin", "");
  EXPECT_TRUE(fs::exists(empty));
  EXPECT_EQ(fs::file_size(empty), 0u);
}

TEST_F(ApiTest, SaveTargetThenCommandThenDownload) {
  const std::string target = save_target("Modelo WBS ç.xlsx");
  EXPECT_EQ(fs::path(target).filename(), "Modelo WBS ç.xlsx");
  EXPECT_EQ(fs::path(target).parent_path().parent_path(), private_folder());
  EXPECT_FALSE(fs::exists(target));

  EXPECT_EQ(invoke({{"cmd", "save_wbs_bspt_template"}, {"args", {{"path", target}}}}),
            Json({{"ok", nullptr}}));
  const std::string query = "/api/download?path=" + httplib::detail::encode_query_param(target);
  const std::string raw = raw_get(query);
  EXPECT_TRUE(raw.starts_with("HTTP/1.1 200 OK\r\n")) << raw.substr(0, 200);
  EXPECT_NE(raw.find("\r\nContent-Disposition: attachment; filename*=UTF-8''"
                     "Modelo%20WBS%20%C3%A7.xlsx\r\n"),
            std::string::npos)
      << raw.substr(0, raw.find("\r\n\r\n"));
  auto res = client().Get(query, session());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"),
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(res->body, read_file(target));
  EXPECT_GT(res->body.size(), 1000u);
}

TEST_F(ApiTest, DownloadOnlyFromThePrivateFolder) {
  struct Case {
    std::string path;
    int status;
  };
  const std::string inside_missing = (private_folder() / "missing.xml").string();
  const std::vector<Case> cases = {
      {"/etc/passwd", 403},
      {private_folder().string() + "/../" + private_folder().filename().string() + "/../x", 403},
      {"relative.xml", 403},
      {inside_missing, 404},
      {private_folder().string(), 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto res = client().Get("/api/download?path=" + httplib::detail::encode_query_param(c.path),
                            session());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_FALSE(res->has_header("Content-Disposition"));
  }
}

TEST_F(ApiTest, SaveTargetNeedsAName) {
  for (std::string body :
       {"{}", R"({"name":3})", "[]", "not json", R"({"name":".."})", R"({"name":""})"}) {
    SCOPED_TRACE(body);
    auto res = client().Post("/api/save-target", session(), body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_TRUE(Json::parse(res->body).contains("err"));
  }
  EXPECT_EQ(entries_in_private_folder(), 0u);
  EXPECT_EQ(fs::path(save_target("a/b.xml")).filename(), "a_b.xml");
  EXPECT_EQ(entries_in_private_folder(), 1u);  // its fresh folder, the file not yet written
}

TEST_F(ApiTest, ConcurrentCallsAreAllAnswered) {
  const std::string book = upload("sample.xlsx", read_file(sample_workbook()));
  const Json expected = invoke({{"cmd", "load_excel_file"}, {"args", {{"path", book}}}});
  ASSERT_TRUE(expected.contains("ok")) << expected.dump();
  std::vector<std::thread> callers;
  std::vector<Json> loads(8), saves(8);
  for (size_t i = 0; i < loads.size(); ++i) {
    callers.emplace_back([&, i] {
      loads[i] = invoke({{"cmd", "load_excel_file"}, {"args", {{"path", book}}}});
      const std::string target = save_target("t" + std::to_string(i) + ".xlsx");
      saves[i] = invoke(
          {{"cmd", "save_personalizado_template"}, {"args", {{"path", target}, {"lang", "pt"}}}});
    });
  }
  for (auto& t : callers) t.join();
  for (size_t i = 0; i < loads.size(); ++i) {
    EXPECT_EQ(loads[i], expected);
    EXPECT_EQ(saves[i], Json({{"ok", nullptr}}));
  }
}

TEST_F(ApiTest, InvokeRefusesRequestsThatAreNotCommands) {
  struct Case {
    std::string body, err;
  };
  const std::vector<Case> cases = {
      {"[1,2]", "invalid request: expected an object with a string `cmd`"},
      {R"({"cmd":5})", "invalid request: expected an object with a string `cmd`"},
      {R"({"args":{}})", "invalid request: expected an object with a string `cmd`"},
      {R"({"cmd":"no_such"})", "command no_such not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(invoke_raw(c.body), Json({{"err", c.err}}));
  }
  auto broken = invoke_raw("{not json");
  EXPECT_TRUE(broken["err"].get<std::string>().starts_with("invalid request: "));
  EXPECT_EQ(invoke_raw(R"({"cmd":"get_sheet_names","args":null})"), Json::parse(R"({"ok":[]})"));
}

// The host answers every request as the command line's door does: the same refusals for
// requests no interface sends, and the same texts from the commands themselves.
TEST_F(ApiTest, RefusalsMatchTheCommandLine) {
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  const std::vector<Json> requests = {
      Json::parse(R"({"cmd":"get_sheet_names","args":[1]})"),
      Json::parse(R"({"cmd":"get_sheet_names","args":"x"})"),
      Json::parse(R"({"cmd":"get_sheet_names","args":3})"),
      Json{{"cmd", "load_excel_file"}, {"args", {{"path", std::string("in\0.xlsx", 8)}}}},
      Json{{"cmd", "get_sheet_names"}, {"args", {{"deep", Json::parse(deep)}}}},
  };
  const auto expected = test::invoke(requests);
  ASSERT_EQ(expected.size(), requests.size());
  for (size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(requests[i].dump());
    EXPECT_TRUE(expected[i].contains("err")) << expected[i];
    EXPECT_EQ(invoke_raw(requests[i].dump()), expected[i]);
  }
}

TEST_F(ApiTest, AnOversizedRequestIsRefusedAndTheHostGoesOn) {
  const std::string huge = R"({"cmd":"get_sheet_names","args":{"pad":")" +
                           std::string((size_t{16} << 20) + 10, 'a') + R"("}})";
  auto answer = invoke_raw(huge);
  EXPECT_EQ(answer, Json({{"err", "invalid request: a request is longer than 16777216 bytes"}}));
  EXPECT_EQ(invoke_raw(R"({"cmd":"get_sheet_names"})"), Json::parse(R"({"ok":[]})"));
}

}  // namespace
}  // namespace kalvo::test
