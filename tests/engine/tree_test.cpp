// The tree holds its own texts and links children by node, so what matters is that links
// are made once, survive growth and copies, and that a child listed before its node exists
// is not lost.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// A node keeps its title and description together: each step of setting them, in any order,
// leaves the other as it was.
TEST(ClassificationTree, TitleAndDescriptionAreSetInEitherOrder) {
  struct Step {
    std::optional<std::string> title, description;  // what to set; nothing: leave it
    std::optional<std::string> title_after;
    std::string description_after;
  };
  const std::vector<Step> steps = {
      {std::nullopt, "only a description", std::nullopt, "only a description"},
      {"then a title", std::nullopt, "then a title", "only a description"},
      {std::nullopt, "another description", "then a title", "another description"},
      {"", std::nullopt, "", "another description"},  // empty but present
      {std::nullopt, "", "", ""},
      {"a title", std::nullopt, "a title", ""},
      {std::nullopt, std::string(300, 'd'), "a title", std::string(300, 'd')},  // 2-byte length
      {std::nullopt, "", "a title", ""},
  };
  ClassificationTree tree;
  auto& node = tree.get_or_create("X").first;
  EXPECT_FALSE(node.has_title());
  EXPECT_EQ(node.description(), "");
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    if (step.title) tree.set_title(node, *step.title);
    if (step.description) tree.set_description(node, *step.description);
    EXPECT_EQ(node.title(), step.title_after) << "step " << i;
    EXPECT_EQ(node.description(), step.description_after) << "step " << i;
    EXPECT_EQ(node.name(), step.title_after.value_or("X")) << "step " << i;
    EXPECT_EQ(node.code(), "X") << "step " << i;
    const ClassificationTree copy = tree;
    EXPECT_EQ(copy.get("X")->title(), step.title_after) << "step " << i;
    EXPECT_EQ(copy.get("X")->description(), step.description_after) << "step " << i;
  }
}

// Texts that lie in a shared region behind their length, as a workbook's shared strings do, are
// viewed there, not copied; the tree and its copies keep the region alive after whoever handed
// it over is gone. Other texts, in the region or not, are copied.
TEST(ClassificationTree, SharedTextsAreViewedAndKeptAlive) {
  auto workbook_text = std::make_shared<std::string>();
  for (std::string_view s : {"Co_10", "Prisões e esquadras"}) {
    char length[10];
    workbook_text->append(length, put_text_length(s.size(), length)).append(s);
  }
  const std::string_view all(*workbook_text);
  const std::string_view code = all.substr(1, 5), title = all.substr(7);
  ASSERT_EQ(code, "Co_10");
  ASSERT_EQ(title, "Prisões e esquadras");
  auto tree = std::make_unique<ClassificationTree>();
  tree->share_texts(workbook_text, workbook_text->data(), workbook_text->size());
  auto& node = tree->get_or_create(code).first;
  tree->set_title(node, title);
  EXPECT_EQ(node.title()->data(), title.data());                // viewed in place
  tree->set_description(node, title.substr(0, 8));              // the title joins it in the arena
  auto& prefix = tree->get_or_create(code.substr(0, 2)).first;  // in the region, no length
  tree->set_title(prefix, title.substr(11));
  std::string outside = "Co_10_20";
  tree->get_or_create(outside);
  EXPECT_EQ(node.code().data(), code.data());
  EXPECT_NE(prefix.code().data(), code.data());  // copied
  EXPECT_NE(prefix.name().data(), title.data() + 11);
  EXPECT_NE(tree->get(outside)->code().data(), outside.data());

  const std::weak_ptr<std::string> watch = workbook_text;
  workbook_text.reset();
  outside.assign(outside.size(), 'x');
  const ClassificationTree copy = *tree;
  tree.reset();
  EXPECT_FALSE(watch.expired());  // the copy holds the region
  ASSERT_NE(copy.get("Co_10"), nullptr);
  EXPECT_EQ(copy.get("Co_10")->name(), "Prisões e esquadras");
  EXPECT_EQ(copy.get("Co_10")->description(), "Prisões");
  EXPECT_EQ(copy.get("Co")->name(), "esquadras");
  EXPECT_TRUE(copy.contains("Co_10_20"));
}

}  // namespace
}  // namespace kalvo
