/*
 * Compares the map with a plain vector of key and value pairs that serves as the reference for
 * order, values and size. One test drives both with the same pseudo-random operations, another
 * fixes where replaced and re-inserted keys end up, and the last checks copies, assignment and
 * moves. All of them read the map's order through one shared helper.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "store/index/InsertionOrderedMap.h"

namespace quillvex {
namespace {

using Model = std::vector<std::pair<std::string, int>>;

// Flattens the map in iteration order, so comparing two results checks the order as well as keys
// and values.
Model contents(const InsertionOrderedMap<int>& map) {
    Model out;
    for (const auto& [key, value] : map) out.emplace_back(key, value);
    return out;
}

// Random inserts, replacements and erasures, with enough erasures to force compactions,
// checked step by step against a plain vector that keeps insertion order the slow way.
TEST(InsertionOrderedMapTest, BehavesLikeAnOrderedListThroughCompactions) {
    InsertionOrderedMap<int> map;
    Model model;
    // The fixed seed repeats the same operations on each run, so a failing step can be reproduced.
    std::mt19937 random(7);
    for (int step = 0; step < 20000; ++step) {
        const std::string key = "/k" + std::to_string(random() % 600);
        // Looked up before the map is touched: the iterator tells whether the key should be
        // present and which model item to change.
        auto found = std::find_if(model.begin(), model.end(),
                                  [&](const auto& item) { return item.first == key; });
        if (random() % 3 == 0) {
            const auto taken = map.take(key);
            ASSERT_EQ(taken.has_value(), found != model.end());
            if (found != model.end()) {
                EXPECT_EQ(*taken, found->second);
                model.erase(found);
            }
        } else {
            const auto replaced = map.insertOrAssign(key, step);
            ASSERT_EQ(replaced.has_value(), found != model.end());
            if (found != model.end())
                found->second = step;
            else
                model.emplace_back(key, step);
        }
        ASSERT_EQ(map.size(), model.size());
        // A full comparison walks both containers, so it runs at every 997th step only, while the
        // size is checked at each one.
        if (step % 997 == 0) {
            ASSERT_EQ(contents(map), model) << "at step " << step;
        }
    }
    EXPECT_EQ(contents(map), model);
    for (const auto& [key, value] : model) {
        ASSERT_NE(map.find(key), nullptr);
        EXPECT_EQ(*map.find(key), value);
    }
    EXPECT_EQ(map.find("/absent"), nullptr);
}

TEST(InsertionOrderedMapTest, ReplacingKeepsThePlaceAndReinsertingMovesToTheEnd) {
    InsertionOrderedMap<int> map;
    map.insertOrAssign("a", 1);
    map.insertOrAssign("b", 2);
    map.insertOrAssign("c", 3);
    map.insertOrAssign("a", 10);
    EXPECT_EQ(contents(map), (Model{{"a", 10}, {"b", 2}, {"c", 3}}));
    map.take("b");
    map.insertOrAssign("b", 20);
    EXPECT_EQ(contents(map), (Model{{"a", 10}, {"c", 3}, {"b", 20}}));
}

// Copies must stand on their own: the original may change or go away afterwards.
TEST(InsertionOrderedMapTest, CopiesAreIndependentOfTheOriginal) {
    auto original = std::make_unique<InsertionOrderedMap<int>>();
    for (int i = 0; i < 200; ++i) original->insertOrAssign("/key" + std::to_string(i), i);
    // Keys 0 to 149 go, which leaves the 50 entries /key150 to /key199.
    for (int i = 0; i < 150; ++i) original->take("/key" + std::to_string(i));  // compacts
    const Model expected = contents(*original);

    InsertionOrderedMap<int> copy(*original);
    InsertionOrderedMap<int> assigned;
    // Gives the target an entry of its own, so the assignment has to replace the contents, not
    // merge into them.
    assigned.insertOrAssign("/old", -1);
    assigned = *original;
    InsertionOrderedMap<int> moved{InsertionOrderedMap<int>(*original)};
    // Destroyed before the checks, so a copy that still referred to the original's storage could
    // not pass unnoticed by luck of its lifetime.
    original.reset();

    for (const auto* map : {&copy, &assigned, &moved}) {
        EXPECT_EQ(contents(*map), expected);
        ASSERT_NE(map->find("/key160"), nullptr);
        EXPECT_EQ(*map->find("/key160"), 160);
        EXPECT_EQ(map->find("/old"), nullptr);
    }
}

}  // namespace
}  // namespace quillvex
