#pragma once

#include <string>
#include <string_view>

namespace kalvo {

// Writes `bytes` to `path` through a temporary file in the same folder that is renamed over
// the target, so the target is either the old file or the complete new one. Returns "" on
// success, otherwise the system's description of the failure; the temporary file is then
// removed and an existing target is untouched. A target that exists but may not be written
// is refused as opening it for writing would be; its permissions carry over to the new file.
// A symbolic link is followed: the file it names is replaced, the link stays.
std::string write_file_atomically(const std::string& path, std::string_view bytes);

}  // namespace kalvo
