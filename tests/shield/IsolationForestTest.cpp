/*
 * Checks the isolation forest from training to score: the path length used as a yardstick, the
 * size and depth of the trees, and scores for ordinary, constant, single and NaN data. A score is
 * 2 to the power of minus the path length divided by that yardstick, so a path of average length
 * gives 0.5 and a short one comes nearer to 1. The tests train on small sets and look at the trees
 * themselves or at the scores, with seeded generators wherever the training data is random.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "shield/IsolationForest.h"

namespace quillvex {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<FeatureVector> copies(const FeatureVector& v, std::size_t n) {
    return std::vector<FeatureVector>(n, v);
}

// Every node of every tree, depth first.
template <typename Visit>
void visitNodes(const IsolationTreeNode& node, Visit&& visit) {
    visit(node);
    if (!node.isLeaf()) {
        visitNodes(*node.left, visit);
        visitNodes(*node.right, visit);
    }
}

TEST(IsolationForestTest, AveragePathLength) {
    // From 3 upwards the value is 2(ln(n-1) + 0.5772156649) - 2(n-1)/n; for 3 that is about
    // 1.2074. The smaller sizes are set apart: the formula would give about 0.154 for 2 instead of
    // 1, and has no finite logarithm for 1.
    const struct {
        std::size_t n;
        double expected;
    } cases[] = {
        {0, 0.0},       {1, 0.0},
        {2, 1.0},       {3, 2.0 * (std::log(2.0) + 0.5772156649) - 4.0 / 3.0},
        {30, 5.955690}, {256, 10.244771},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        // Half a unit in the sixth decimal, the precision to which the last two table values are
        // written.
        EXPECT_NEAR(IsolationForest::averagePathLength(c.n), c.expected, 5e-7);
    }
}

TEST(IsolationForestTest, RefusesEmptyTrainingAndScoringBeforeTraining) {
    IsolationForest forest;
    // Caught by hand rather than with EXPECT_THROW so the message can be compared too; reaching
    // FAIL means nothing was thrown.
    try {
        forest.score(FeatureVector{});
        FAIL() << "scored an untrained model";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Model must be trained before evaluation.");
    }
    try {
        forest.fit({});
        FAIL() << "trained on nothing";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Training dataset cannot be empty.");
    }
    // A refused training leaves the forest as untrained as before.
    EXPECT_FALSE(forest.trained());
}

TEST(IsolationForestTest, SubsampleAndHeightLimitFollowTheTrainingSize) {
    // The subsample is the training size capped at 256, and the height limit is its base-2
    // logarithm rounded up: 32 gives 5, 33 gives 6, and 1000 is cut to 256 and gives 8.
    const struct {
        std::size_t n;
        std::size_t subsample;
        std::size_t height;
    } cases[] = {{1, 1, 0},   {2, 2, 1},     {30, 30, 5},   {32, 32, 5},
                 {33, 33, 6}, {256, 256, 8}, {1000, 256, 8}};
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(0, 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        std::vector<FeatureVector> data(c.n);
        for (auto& v : data) v = {value(random), value(random), value(random), 0, 0};
        IsolationForest forest(1);
        forest.fit(data);
        EXPECT_EQ(forest.subsampleSize(), c.subsample);
        EXPECT_EQ(forest.heightLimit(), c.height);
        ASSERT_EQ(forest.trees().size(), IsolationForest::kTreeCount);
        for (const auto& tree : forest.trees()) {
            EXPECT_EQ(tree->size, c.subsample);
            std::size_t deepest = 0;
            // A std::function, because the lambda calls itself by this name.
            std::function<void(const IsolationTreeNode&, std::size_t)> depthOf =
                [&](const IsolationTreeNode& node, std::size_t depth) {
                    deepest = std::max(deepest, depth);
                    if (!node.isLeaf()) {
                        // A split must hand each vector to exactly one side; with the root's size
                        // checked above, none is lost or counted twice further down.
                        EXPECT_EQ(node.left->size + node.right->size, node.size);
                        depthOf(*node.left, depth + 1);
                        depthOf(*node.right, depth + 1);
                    }
                };
            depthOf(*tree, 0);
            // An upper bound only: a branch may end sooner, once there is nothing left to
            // separate.
            EXPECT_LE(deepest, c.height);
        }
    }
}

TEST(IsolationForestTest, IdenticalTrainingVectorsScoreEverythingExactlyOneHalf) {
    IsolationForest forest;
    forest.fit(copies({0, 0, 0, 0, 0}, 30));
    // No feature varies, so no split is possible and each tree is one leaf of 30. The path is then
    // c(30) itself, the ratio 1 and the score 2^-1, whatever is scored: without a split no value
    // is compared, not even NaN.
    for (const auto& tree : forest.trees()) {
        EXPECT_TRUE(tree->isLeaf());
        EXPECT_EQ(tree->size, 30u);
    }
    for (const FeatureVector& x : {FeatureVector{0, 0, 0, 0, 0}, FeatureVector{50, 3, 9, 1, 4096},
                                   FeatureVector{kNaN, -1, 0, 0, 0}}) {
        EXPECT_EQ(forest.score(x), 0.5);
    }
}

TEST(IsolationForestTest, SingleTrainingVectorScoresZero) {
    IsolationForest forest;
    forest.fit(copies({1, 2, 3, 4, 5}, 1));
    EXPECT_EQ(forest.heightLimit(), 0u);
    EXPECT_TRUE(forest.trees().front()->isLeaf());
    // The yardstick for one vector is 0 and so is the path, which would make the ratio 0/0. The
    // score is defined as 0 here, for the training vector and for a distant one alike.
    EXPECT_EQ(forest.score({1, 2, 3, 4, 5}), 0.0);
    EXPECT_EQ(forest.score({100, 0, 0, 0, 0}), 0.0);
}

TEST(IsolationForestTest, OutlierScoresAboveEveryInlier) {
    std::mt19937 random(42);
    std::normal_distribution<double> noise(0, 0.2);
    std::vector<FeatureVector> calm(30);
    for (auto& v : calm) {
        // The fourth feature stays at 0 for all calm vectors and so cannot be split on. The
        // outlier's 0.9 there has no effect; it has to stand out through the other features.
        v = {1 + noise(random), 0.2 + noise(random) / 4, 0.2 + noise(random) / 4, 0,
             20 + 4 * noise(random)};
    }
    const FeatureVector attack{40, 0, 30, 0.9, 300};
    // Ten seeds, so the result does not hang on one lucky choice of splits.
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(seed);
        IsolationForest forest(seed);
        forest.fit(calm);
        double highestInlier = 0;
        for (const auto& v : calm) highestInlier = std::max(highestInlier, forest.score(v));
        const double outlier = forest.score(attack);
        EXPECT_GT(outlier, highestInlier);
        EXPECT_GT(outlier, 0.6);
        // The training data varies, so the root is split and a path has at least one step. Even
        // that shortest path gives 2^(-1/5.9557), about 0.89, and never 1.
        EXPECT_LT(outlier, 1.0);
    }
}

TEST(IsolationForestTest, ConstantFeaturesAreSkippedForOneThatVaries) {
    std::vector<FeatureVector> data;
    for (int i = 0; i < 30; ++i) data.push_back({1, 1, 1, static_cast<double>(i), 1});
    IsolationForest forest(3);
    forest.fit(data);
    for (const auto& tree : forest.trees()) {
        ASSERT_FALSE(tree->isLeaf());
        visitNodes(*tree, [](const IsolationTreeNode& node) {
            if (!node.isLeaf()) {
                // Only the feature at index 3 varies, from 0 to 29. Splitting on another would put
                // all vectors on one side and spend depth for nothing.
                EXPECT_EQ(node.feature, 3u);
            }
        });
    }
}

// NaN makes a range count as splittable; the split value is then NaN and every vector goes
// right, so two NaN rows never separate: each tree is a root over an empty left leaf and a
// right leaf of two, a path of 1 + c(2) = 2 against c(2) = 1, a score of 2^-2.
TEST(IsolationForestTest, NotANumberCountsAsDifferentAndGoesRight) {
    // Two vectors allow a height of 1, and that is what ends the tree: the NaN rows in the right
    // leaf still look splittable and could be divided for ever.
    IsolationForest forest(5);
    forest.fit(copies({kNaN, 0, 0, 0, 0}, 2));
    for (const auto& tree : forest.trees()) {
        ASSERT_FALSE(tree->isLeaf());
        EXPECT_EQ(tree->feature, 0u);
        EXPECT_TRUE(std::isnan(tree->splitValue));
        EXPECT_EQ(tree->left->size, 0u);
        EXPECT_EQ(tree->right->size, 2u);
    }
    // An ordinary 0 also goes right, since a comparison with the NaN split value is false for it
    // as well. Both vectors take the same path and get the same score.
    EXPECT_EQ(forest.score({0, 0, 0, 0, 0}), 0.25);
    EXPECT_EQ(forest.score({kNaN, 0, 0, 0, 0}), 0.25);
}

TEST(IsolationForestTest, RefitReplacesTheModelAndTrainingsDiffer) {
    std::vector<FeatureVector> varied;
    for (int i = 0; i < 40; ++i) varied.push_back({static_cast<double>(i % 7), 0, i * 0.5, 0, 3});
    IsolationForest forest;
    forest.fit(varied);
    const double firstSplit = forest.trees().front()->splitValue;
    EXPECT_NE(forest.score({100, 0, 100, 0, 3}), 0.5);

    forest.fit(varied);
    // Same forest and same data, yet a different first split: a second training must not repeat
    // the random choices of the first.
    EXPECT_NE(forest.trees().front()->splitValue, firstSplit);

    forest.fit(copies({2, 2, 2, 2, 2}, 30));
    EXPECT_EQ(forest.subsampleSize(), 30u);
    // Trees left over from the varied data would pull this score away from 0.5, so the exact value
    // shows that the old ones are gone. The subsample size likewise drops from 40 to 30.
    EXPECT_EQ(forest.score({100, 0, 100, 0, 3}), 0.5);
}

}  // namespace
}  // namespace quillvex
