// The tree holds its own texts and links children by node, so what matters is that links
// are made once, survive growth and copies, and that a child listed before its node exists
// is not lost.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/tree.hpp"
#include "support/tree_view.hpp"

namespace kalvo {
namespace {

TEST(ClassificationTree, ChildrenAreAddedOnceUnderEveryParent) {
  ClassificationTree tree;
  for (auto code : {"1", "2", "1.1", "x"}) tree.get_or_create(code);
  auto& one = *tree.get("1");
  auto& two = *tree.get("2");
  EXPECT_TRUE(tree.add_child(one, "1.1"));
  EXPECT_FALSE(tree.add_child(one, "1.1"));
  EXPECT_TRUE(tree.add_child(two, "1.1"));  // a second parent
  EXPECT_FALSE(tree.add_child(two, "1.1"));
  EXPECT_TRUE(tree.add_child(two, "x"));
  EXPECT_TRUE(tree.add_child(*tree.get("x"), "x"));  // itself
  EXPECT_EQ(test::child_codes(tree, "1"), (test::Codes{"1.1"}));
  EXPECT_EQ(test::child_codes(tree, "2"), (test::Codes{"1.1", "x"}));
  EXPECT_EQ(test::child_codes(tree, "x"), (test::Codes{"x"}));
  EXPECT_TRUE(tree.has_child(two, "1.1"));
  EXPECT_FALSE(tree.has_child(one, "x"));
  EXPECT_FALSE(tree.get("1.1")->has_children());
}

TEST(ClassificationTree, AChildListedBeforeItsNodeJoinsWhenTheNodeIsMade) {
  ClassificationTree tree;
  auto& parent = tree.get_or_create("A").first;
  EXPECT_TRUE(tree.add_child(parent, "A.later"));
  EXPECT_FALSE(tree.add_child(parent, "A.later"));
  EXPECT_TRUE(parent.has_children());  // listed, though nothing can be written yet
  EXPECT_TRUE(tree.has_child(parent, "A.later"));
  EXPECT_EQ(test::child_codes(tree, "A"), test::Codes{});

  tree.get_or_create("A.later");
  EXPECT_EQ(test::child_codes(tree, "A"), (test::Codes{"A.later"}));
  EXPECT_FALSE(tree.add_child(parent, "A.later"));
}

TEST(ClassificationTree, NodesAndTextsSurviveGrowthAndCopies) {
  auto tree = std::make_unique<ClassificationTree>();
  auto& first = tree->get_or_create("0").first;
  const std::string long_text(200'000, 'd');  // larger than an arena block
  tree->set_description(first, long_text);
  for (int i = 1; i < 20'000; ++i) {
    auto& node = tree->get_or_create(std::to_string(i)).first;
    tree->set_title(node, "título " + std::to_string(i));
    tree->add_child(*tree->get(std::to_string(i / 2)), std::to_string(i));
  }
  EXPECT_EQ(first.code(), "0");  // the reference taken first still names its node
  EXPECT_EQ(first.description(), long_text);
  tree->set_title(first, "");
  EXPECT_TRUE(first.title().has_value());  // empty, not absent
  EXPECT_EQ(first.name(), "");
  EXPECT_FALSE(tree->get("1")->title() == std::nullopt);

  const ClassificationTree copy = *tree;
  tree.reset();  // the copy owns its texts
  ASSERT_EQ(copy.size(), 20'000u);
  EXPECT_EQ(copy.get("0")->description(), long_text);
  EXPECT_EQ(copy.get("12345")->title(), "título 12345");
  EXPECT_EQ(test::child_codes(copy, "6172"), (test::Codes{"12344", "12345"}));
  EXPECT_EQ(copy.get("12345")->name(), "título 12345");
  EXPECT_FALSE(copy.contains("20000"));
}

// Texts that lie in a shared region are viewed there, not copied; the tree and its copies keep
// the region alive after whoever handed it over is gone. Other texts are copied as usual.
TEST(ClassificationTree, SharedTextsAreViewedAndKeptAlive) {
  auto workbook_text = std::make_shared<std::string>("Co_10Prisões e esquadras");
  const std::string_view all(*workbook_text);
  auto tree = std::make_unique<ClassificationTree>();
  tree->share_texts(workbook_text, workbook_text->data(), workbook_text->size());
  auto& node = tree->get_or_create(all.substr(0, 5)).first;
  tree->set_title(node, all.substr(5));
  tree->set_description(node, all.substr(5, 8));
  std::string outside = "Co_10_20";
  tree->get_or_create(outside);
  EXPECT_EQ(node.code().data(), all.data());                     // viewed in place
  EXPECT_NE(tree->get(outside)->code().data(), outside.data());  // copied

  const std::weak_ptr<std::string> watch = workbook_text;
  workbook_text.reset();
  outside.assign(outside.size(), 'x');
  const ClassificationTree copy = *tree;
  tree.reset();
  EXPECT_FALSE(watch.expired());  // the copy holds the region
  ASSERT_NE(copy.get("Co_10"), nullptr);
  EXPECT_EQ(copy.get("Co_10")->name(), "Prisões e esquadras");
  EXPECT_EQ(copy.get("Co_10")->description(), "Prisões");
  EXPECT_TRUE(copy.contains("Co_10_20"));
}

}  // namespace
}  // namespace kalvo
