/*
 * Keeps block heights beside a Fenwick tree of their partial sums, which turns an index into a top
 * position and a y back into an index. Single height changes adjust the tree in place, while
 * changes to the number of blocks rebuild it, so both vectors must change together.
 */
#include "editor/source/BlockHeightIndex.h"

#include <algorithm>
#include <bit>

namespace lumaroo {

void BlockHeightIndex::assign(std::vector<double> heights)
{
    m_heights = std::move(heights);
    rebuild();
}

void BlockHeightIndex::replace(int first, int removedCount, const std::vector<double>& inserted)
{
    first = std::clamp(first, 0, count());
    removedCount = std::clamp(removedCount, 0, count() - first);
    // An equal count leaves the tree's shape intact, so each height can be updated in place.
    if (removedCount == int(inserted.size())) {
        for (int i = 0; i < removedCount; ++i)
            set(first + i, inserted[size_t(i)]);
        return;
    }
    const auto begin = m_heights.begin() + first;
    m_heights.erase(begin, begin + removedCount);
    // The erase invalidated `begin`, so the position is taken afresh.
    m_heights.insert(m_heights.begin() + first, inserted.begin(), inserted.end());
    rebuild();
}

void BlockHeightIndex::set(int index, double height)
{
    const double delta = height - m_heights[size_t(index)];
    if (delta == 0)
        return;
    m_heights[size_t(index)] = height;
    // Adding the lowest set bit visits each node whose sum includes this block: index 4 updates
    // nodes 5, 6, 8.
    for (size_t node = size_t(index) + 1; node < m_tree.size(); node += node & (~node + 1))
        m_tree[node] += delta;
}

double BlockHeightIndex::top(int index) const
{
    double sum = 0;
    // Clearing the lowest set bit jumps to the preceding span: `top(6)` adds nodes 6 and 4.
    for (size_t node = size_t(std::clamp(index, 0, count())); node > 0; node &= node - 1)
        sum += m_tree[node];
    return sum;
}

int BlockHeightIndex::indexAt(double y) const
{
    if (m_heights.empty())
        return 0;
    // Descends the tree from its highest power of two, keeping the blocks that end at or above y.
    size_t position = 0;
    double remaining = y;
    for (size_t step = std::bit_floor(m_heights.size()); step > 0; step >>= 1) {
        const size_t next = position + step;
        // With heights 10, 20, 30, y = 30 takes node 2 and yields index 2: a boundary belongs to
        // the lower block.
        if (next < m_tree.size() && m_tree[next] <= remaining) {
            position = next;
            remaining -= m_tree[next];
        }
    }
    return int(std::min(position, m_heights.size() - 1));
}

void BlockHeightIndex::rebuild()
{
    m_tree.assign(m_heights.size() + 1, 0);
    for (size_t index = 0; index < m_heights.size(); ++index) {
        const size_t node = index + 1;
        m_tree[node] += m_heights[index];
        // Children have smaller numbers, so a node's sum is complete before it reaches its parent.
        const size_t parent = node + (node & (~node + 1));
        if (parent < m_tree.size())
            m_tree[parent] += m_tree[node];
    }
}

} // namespace lumaroo
