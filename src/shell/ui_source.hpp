#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kalvo::shell {

// One response of the interface's scheme.
struct UiFile {
  std::string bytes;
  std::string mime;
};

// Where the interface's files come from: the table compiled into the executable, or, for
// development only (--ui DIR), a folder such as ui/dist.
class UiSource {
 public:
  static UiSource embedded();
  static UiSource folder(std::filesystem::path root);

  // False when neither the build embedded an interface nor a folder was given.
  bool available() const;
  // The file for a request path such as "/", "/assets/x.js" or a page path like "/secclass"
  // (served as index.html); nullopt when there is none. Never leaves the folder.
  std::optional<UiFile> find(std::string_view request_path) const;
  std::string describe() const;

 private:
  std::optional<std::filesystem::path> folder_;
};

// "/secclass", "/wbs" and the other page paths the interface routes itself.
bool is_page_path(std::string_view request_path);

}  // namespace kalvo::shell
