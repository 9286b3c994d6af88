#include "engine/xml_writer.hpp"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/app_error.hpp"
#include "base/unicode.hpp"
#include "support/paths.hpp"
#include "support/xml_check.hpp"
#include "support/xml_structure.hpp"

#if defined(__unix__)
#include <pthread.h>
#endif

namespace kalvo {
namespace {

struct NodeRow {
  std::string code;
  std::optional<std::string> title;
  std::string description;
  std::vector<std::string> children;
};

ClassificationTree make_tree(std::initializer_list<NodeRow> rows) {
  ClassificationTree tree;
  for (const auto& s : rows) {
    auto& node = tree.get_or_create(s.code).first;
    if (s.title) tree.set_title(node, *s.title);
    tree.set_description(node, s.description);
  }
  // Children name nodes, so they are linked once every node is there.
  for (const auto& s : rows) {
    for (const auto& c : s.children) tree.add_child(*tree.get(s.code), c);
  }
  return tree;
}

SystemMetadata example_metadata() { return {"Exemplo", "v1.0", {2025, 7, 5}, "", "Teste"}; }

// The document of example_metadata() around `items` (indented lines, each starting with "\n").
std::string document(const std::string& items) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<BuildingInformation>\n"
         "  <Classification>\n"
         "    <System>\n"
         "      <Name>Exemplo</Name>\n"
         "      <EditionVersion>v1.0</EditionVersion>\n"
         "      <EditionDate>\n"
         "        <Year>2025</Year>\n"
         "        <Month>07</Month>\n"
         "        <Day>05</Day>\n"
         "      </EditionDate>\n"
         "      <Description></Description>\n"
         "      <Source>Teste</Source>\n"
         "      <Items>" +
         items +
         "\n      </Items>\n"
         "    </System>\n"
         "  </Classification>\n"
         "</BuildingInformation>";
}

// The IDs of the items in document order.
std::vector<std::string> ids_of(const std::string& xml) {
  std::vector<std::string> out;
  size_t pos = 0;
  while ((pos = xml.find("<ID>", pos)) != std::string::npos) {
    size_t end = xml.find("</ID>", pos);
    out.push_back(xml.substr(pos + 4, end - pos - 4));
    pos = end;
  }
  return out;
}

TEST(XmlWriter, ExampleDocumentByteForByte) {
  auto tree = make_tree({{"1", "Estrutura", "Obra & estrutura", {"1.10", "1.2"}},
                         {"1.2", "Pilares", "", {}},
                         {"1.10", "Vigas", "", {}}});
  const std::string expected = document(
      "\n        <Item>"
      "\n          <ID>1</ID>"
      "\n          <Name>Estrutura</Name>"
      "\n          <Description>Obra &amp; estrutura</Description>"
      "\n          <Children>"
      "\n            <Item>"
      "\n              <ID>1.2</ID>"
      "\n              <Name>Pilares</Name>"
      "\n              <Description></Description>"
      "\n            </Item>"
      "\n            <Item>"
      "\n              <ID>1.10</ID>"
      "\n              <Name>Vigas</Name>"
      "\n              <Description></Description>"
      "\n            </Item>"
      "\n          </Children>"
      "\n        </Item>");
  const std::string xml = write_classification_xml(tree, example_metadata());
  EXPECT_EQ(xml, expected);
  EXPECT_NE(xml.back(), '\n');
  EXPECT_EQ(xml.rfind("<?xml", 0), 0u);  // nothing, no byte-order mark, before the declaration
  EXPECT_EQ(xml.find('\r'), std::string::npos);
  EXPECT_EQ(measure_classification_xml(tree, example_metadata()).bytes, xml.size());
}

TEST(XmlWriter, EmptyTreeGivesItemsOnTwoLines) {
  EXPECT_EQ(write_classification_xml({}, example_metadata()), document(""));
  // Nodes that are not top-level and linked to nothing are not written.
  auto tree = make_tree({{"Co_20", "X", "", {}}, {"1.1", "Y", "", {}}});
  EXPECT_EQ(write_classification_xml(tree, example_metadata()), document(""));
}

TEST(XmlWriter, EscapesTheFiveCharactersAndNothingElse) {
  SystemMetadata m{"a&b<c>d'e\"f", "v\t1", {2025, 1, 9}, "linha 1\nlinha 2", "ção ≥ €"};
  const std::string xml = write_classification_xml({}, m);
  EXPECT_NE(xml.find("<Name>a&amp;b&lt;c&gt;d&apos;e&quot;f</Name>"), std::string::npos);
  EXPECT_NE(xml.find("<EditionVersion>v\t1</EditionVersion>"), std::string::npos);
  EXPECT_NE(xml.find("<Description>linha 1\nlinha 2</Description>"), std::string::npos);
  EXPECT_NE(xml.find("<Source>ção ≥ €</Source>"), std::string::npos);

  auto tree = make_tree({{"A&B", "<t>", "\"d\" 'e'", {}}});
  const std::string items = write_classification_xml(tree, example_metadata());
  EXPECT_NE(items.find("<ID>A&amp;B</ID>"), std::string::npos);
  EXPECT_NE(items.find("<Name>&lt;t&gt;</Name>"), std::string::npos);
  EXPECT_NE(items.find("<Description>&quot;d&quot; &apos;e&apos;</Description>"),
            std::string::npos);
}

TEST(XmlWriter, ControlCharactersXmlCannotHoldAreDropped) {
  // A cell can carry them through the format's _x0001_ escapes; the file must stay well-formed.
  auto tree =
      make_tree({{"C\x01"
                  "1",
                  "t\x0b\x1f\x7f"
                  "ab\r",
                  std::string("d\0e\tf", 5),
                  {}}});
  const auto metadata = example_metadata();
  const std::string xml = write_classification_xml(tree, metadata);
  EXPECT_NE(xml.find("<ID>C1</ID>"), std::string::npos);
  EXPECT_NE(xml.find("<Name>t\x7f"
                     "ab\r</Name>"),
            std::string::npos);
  EXPECT_NE(xml.find("<Description>de\tf</Description>"), std::string::npos);
  const auto size = measure_classification_xml(tree, metadata);
  EXPECT_EQ(size.bytes, xml.size());
  EXPECT_EQ(size.chars, xml.size());  // all ASCII here
}

// U+FFFE and U+FFFF, and surrogates in text that is not valid UTF-8, are no XML characters
// either: dropped whole, wherever they stand, and the measured size follows.
TEST(XmlWriter, NoncharactersAreDroppedLikeControls) {
  const std::string ffff = "\xEF\xBF\xBF", fffe = "\xEF\xBF\xBE", surrogate = "\xED\xA0\x80";
  // Neighbours that share the lead bytes and stay: U+FFFD, U+FF01, U+D7FF, U+D55C.
  const std::string kept = "\xEF\xBF\xBD\xEF\xBC\x81\xED\x9F\xBF\xED\x95\x9C";
  auto tree = make_tree({{"C1", ffff + "t" + fffe + kept + surrogate + "&" + ffff, "", {}},
                         {"C2", "x\xEF\xBF", "y\xED", {}}});  // cut short at the end
  SystemMetadata metadata = example_metadata();
  metadata.name = fffe + "N" + ffff;
  metadata.source = surrogate;
  const std::string xml = write_classification_xml(tree, metadata);
  EXPECT_NE(xml.find("<Name>t" + kept + "&amp;</Name>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<Name>N</Name>"), std::string::npos);
  EXPECT_NE(xml.find("<Source></Source>"), std::string::npos);
  EXPECT_EQ(xml.find(ffff), std::string::npos);
  EXPECT_EQ(xml.find(fffe), std::string::npos);
  EXPECT_EQ(xml.find(surrogate), std::string::npos);
  EXPECT_EQ(measure_classification_xml(tree, metadata).bytes, xml.size());
  // Characters are counted as in valid UTF-8, so the sequences cut short are left out here.
  auto whole = make_tree({{"C1", ffff + "t" + fffe + kept + surrogate, "d" + ffff, {}}});
  const std::string whole_xml = write_classification_xml(whole, metadata);
  const auto size = measure_classification_xml(whole, metadata);
  EXPECT_EQ(size.bytes, whole_xml.size());
  EXPECT_EQ(size.chars, text::code_point_count(whole_xml));
  EXPECT_EQ(test::xml_wellformedness_error(whole_xml), "");
}

TEST(XmlWriter, DateFieldsArePaddedNotChecked) {
  struct Case {
    EditionDate date;
    const char* year;
    const char* month;
    const char* day;
  } cases[] = {
      {{2025, 1, 9}, "2025", "01", "09"},
      {{50, 12, 31}, "0050", "12", "31"},
      {{987, 123, 0}, "0987", "123", "00"},
      {{12345, 13, 4294967295u}, "12345", "13", "4294967295"},
  };
  for (const auto& c : cases) {
    SystemMetadata m = example_metadata();
    m.edition_date = c.date;
    const std::string xml = write_classification_xml({}, m);
    EXPECT_NE(xml.find(std::string("<Year>") + c.year + "</Year>"), std::string::npos) << c.year;
    EXPECT_NE(xml.find(std::string("<Month>") + c.month + "</Month>"), std::string::npos);
    EXPECT_NE(xml.find(std::string("<Day>") + c.day + "</Day>"), std::string::npos);
  }
}

TEST(XmlWriter, TopLevelAndChildOrder) {
  auto secclass = make_tree({{"Zz", {}, "", {}}, {"Co", {}, "", {}}, {"Pr", {}, "", {}}});
  EXPECT_EQ(ids_of(write_classification_xml(secclass, example_metadata())),
            (std::vector<std::string>{"Co", "Pr", "Zz"}));

  auto extra = make_tree({{"X", {}, "", {}}, {"Co", {}, "", {}}});
  EXPECT_EQ(ids_of(write_classification_xml(extra, example_metadata())),
            (std::vector<std::string>{"Co", "X"}));

  auto wbs = make_tree({{"10", {}, "", {}}, {"2", {}, "", {}}, {"01", {}, "", {}}});
  EXPECT_EQ(ids_of(write_classification_xml(wbs, example_metadata())),
            (std::vector<std::string>{"01", "2", "10"}));

  auto kids = make_tree({{"Co", {}, "", {"Co_20"}},
                         {"Co_20", {}, "", {"Co_20_100", "Co_20_20", "Co_20_3"}},
                         {"Co_20_100", {}, "", {}},
                         {"Co_20_20", {}, "", {}},
                         {"Co_20_3", {}, "", {}}});
  EXPECT_EQ(ids_of(write_classification_xml(kids, example_metadata())),
            (std::vector<std::string>{"Co", "Co_20", "Co_20_3", "Co_20_20", "Co_20_100"}));
}

TEST(XmlWriter, UntitledNodesAndChildrenElement) {
  auto tree =
      make_tree({{"A", {}, "", {"A.1", "A.gone"}}, {"A.1", {}, "", {}}, {"B", {}, "", {"B.gone"}}});
  const std::string xml = write_classification_xml(tree, example_metadata());
  const std::string expected = document(
      "\n        <Item>"
      "\n          <ID>A</ID>"
      "\n          <Name>A</Name>"
      "\n          <Description></Description>"
      "\n          <Children>"
      "\n            <Item>"
      "\n              <ID>A.1</ID>"
      "\n              <Name>A.1</Name>"
      "\n              <Description></Description>"
      "\n            </Item>"
      "\n          </Children>"
      "\n        </Item>"
      "\n        <Item>"
      "\n          <ID>B</ID>"
      "\n          <Name>B</Name>"
      "\n          <Description></Description>"
      "\n          <Children>"
      "\n          </Children>"
      "\n        </Item>");
  EXPECT_EQ(xml, expected);
}

TEST(XmlWriter, CyclesAreCutWhereAnItemRepeatsOnThePath) {
  // Self-loop, a two-node cycle through a top-level code, a back edge to a shorter code deep
  // down, a back edge to an equally long code, and a top-level code that is also a child.
  auto tree = make_tree({{"S", "self", "", {"S"}},
                         {"A", {}, "", {"A.1"}},
                         {"A.1", {}, "", {"A"}},
                         {"C", {}, "", {"C.1"}},
                         {"C.1", {}, "", {"C.1.1"}},
                         {"C.1.1", {}, "", {"C.1", "C.1.2"}},
                         {"C.1.2", {}, "", {"C.1.1"}},
                         {"D", {}, "", {"T"}},
                         {"T", {}, "", {}}});
  const std::string xml = write_classification_xml(tree, example_metadata());
  EXPECT_EQ(ids_of(xml), (std::vector<std::string>{"A", "A.1", "C", "C.1", "C.1.1", "C.1.2", "D",
                                                   "T", "S", "T"}));
  // The self-listed item keeps an empty Children element.
  EXPECT_NE(xml.find("<ID>S</ID>\n          <Name>self</Name>\n          <Description>"
                     "</Description>\n          <Children>\n          </Children>"),
            std::string::npos);
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(xml.c_str()));
  EXPECT_EQ(measure_classification_xml(tree, example_metadata()).bytes, xml.size());
}

// A chain Root > n.1 > n.2 > ... of `depth` items below the root.
ClassificationTree chain(size_t depth) {
  ClassificationTree tree;
  tree.get_or_create("Root");
  for (size_t i = 1; i <= depth; ++i) tree.get_or_create("n." + std::to_string(i));
  tree.add_child(*tree.get("Root"), "n.1");
  for (size_t i = 1; i < depth; ++i)
    tree.add_child(*tree.get("n." + std::to_string(i)), "n." + std::to_string(i + 1));
  return tree;
}

// Runs `fn` on a thread with a 512 KB stack.
void on_small_stack(const std::function<void()>& fn) {
#if defined(__unix__)
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 512 * 1024), 0);
  pthread_t thread;
  auto* arg = const_cast<std::function<void()>*>(&fn);
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* p) -> void* {
                  (*static_cast<std::function<void()>*>(p))();
                  return nullptr;
                },
                arg),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
#else
  std::thread(fn).join();
#endif
}

TEST(XmlWriter, DeepChainOnASmallStack) {
  const size_t depth = 3000;
  const ClassificationTree tree = chain(depth);
  std::string xml;
  uint64_t measured = 0;
  on_small_stack([&] {
    xml = write_classification_xml(tree, example_metadata());
    measured = measure_classification_xml(tree, example_metadata()).bytes;
  });
  EXPECT_EQ(xml.size(), measured);
  EXPECT_GT(xml.size(), 100'000'000u);  // grows with the square of the depth
  // The deepest item sits 2 * (4 + 2 * depth) spaces in, and every level closes.
  const std::string deepest = "\n" + std::string(2 * (4 + 2 * depth), ' ') + "<Item>\n" +
                              std::string(2 * (5 + 2 * depth), ' ') + "<ID>n." +
                              std::to_string(depth) + "</ID>";
  EXPECT_NE(xml.find(deepest), std::string::npos);
  EXPECT_EQ(xml.substr(xml.size() - 22), "</BuildingInformation>");
  size_t opens = 0, closes = 0;
  for (size_t p = 0; (p = xml.find("<Item>", p)) != std::string::npos; ++p) ++opens;
  for (size_t p = 0; (p = xml.find("</Item>", p)) != std::string::npos; ++p) ++closes;
  EXPECT_EQ(opens, depth + 1);
  EXPECT_EQ(closes, depth + 1);
}

// The streamed document is the in-memory one, split into a few pieces of bounded size.
TEST(XmlWriter, PiecesJoinToTheDocument) {
  const ClassificationTree deep = chain(700);
  const auto wide = make_tree({{"S", "self", "", {"S", "S.1"}}, {"S.1", "x", "", {"S", "S.gone"}}});
  for (const ClassificationTree* tree : {&deep, &wide}) {
    const std::string whole = write_classification_xml(*tree, example_metadata());
    std::string joined;
    size_t pieces = 0, largest = 0;
    const uint64_t n = write_classification_xml(*tree, example_metadata(), [&](std::string_view p) {
      EXPECT_FALSE(p.empty());
      joined.append(p);
      ++pieces;
      largest = std::max(largest, p.size());
    });
    EXPECT_EQ(joined, whole);
    EXPECT_EQ(n, whole.size());
    // A piece is cut after the item that takes it past 1 MiB.
    EXPECT_LE(largest, size_t{2} << 20);
    if (whole.size() > (size_t{5} << 20)) {
      EXPECT_GT(pieces, 4u);
    }
  }
}

// A streamed document past its bound is refused with its whole size, as one too large for
// memory is; what went out before is the document's beginning.
TEST(XmlWriter, StreamedDocumentPastItsBoundIsRefused) {
  const ClassificationTree deep = chain(300);
  const std::string whole = write_classification_xml(deep, example_metadata());
  std::string joined;
  try {
    write_classification_xml(
        deep, example_metadata(), [&](std::string_view p) { joined.append(p); }, 200'000);
    ADD_FAILURE() << "not refused";
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "Erro ao gerar XML: documento demasiado grande (" +
                               std::to_string(whole.size()) + " bytes)");
  }
  EXPECT_GT(joined.size(), 200'000u);
  EXPECT_EQ(whole.compare(0, joined.size(), joined), 0);
  EXPECT_EQ(write_classification_xml(
                deep, example_metadata(), [](std::string_view) {}, whole.size()),
            whole.size());
}

TEST(XmlWriter, PrefixEqualsTheDocumentCutByCharacters) {
  auto tree = make_tree({{"1", "Fundações e estruturas", "Betão armado: ç, ã, é", {"1.1", "1.2"}},
                         {"1.1", "Pilares & vigas", "", {}},
                         {"1.2", "Lajes — pré-esforço", "", {}},
                         {"2", "Acabamentos", "", {}}});
  const SystemMetadata m{"Classificação", "v1.0", {2025, 7, 5}, "Descrição", "Fonte"};
  const std::string full = write_classification_xml(tree, m);
  const uint64_t total = text::code_point_count(full);
  ASSERT_LT(total, full.size());  // there are multi-byte characters
  EXPECT_EQ(measure_classification_xml(tree, m).chars, total);

  auto cut = [&](uint64_t n) {
    size_t pos = 0;
    for (uint64_t i = 0; i < n && pos < full.size(); ++i) text::next_code_point(full, pos);
    return full.substr(0, pos);
  };
  // Every cut, including those that fall right before and after multi-byte characters.
  for (uint64_t n = 0; n <= total + 2; ++n) {
    XmlPrefix p = write_classification_xml_prefix(tree, m, n);
    ASSERT_EQ(p.text, cut(n)) << n;
    ASSERT_EQ(p.total_chars, total) << n;
  }
  XmlPrefix huge = write_classification_xml_prefix(tree, m, UINT64_MAX);
  EXPECT_EQ(huge.text, full);
}

TEST(XmlWriter, StructureMatchesArchicadFiles) {
  KALVO_REQUIRE_SHARED();
  auto tree = make_tree({{"Co", "Complexos", "", {"Co_20"}},
                         {"Co_20", "Administrativos", "Descrição", {"Co_20_10", "Co_20_gone"}},
                         {"Co_20_10", "Prisões", "", {}},
                         {"Zz", {}, "", {}}});
  const std::string xml = write_classification_xml(tree, example_metadata());
  pugi::xml_document ours;
  ASSERT_TRUE(ours.load_string(xml.c_str()));
  const auto ours_structure = test::xml_structure(ours);

  const auto corpus = test::shared_dir() / "corpus" / "archicad-xml";
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    if (entry.path().extension() != ".xml") continue;
    pugi::xml_document theirs;
    ASSERT_TRUE(theirs.load_file(entry.path().c_str())) << entry.path();
    EXPECT_EQ(test::structure_difference(ours_structure, test::xml_structure(theirs)), "")
        << entry.path().filename();
    ++files;
  }
  EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace kalvo
