// Trees whose document has no sane size: a custom sheet whose codes have no "." and whose
// parents chain them one under the next is written from every top-level code down the rest of
// the chain, so the document grows with the cube of the rows. It is refused, quickly, and
// nothing of it is written.
#include <gtest/gtest.h>

#include <string>

#include "base/app_error.hpp"
#include "engine/xml_writer.hpp"

namespace kalvo {
namespace {

// c0 <- c1 <- ... <- c(n-1): every code top-level, each the child of the one before.
ClassificationTree parent_chain(size_t n) {
  ClassificationTree tree;
  for (size_t i = 0; i < n; ++i)
    tree.set_title(tree.get_or_create("c" + std::to_string(i)).first, "T" + std::to_string(i));
  for (size_t i = 0; i + 1 < n; ++i)
    tree.add_child(*tree.get("c" + std::to_string(i)), "c" + std::to_string(i + 1));
  return tree;
}

const SystemMetadata kMetadata{"N", "v1", {2025, 1, 1}, "D", "S"};
const std::string kRefused = "Erro ao gerar XML: documento demasiado grande (mais de " +
                             std::to_string(kMaxDocumentBytes) + " bytes)";

std::string refusal(const std::function<void()>& f) {
  try {
    f();
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::XmlGeneration);
    return e.display();
  }
  return "not refused";
}

TEST(XmlWriterBounds, DocumentsPastTheBoundAreRefusedBeforeAnythingIsWritten) {
  // 1,500 rows: some 5 GB of document.
  const ClassificationTree tree = parent_chain(1500);
  EXPECT_EQ(refusal([&] { write_classification_xml(tree, kMetadata); }), kRefused);
  EXPECT_EQ(refusal([&] { write_classification_xml_prefix(tree, kMetadata, 5000); }), kRefused);
  size_t written = 0;
  EXPECT_EQ(refusal([&] {
              write_classification_xml(tree, kMetadata,
                                       [&](std::string_view piece) { written += piece.size(); });
            }),
            kRefused);
  EXPECT_EQ(written, 0u);
}

TEST(XmlWriterBounds, ChainsWithinTheBoundAreWrittenWhole) {
  // 200 rows: 20,100 items, the deepest 200 levels down.
  const ClassificationTree tree = parent_chain(200);
  const std::string xml = write_classification_xml(tree, kMetadata);
  size_t items = 0;
  for (size_t at = xml.find("<Item>"); at != std::string::npos; at = xml.find("<Item>", at + 1))
    ++items;
  EXPECT_EQ(items, 200u * 201u / 2u);
  EXPECT_EQ(measure_classification_xml(tree, kMetadata).bytes, xml.size());
  EXPECT_EQ(write_classification_xml_prefix(tree, kMetadata, 10).total_chars, xml.size());
}

}  // namespace
}  // namespace kalvo
