#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/system_metadata.hpp"
#include "engine/tree.hpp"

namespace kalvo {

// The longest document written, previewed or counted for a preview: far beyond any real
// classification (the SECClasS tables give some 6 MB), short of what a hostile tree can ask for.
inline constexpr uint64_t kMaxDocumentBytes = uint64_t{1} << 30;

// The Archicad classification document of `tree` under `metadata`, as UTF-8 bytes: no
// byte-order mark, two-space indentation, line feeds, no final line break. Top-level items
// (codes without "_" or ".") come in SECClasS table order and then naturally; children in
// natural order. A child code missing from the tree, or already on the current path (a cycle
// in `children`), is skipped. Walks with an explicit stack, so depth costs no call stack.
// Throws AppError(XmlGeneration) only when the document is too large to hold in memory or
// longer than kMaxDocumentBytes.
std::string write_classification_xml(const ClassificationTree& tree,
                                     const SystemMetadata& metadata);

// The same document handed to `out` in consecutive pieces of about a megabyte, so that
// it is never held whole; returns its length in bytes. A document longer than `max_bytes`
// (0: the machine's physical memory, at most kMaxDocumentBytes) is refused as the in-memory one is,
// with AppError(XmlGeneration), once that much has gone to `out`.
uint64_t write_classification_xml(const ClassificationTree& tree, const SystemMetadata& metadata,
                                  const std::function<void(std::string_view)>& out,
                                  uint64_t max_bytes = 0);

// Length of that document, found without building it.
struct XmlSize {
  uint64_t bytes = 0;
  uint64_t chars = 0;  // UTF-8 lead bytes: the code points of valid UTF-8
};
XmlSize measure_classification_xml(const ClassificationTree& tree, const SystemMetadata& metadata);

// The document's first `max_chars` characters, built only as far as needed, and the whole
// document's length in characters. `text` equals the document cut after `max_chars`
// characters (the whole document when it is not longer). A document longer than
// kMaxDocumentBytes is refused with AppError(XmlGeneration).
struct XmlPrefix {
  std::string text;
  uint64_t total_chars = 0;
};
XmlPrefix write_classification_xml_prefix(const ClassificationTree& tree,
                                          const SystemMetadata& metadata, uint64_t max_chars);

}  // namespace kalvo
