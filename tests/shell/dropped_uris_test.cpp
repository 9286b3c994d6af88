#include "shell/dropped_uris.hpp"

#include <gtest/gtest.h>

namespace kalvo::shell {
namespace {

using Paths = std::vector<std::string>;

TEST(DroppedUris, FileUrisBecomePathsInOrder) {
  struct Case {
    const char* list;
    Paths paths;
  };
  const Case cases[] = {
      {"file:///home/ana/Tabela.xlsx\r\n", {"/home/ana/Tabela.xlsx"}},
      {"file:///a.xlsx\r\nfile:///b/c.txt\r\n", {"/a.xlsx", "/b/c.txt"}},
      {"file://localhost/tmp/x.xlsm", {"/tmp/x.xlsm"}},
      {"file:///tmp/Classifica%C3%A7%C3%A3o%20v2.xlsx\n", {"/tmp/Classificação v2.xlsx"}},
      {"# a comment\r\nfile:///tmp/a.xlsx\r\n\r\n", {"/tmp/a.xlsx"}},
      {"file:///tmp/100%25.xlsx", {"/tmp/100%.xlsx"}},
      // Not a local file, or not decodable: left out.
      {"https://example.org/a.xlsx\r\n", {}},
      {"file://server/share/a.xlsx\r\n", {}},
      {"file:///tmp/bad%zz.xlsx\r\nfile:///tmp/ok.xlsx", {"/tmp/ok.xlsx"}},
      {"file:///tmp/nul%00.xlsx", {}},
      {"file:///tmp/cut%2", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(paths_from_uri_list(c.list), c.paths) << c.list;
}

}  // namespace
}  // namespace kalvo::shell
