#pragma once

#include <vector>

namespace quillvex {

/// A face or voice embedding: the values compared between enrollment and verification.
using Embedding = std::vector<double>;

}  // namespace quillvex
