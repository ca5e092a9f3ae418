// Packed symmetric storage: a symmetric matrix of order n held as one vector of its lower triangle
// row by row, element (i, j) with j <= i at position i(i - 1)/2 + j, positions 1 to n(n + 1)/2.
#pragma once

#include <cstddef>

// packed: the position of element (i, j), j <= i.
constexpr std::size_t packed(int i, int j) { return static_cast<std::size_t>(i) * (i - 1) / 2 + j; }
// packedsize: the length of a packed vector of order n with its unused element 0.
constexpr std::size_t packedsize(int n) { return packed(n, n) + 1; }
