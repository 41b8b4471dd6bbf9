/*
 * Checks the table two ways: a long random run of finds, inserts and takes compared step by step
 * with a std::unordered_map, and a short scripted run through gradual dropping, moving and
 * clearing. Both go on using a table after it has been emptied or thinned out, since leftover
 * slots and counters would show there.
 */
#include "frame/hash_table.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>

namespace frame {
namespace {

struct Named {
  int key;
  std::string value;
};

// Many hashes share their low bits so that probe runs grow long, wrap around the end of the
// slots and have entries taken out of their middle.
TEST(HashTable, FindsWhatWasInsertedAndNotWhatWasTakenAcrossCollidingRuns) {
  HashTable<Named> table;
  std::unordered_map<int, std::string> model;
  std::mt19937 random(3);
  // The hash depends only on the key modulo 35, so keys 3, 38 and 73 share one full hash and only
  // `same` tells them apart.
  auto hash_of = [](int key) { return static_cast<uint64_t>(key % 7) * 0x9e3779b97f4a7c15ull | (key % 5); };
  auto same = [](int key) { return [key](const Named& n) { return n.key == key; }; };
  for (int step = 0; step < 20000; ++step) {
    const int key = static_cast<int>(random() % 300);
    const uint64_t hash = hash_of(key);
    if (random() % 3 == 0) {
      std::unique_ptr<Named> taken = table.take(hash, same(key));
      ASSERT_EQ(taken != nullptr, model.count(key) == 1) << "step " << step;
      if (taken) {
        EXPECT_EQ(taken->value, model[key]);
      }
      model.erase(key);
    } else if (!table.find(hash, same(key))) {
      ASSERT_EQ(model.count(key), 0u) << "step " << step;
      // The step number as value tells an entry inserted again from an earlier one with the same
      // key.
      table.insert(hash, std::make_unique<Named>(Named{key, std::to_string(step)}));
      model[key] = std::to_string(step);
    }
    ASSERT_EQ(table.size(), model.size());
  }
  for (int key = 0; key < 300; ++key) {
    const Named* found = table.find(hash_of(key), same(key));
    ASSERT_EQ(found != nullptr, model.count(key) == 1) << "key " << key;
    if (found) {
      EXPECT_EQ(found->value, model[key]);
    }
  }
}

TEST(HashTable, ClearsAtOnceOrDropsAFewAtATime) {
  HashTable<Named> table;
  for (int key = 0; key < 100; ++key) table.insert(static_cast<uint64_t>(key), std::make_unique<Named>(Named{key, ""}));
  table.drop_some(30);
  EXPECT_EQ(table.size(), 70u);
  table.drop_some(1000);
  EXPECT_TRUE(table.empty());
  // The predicate accepts anything, so null here means no slot with hash 5 is reachable.
  EXPECT_EQ(table.find(5, [](const Named&) { return true; }), nullptr);
  for (int key = 0; key < 10; ++key) table.insert(static_cast<uint64_t>(key), std::make_unique<Named>(Named{key, ""}));
  HashTable<Named> moved = std::move(table);
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(moved.size(), 10u);
  // Clearing keeps the slots, so the next lookup probes emptied slots rather than an empty array.
  moved.clear();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(moved.find(3, [](const Named&) { return true; }), nullptr);
  moved.insert(3, std::make_unique<Named>(Named{3, "again"}));
  EXPECT_EQ(moved.find(3, [](const Named& n) { return n.key == 3; })->value, "again");
}

}  // namespace
}  // namespace frame
