#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kalvo::shell {

struct FileFilter {
  std::string name;                     // "Ficheiros Excel"
  std::vector<std::string> extensions;  // without the dot: "xlsx", "xls", "xlsm"
};

// What a platform backend offers the bridge. Every member is called on the main (window)
// thread except post_to_main, which any thread may call.
class NativeServices {
 public:
  using PathChosen = std::function<void(std::optional<std::string>)>;

  virtual ~NativeServices() = default;

  // One existing file; the callback gets nullopt when the user cancels.
  virtual void choose_open_file(const FileFilter& filter, PathChosen done) = 0;
  // A target to write; the dialog asks before overwriting an existing file. It starts in
  // `start_folder` when that is not empty.
  virtual void choose_save_file(const std::string& default_name, const FileFilter& filter,
                                const std::string& start_folder, PathChosen done) = 0;
  // Hands an address the link policy allows to the desktop's handler; returns the
  // handler's error text, empty on success.
  virtual std::string open_external(const std::string& url) = 0;
  // Hands a folder's address (folder_link) to the desktop's handler for folders (its file
  // manager); returns the handler's error text, empty on success.
  virtual std::string open_folder(const std::string& uri) = 0;
  // Starts the executable again with the same arguments (`executable`, or this process's own
  // when empty); returns only on failure, with the reason.
  virtual std::string restart(const std::string& executable) = 0;
  // Runs `script` in the page.
  virtual void run_in_page(const std::string& script) = 0;
  // Queues `task` on the main thread.
  virtual void post_to_main(std::function<void()> task) = 0;
};

}  // namespace kalvo::shell
