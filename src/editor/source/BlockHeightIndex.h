#pragma once

#include <cstddef>
#include <vector>

namespace lumaroo {

// The heights of a text's blocks, top to bottom, with each block's top and the block at a given height found in
// logarithmic time (a Fenwick tree over the heights), so that a layout of hundreds of thousands of blocks answers
// positions without adding them up. Changing one height costs as much; replacing a run of blocks by a different
// number of them rebuilds the sums in linear time.
class BlockHeightIndex final {
public:
    void assign(std::vector<double> heights);
    // Puts `inserted` where `removedCount` blocks from `first` were.
    void replace(int first, int removedCount, const std::vector<double>& inserted);
    void set(int index, double height);

    int count() const { return int(m_heights.size()); }
    double height(int index) const { return m_heights[std::size_t(index)]; }
    // The sum of the heights above block `index`; `count()` gives the total.
    double top(int index) const;
    double total() const { return top(count()); }
    // The block whose span [top, top + height) holds `y`: the first one above, the last one below the text.
    int indexAt(double y) const;

private:
    void rebuild();

    std::vector<double> m_heights;
    std::vector<double> m_tree; // 1-based partial sums
};

} // namespace lumaroo
