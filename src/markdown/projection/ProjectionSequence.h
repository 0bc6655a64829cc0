#pragma once

#include "markdown/projection/ProjectionRange.h"

#include <QList>

#include <algorithm>
#include <iterator>
#include <memory>
#include <tuple>
#include <vector>

namespace lumaroo {

// How a sequence stores its items relative to a chunk: specialised for every item type, with `Stored` (the form
// kept in a chunk), `origin` (the source and display offsets an item starts at), `shift` (moves an item's offsets),
// `pack` (an item as stored relative to a chunk's bases, which may share parts with the item stored before it) and
// `shiftStored` (moves a stored item) and `unpack` (the item back with absolute offsets).
template <typename T> struct ProjectionItemTraits;

// The traits of an item stored as it is, its offsets made relative to the chunk.
template <typename T> struct ProjectionShiftedItemTraits {
    using Stored = T;
    static Stored pack(T item, qsizetype sourceBase, qsizetype displayBase, const Stored*)
    {
        ProjectionItemTraits<T>::shift(item, -sourceBase, -displayBase);
        return item;
    }
    static void shiftStored(Stored& stored, qsizetype source, qsizetype display)
    {
        ProjectionItemTraits<T>::shift(stored, source, display);
    }
    static T unpack(const Stored& stored, qsizetype sourceBase, qsizetype displayBase)
    {
        T item = stored;
        ProjectionItemTraits<T>::shift(item, sourceBase, displayBase);
        return item;
    }
};

// Items in document order held in shared immutable chunks whose offsets are relative to the chunk, the chunks
// gathered in shared pages whose offsets are relative to the page. A splice rewrites the chunks and the pages it
// touches and moves the later pages by changing their bases, so that it costs the edit and the number of pages, not
// the items after it; every earlier version stays valid and unchanged. Items are read by value, with their absolute
// offsets.
template <typename T> class ProjectionSequence {
    // The traits are complete only where items are read or written, not where a sequence is declared, so a chunk's
    // stored items are named through its entry's accessors.
    template <typename Item = T> using Traits = ProjectionItemTraits<Item>;
    template <typename Item = T> using Stored = typename Traits<Item>::Stored;
    struct Entry {
        std::shared_ptr<const void> items; // a std::vector<Stored<>>
        template <typename Item = T> const std::vector<Stored<Item>>& stored() const
        {
            return *static_cast<const std::vector<Stored<Item>>*>(items.get());
        }
        qsizetype firstIndex = 0;
        qsizetype sourceBase = 0;
        qsizetype displayBase = 0;
    };
    // A page's entries are relative to the page: their index and bases add to the page's.
    struct Page {
        std::shared_ptr<const std::vector<Entry>> entries;
        qsizetype firstIndex = 0;
        qsizetype sourceBase = 0;
        qsizetype displayBase = 0;
    };
    using Pages = std::vector<Page>;

public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = qsizetype;
        using reference = T;
        struct pointer {
            T value;
            const T* operator->() const { return &value; }
        };

        const_iterator() = default;
        const_iterator(const ProjectionSequence* sequence, qsizetype index) : m_sequence(sequence), m_index(index) {}

        T operator*() const { return (*m_sequence)[m_index]; }
        pointer operator->() const { return {**this}; }
        T operator[](qsizetype n) const { return (*m_sequence)[m_index + n]; }
        const_iterator& operator++() { return ++m_index, *this; }
        const_iterator operator++(int) { return {m_sequence, m_index++}; }
        const_iterator& operator--() { return --m_index, *this; }
        const_iterator operator--(int) { return {m_sequence, m_index--}; }
        const_iterator& operator+=(qsizetype n) { return m_index += n, *this; }
        const_iterator& operator-=(qsizetype n) { return m_index -= n, *this; }
        friend const_iterator operator+(const_iterator it, qsizetype n) { return it += n; }
        friend const_iterator operator+(qsizetype n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, qsizetype n) { return it -= n; }
        friend qsizetype operator-(const const_iterator& a, const const_iterator& b) { return a.m_index - b.m_index; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_index == b.m_index; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.m_index <=> b.m_index; }

    private:
        const ProjectionSequence* m_sequence = nullptr;
        qsizetype m_index = 0;
    };
    using iterator = const_iterator;
    using value_type = T;

    // Appends items in order straight into chunks, so that no item is copied again as the sequence grows.
    class Builder {
    public:
        void append(T item)
        {
            if (!m_items || qsizetype(m_items->size()) == chunkLength) {
                if (m_items)
                    m_entries->push_back({std::move(m_items), m_firstIndex, m_sourceBase, m_displayBase});
                m_items = std::make_shared<std::vector<Stored<>>>();
                m_items->reserve(chunkLength);
                m_firstIndex = m_size;
                std::tie(m_sourceBase, m_displayBase) = Traits<>::origin(item);
            }
            const Stored<>* previous = m_items->empty() ? nullptr : &m_items->back();
            m_items->push_back(Traits<>::pack(std::move(item), m_sourceBase, m_displayBase, previous));
            ++m_size;
        }
        qsizetype size() const { return m_size; }
        ProjectionSequence finish()
        {
            if (m_items)
                m_entries->push_back({std::move(m_items), m_firstIndex, m_sourceBase, m_displayBase});
            ProjectionSequence result;
            result.m_size = m_size;
            result.m_pages = paginate(std::move(*m_entries));
            m_entries = std::make_shared<std::vector<Entry>>();
            m_size = 0;
            return result;
        }

    private:
        std::shared_ptr<std::vector<Entry>> m_entries = std::make_shared<std::vector<Entry>>();
        std::shared_ptr<std::vector<Stored<>>> m_items;
        qsizetype m_firstIndex = 0;
        qsizetype m_sourceBase = 0;
        qsizetype m_displayBase = 0;
        qsizetype m_size = 0;
    };

    ProjectionSequence() : m_pages(std::make_shared<const Pages>()) {}
    // Items with absolute offsets, in order.
    explicit ProjectionSequence(const QList<T>& items) : ProjectionSequence(items.begin(), items.end()) {}
    template <typename Iterator> ProjectionSequence(Iterator first, Iterator last)
    {
        std::vector<Entry> entries;
        appendChunks(entries, first, last, 0);
        m_size = last - first;
        m_pages = paginate(std::move(entries));
    }

    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    T operator[](qsizetype k) const
    {
        const Page& page = (*m_pages)[std::size_t(pageAt(*m_pages, k))];
        const std::vector<Entry>& entries = *page.entries;
        const Entry& entry = entries[std::size_t(chunkAt(entries, k - page.firstIndex))];
        return Traits<>::unpack(entry.stored()[std::size_t(k - page.firstIndex - entry.firstIndex)],
                                page.sourceBase + entry.sourceBase, page.displayBase + entry.displayBase);
    }
    T at(qsizetype k) const { return (*this)[k]; }

    // The first index whose item fails `before` (false from some index on, as for std::partition_point), read
    // from the stored offsets alone: `before` takes the item's absolute source and display ranges.
    template <typename Before> qsizetype partitionPoint(Before before) const
    {
        const Pages& pages = *m_pages;
        const auto firstRanges = [](const Entry& entry, qsizetype sourceBase, qsizetype displayBase) {
            return Traits<>::ranges(entry.stored().front(), sourceBase + entry.sourceBase,
                                    displayBase + entry.displayBase);
        };
        // The last page, chunk and item whose first item still comes before; the answer lies after it.
        const auto lastBefore = [](qsizetype count, auto isBefore) {
            qsizetype low = 0, high = count;
            while (low < high) {
                const qsizetype middle = low + (high - low) / 2;
                if (isBefore(middle))
                    low = middle + 1;
                else
                    high = middle;
            }
            return low - 1;
        };
        const qsizetype p = lastBefore(qsizetype(pages.size()), [&](qsizetype k) {
            const Page& page = pages[std::size_t(k)];
            const auto [source, display] = firstRanges(page.entries->front(), page.sourceBase, page.displayBase);
            return before(source, display);
        });
        if (p < 0)
            return 0;
        const Page& page = pages[std::size_t(p)];
        const std::vector<Entry>& entries = *page.entries;
        const qsizetype c = lastBefore(qsizetype(entries.size()), [&](qsizetype k) {
            const auto [source, display] = firstRanges(entries[std::size_t(k)], page.sourceBase, page.displayBase);
            return before(source, display);
        });
        const Entry& entry = entries[std::size_t(c)];
        const std::vector<Stored<>>& items = entry.stored();
        const qsizetype sourceBase = page.sourceBase + entry.sourceBase;
        const qsizetype displayBase = page.displayBase + entry.displayBase;
        const qsizetype i = lastBefore(qsizetype(items.size()), [&](qsizetype k) {
            const auto [source, display] = Traits<>::ranges(items[std::size_t(k)], sourceBase, displayBase);
            return before(source, display);
        });
        return page.firstIndex + entry.firstIndex + i + 1;
    }
    T first() const { return (*this)[0]; }
    T last() const { return (*this)[m_size - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_size}; }
    std::reverse_iterator<const_iterator> rbegin() const { return std::reverse_iterator<const_iterator>(end()); }
    std::reverse_iterator<const_iterator> rend() const { return std::reverse_iterator<const_iterator>(begin()); }

    // Items [from, to) with absolute offsets.
    QList<T> mid(qsizetype from, qsizetype to) const
    {
        QList<T> items;
        items.reserve(to - from);
        for (qsizetype k = from; k < to; ++k)
            items.append((*this)[k]);
        return items;
    }
    QList<T> toList() const { return mid(0, m_size); }

    // This sequence with items [from, to) replaced by `replacement` (absolute offsets of the new version) and every
    // later item moved by the deltas; this one stays as it is.
    ProjectionSequence spliced(qsizetype from, qsizetype to, const QList<T>& replacement, qsizetype sourceDelta,
                               qsizetype displayDelta) const
    {
        const Pages& old = *m_pages;
        ProjectionSequence result;
        result.m_size = m_size - (to - from) + replacement.size();
        if (old.empty()) {
            std::vector<Entry> entries;
            appendChunks(entries, replacement.begin(), replacement.end(), 0);
            result.m_pages = paginate(std::move(entries));
            return result;
        }
        // The pages that hold the replaced items, or the one an insertion touches, are opened into absolute chunks
        // and rewritten; the pages before them are shared as they are and those after them only move.
        const qsizetype firstPage = pageAt(old, std::min(from, m_size - 1));
        const qsizetype lastPage = to > from ? pageAt(old, to - 1) : firstPage;
        std::vector<Entry> opened;
        for (qsizetype p = firstPage; p <= lastPage; ++p) {
            const Page& page = old[std::size_t(p)];
            for (Entry entry : *page.entries) {
                entry.firstIndex += page.firstIndex;
                entry.sourceBase += page.sourceBase;
                entry.displayBase += page.displayBase;
                opened.push_back(std::move(entry));
            }
        }
        std::vector<Entry> rewritten =
            splicedEntries(std::move(opened), from, to, replacement, sourceDelta, displayDelta);
        auto pages = std::make_shared<Pages>();
        pages->reserve(old.size() + 2);
        pages->insert(pages->end(), old.begin(), old.begin() + firstPage);
        appendPages(*pages, std::move(rewritten));
        const qsizetype indexDelta = replacement.size() - (to - from);
        for (auto it = old.begin() + lastPage + 1; it != old.end(); ++it) {
            Page page = *it;
            page.firstIndex += indexDelta;
            page.sourceBase += sourceDelta;
            page.displayBase += displayDelta;
            pages->push_back(std::move(page));
        }
        result.m_pages = std::move(pages);
        return result;
    }

    bool operator==(const ProjectionSequence& other) const
    {
        if (m_size != other.m_size)
            return false;
        if (m_pages == other.m_pages)
            return true;
        for (qsizetype k = 0; k < m_size; ++k) {
            if (!((*this)[k] == other[k]))
                return false;
        }
        return true;
    }

private:
    static constexpr qsizetype chunkLength = 64;

    // Cuts absolute items into chunks of about `chunkLength`, each relative to its first item.
    template <typename Iterator>
    static void appendChunks(std::vector<Entry>& entries, Iterator first, Iterator last, qsizetype firstIndex)
    {
        qsizetype remaining = last - first;
        while (remaining > 0) {
            const qsizetype take = remaining >= 2 * chunkLength ? chunkLength : remaining;
            auto items = std::make_shared<std::vector<Stored<>>>();
            items->reserve(std::size_t(take));
            const auto [sourceBase, displayBase] = Traits<>::origin(*first);
            for (qsizetype k = 0; k < take; ++k, ++first)
                items->push_back(
                    Traits<>::pack(*first, sourceBase, displayBase, items->empty() ? nullptr : &items->back()));
            entries.push_back({std::move(items), firstIndex, sourceBase, displayBase});
            firstIndex += take;
            remaining -= take;
        }
    }

    static constexpr qsizetype pageLength = 32;

    // Chunks [from, to) of absolute `old` (a run of whole chunks) with items [from, to) replaced and the items after
    // them moved. The rewritten chunks keep the first one's bases, so that the items around the replacement are
    // copied as they are stored: those after it only move by the difference of the bases and the deltas.
    static std::vector<Entry> splicedEntries(std::vector<Entry> old, qsizetype from, qsizetype to,
                                             const QList<T>& replacement, qsizetype sourceDelta, qsizetype displayDelta)
    {
        const qsizetype lastItem = old.back().firstIndex + qsizetype(old.back().stored().size()) - 1;
        const qsizetype firstChunk = chunkAt(old, std::min(from, lastItem));
        const qsizetype lastChunk = to > from ? chunkAt(old, to - 1) : firstChunk;
        const Entry& head = old[std::size_t(firstChunk)];
        const Entry& tail = old[std::size_t(lastChunk)];
        const qsizetype sourceBase = head.sourceBase;
        const qsizetype displayBase = head.displayBase;
        const std::vector<Stored<>>& headItems = head.stored();
        const std::vector<Stored<>>& tailItems = tail.stored();
        std::vector<Stored<>> items;
        items.reserve(std::size_t(from - head.firstIndex) + std::size_t(replacement.size()) + tailItems.size());
        items.insert(items.end(), headItems.begin(), headItems.begin() + (from - head.firstIndex));
        for (const T& item : replacement)
            items.push_back(Traits<>::pack(item, sourceBase, displayBase, items.empty() ? nullptr : &items.back()));
        const qsizetype sourceMove = tail.sourceBase + sourceDelta - sourceBase;
        const qsizetype displayMove = tail.displayBase + displayDelta - displayBase;
        for (auto it = tailItems.begin() + (to - tail.firstIndex); it != tailItems.end(); ++it) {
            Stored<> stored = *it;
            Traits<>::shiftStored(stored, sourceMove, displayMove);
            items.push_back(std::move(stored));
        }
        std::vector<Entry> entries(std::make_move_iterator(old.begin()),
                                   std::make_move_iterator(old.begin() + firstChunk));
        for (qsizetype at = 0, firstIndex = head.firstIndex; at < qsizetype(items.size());) {
            const qsizetype remaining = qsizetype(items.size()) - at;
            const qsizetype take = remaining >= 2 * chunkLength ? chunkLength : remaining;
            auto chunk = std::make_shared<std::vector<Stored<>>>(items.begin() + at, items.begin() + at + take);
            entries.push_back({std::move(chunk), firstIndex, sourceBase, displayBase});
            at += take;
            firstIndex += take;
        }
        const qsizetype indexDelta = replacement.size() - (to - from);
        for (auto it = old.begin() + lastChunk + 1; it != old.end(); ++it) {
            Entry entry = std::move(*it);
            entry.firstIndex += indexDelta;
            entry.sourceBase += sourceDelta;
            entry.displayBase += displayDelta;
            entries.push_back(std::move(entry));
        }
        return entries;
    }

    // Gathers absolute chunks into pages of about `pageLength`, each relative to its first chunk.
    static void appendPages(Pages& pages, std::vector<Entry> entries)
    {
        for (qsizetype at = 0, n = qsizetype(entries.size()); at < n;) {
            const qsizetype take = n - at >= 2 * pageLength ? pageLength : n - at;
            const Entry& first = entries[std::size_t(at)];
            Page page{nullptr, first.firstIndex, first.sourceBase, first.displayBase};
            auto relative = std::make_shared<std::vector<Entry>>(std::make_move_iterator(entries.begin() + at),
                                                                 std::make_move_iterator(entries.begin() + at + take));
            for (Entry& entry : *relative) {
                entry.firstIndex -= page.firstIndex;
                entry.sourceBase -= page.sourceBase;
                entry.displayBase -= page.displayBase;
            }
            page.entries = std::move(relative);
            pages.push_back(std::move(page));
            at += take;
        }
    }
    static std::shared_ptr<const Pages> paginate(std::vector<Entry> entries)
    {
        auto pages = std::make_shared<Pages>();
        appendPages(*pages, std::move(entries));
        return pages;
    }

    template <typename Sequence> static qsizetype indexAt(const Sequence& sequence, qsizetype k)
    {
        const auto after = std::upper_bound(sequence.begin(), sequence.end(), k,
                                            [](qsizetype v, const auto& part) { return v < part.firstIndex; });
        return std::max<qsizetype>(0, (after - sequence.begin()) - 1);
    }
    static qsizetype chunkAt(const std::vector<Entry>& entries, qsizetype k) { return indexAt(entries, k); }
    static qsizetype pageAt(const Pages& pages, qsizetype k) { return indexAt(pages, k); }

    std::shared_ptr<const Pages> m_pages;
    qsizetype m_size = 0;
};

} // namespace lumaroo
