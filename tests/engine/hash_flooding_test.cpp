// Codes chosen to collide in the tree's hash must not make inserting them quadratic: the hash
// is keyed per process, so codes crafted against any fixed hash spread like ordinary ones.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "engine/tree.hpp"
#include "engine/view_set.hpp"
#include "support/colliding_codes.hpp"

namespace kalvo {
namespace {

constexpr size_t kCount = 30000;

TEST(HashFlooding, CraftedCodesCollideUnderTheUnkeyedHashWhateverItsSeed) {
  const auto codes = test::colliding_codes(kCount);
  ASSERT_EQ(codes.size(), kCount);
  for (uint64_t seed : {uint64_t{0}, uint64_t{42}, ~uint64_t{0}}) {
    std::set<uint64_t> values;
    for (const auto& c : codes) values.insert(test::unkeyed_fold_hash(c, seed));
    EXPECT_EQ(values.size(), 1u) << "seed " << seed;
  }
  EXPECT_EQ(std::set<std::string>(codes.begin(), codes.end()).size(), kCount);
}

// Under the keyed hash they fall in as many slots of a table twice their number as ordinary
// codes do (about 79% of the codes get a slot of their own), under this process's key and
// under fixed ones.
TEST(HashFlooding, KeyedHashSpreadsCraftedCodesLikeOrdinaryOnes) {
  const auto crafted = test::colliding_codes(kCount);
  const auto ordinary = test::ordinary_codes(kCount);
  const uint64_t mask = 65536 - 1;
  const HashKey fixed{};
  for (const HashKey* key : {&process_hash_key(), &fixed}) {
    std::set<uint64_t> crafted_slots, ordinary_slots;
    for (const auto& c : crafted) crafted_slots.insert(hash_text(c, *key) & mask);
    for (const auto& c : ordinary) ordinary_slots.insert(hash_text(c, *key) & mask);
    EXPECT_GT(crafted_slots.size(), kCount * 7 / 10);
    EXPECT_GT(ordinary_slots.size(), kCount * 7 / 10);
  }
  // The key is drawn per process: not the all-zero key.
  EXPECT_NE(hash_text("Pr_20", process_hash_key()), hash_text("Pr_20", fixed));
}

// Inserting them takes what ordinary codes take; before the key, 30,000 took 2 s and four
// times as many took sixteen times as long. The limit is generous: this machine inserts
// them in milliseconds. bench/micro/tree_bench.cpp measures the growth.
TEST(HashFlooding, InsertingCraftedCodesTakesBoundedTime) {
  const auto codes = test::colliding_codes(kCount);
  const auto start = std::chrono::steady_clock::now();
  ClassificationTree tree;
  for (const auto& c : codes) EXPECT_FALSE(tree.get_or_create(c).second);
  ViewSet seen;
  for (const auto& c : codes) EXPECT_TRUE(seen.insert(c));
  for (const auto& c : codes) EXPECT_FALSE(seen.insert(c));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(tree.size(), kCount);
  EXPECT_LT(took, std::chrono::seconds(1))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

}  // namespace
}  // namespace kalvo
