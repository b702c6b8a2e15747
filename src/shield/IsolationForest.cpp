#include "shield/IsolationForest.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace quillvex {
namespace {

constexpr double kEulerGamma = 0.5772156649;
constexpr std::size_t kDimensions = std::tuple_size_v<FeatureVector>;

struct Range {
    double minimum;
    double maximum;
    // NaN compares unequal to everything, so a range touching NaN counts as splittable.
    bool isConstant() const { return minimum == maximum; }
};

Range rangeOf(const std::vector<const FeatureVector*>& rows, std::size_t feature) {
    Range range{(*rows.front())[feature], (*rows.front())[feature]};
    for (const auto* row : rows) {
        const double value = (*row)[feature];
        if (value < range.minimum) range.minimum = value;
        if (value > range.maximum) range.maximum = value;
    }
    return range;
}

std::unique_ptr<IsolationTreeNode> leaf(std::size_t size) {
    auto node = std::make_unique<IsolationTreeNode>();
    node->size = size;
    return node;
}

}  // namespace

IsolationForest::IsolationForest() : random_(std::random_device{}()) {}

IsolationForest::IsolationForest(std::uint64_t seed) : random_(seed) {}

double IsolationForest::averagePathLength(std::size_t n) {
    if (n <= 1) return 0.0;
    if (n == 2) return 1.0;
    const double count = static_cast<double>(n);
    return 2.0 * (std::log(count - 1.0) + kEulerGamma) - 2.0 * (count - 1.0) / count;
}

void IsolationForest::fit(std::span<const FeatureVector> data) {
    if (data.empty()) throw std::invalid_argument("Training dataset cannot be empty.");
    const std::size_t n = data.size();
    const std::size_t subsample = std::min(n, kSampleSize);
    // ceil(log2(subsample)) in integers: the floating-point quotient of logarithms can land
    // a hair above a whole number and add a level.
    const std::size_t heightLimit = std::bit_width(subsample - 1);

    std::vector<std::unique_ptr<IsolationTreeNode>> trees;
    trees.reserve(kTreeCount);
    std::vector<std::size_t> order(n);
    for (std::size_t t = 0; t < kTreeCount; ++t) {
        std::iota(order.begin(), order.end(), std::size_t{0});
        for (std::size_t j = n; j >= 2; --j) std::swap(order[j - 1], order[uniformIndex(j)]);
        std::vector<const FeatureVector*> rows(subsample);
        for (std::size_t i = 0; i < subsample; ++i) rows[i] = &data[order[i]];
        trees.push_back(buildTree(std::move(rows), 0, heightLimit));
    }
    // Only a complete training replaces the model in use.
    trees_ = std::move(trees);
    subsampleSize_ = subsample;
    heightLimit_ = heightLimit;
    trained_ = true;
}

std::unique_ptr<IsolationTreeNode> IsolationForest::buildTree(
    std::vector<const FeatureVector*> rows, std::size_t depth, std::size_t heightLimit) {
    if (rows.size() < 2 || depth >= heightLimit) return leaf(rows.size());

    std::size_t feature = uniformIndex(kDimensions);
    Range range = rangeOf(rows, feature);
    if (range.isConstant()) {
        // The drawn feature cannot split these rows; try the others in a fresh random order.
        std::array<std::size_t, kDimensions> candidates;
        std::iota(candidates.begin(), candidates.end(), std::size_t{0});
        for (std::size_t j = kDimensions; j >= 2; --j) {
            std::swap(candidates[j - 1], candidates[uniformIndex(j)]);
        }
        const auto found = std::find_if(candidates.begin(), candidates.end(), [&](std::size_t f) {
            return !rangeOf(rows, f).isConstant();
        });
        if (found == candidates.end()) return leaf(rows.size());
        feature = *found;
        range = rangeOf(rows, feature);
    }

    const double split = range.minimum + uniformUnit() * (range.maximum - range.minimum);
    std::vector<const FeatureVector*> left, right;
    for (const auto* row : rows) ((*row)[feature] < split ? left : right).push_back(row);

    auto node = std::make_unique<IsolationTreeNode>();
    node->feature = feature;
    node->splitValue = split;
    node->size = rows.size();
    node->left = buildTree(std::move(left), depth + 1, heightLimit);
    node->right = buildTree(std::move(right), depth + 1, heightLimit);
    return node;
}

double IsolationForest::pathLength(const IsolationTreeNode& root, const FeatureVector& x) {
    double length = 0;
    const IsolationTreeNode* node = &root;
    while (!node->isLeaf()) {
        node = x[node->feature] < node->splitValue ? node->left.get() : node->right.get();
        length += 1;
    }
    return length + averagePathLength(node->size);
}

double IsolationForest::score(const FeatureVector& x) const {
    if (!trained_) throw std::logic_error("Model must be trained before evaluation.");
    if (trees_.empty()) return 0.5;
    const double c = averagePathLength(subsampleSize_);
    if (c == 0.0) return 0.0;
    // Normalising each path before averaging is the same mean E / c, but keeps a path of
    // exactly c (a single-leaf tree) at exactly 1, so an untouched forest scores exactly 0.5.
    double normalised = 0;
    for (const auto& tree : trees_) normalised += pathLength(*tree, x) / c;
    return std::exp2(-normalised / static_cast<double>(trees_.size()));
}

std::size_t IsolationForest::uniformIndex(std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
}

double IsolationForest::uniformUnit() {
    // 53 random bits scaled into [0, 1): never 1, unlike some generate_canonical versions.
    return static_cast<double>(random_() >> 11) * 0x1.0p-53;
}

}  // namespace quillvex
