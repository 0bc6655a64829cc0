#include "markdown/projection/ProjectionTextStrings.h"

#include <algorithm>

namespace lumaroo {

ProjectionTextDifference differenceBetween(const ProjectionText& text, QStringView other)
{
    const qsizetype size = text.size();
    const qsizetype shorter = std::min(size, other.size());
    ProjectionTextDifference difference;
    text.forEachPiece(0, shorter, [&](QStringView view) {
        const QStringView there = other.sliced(difference.prefix, view.size());
        if (view == there) {
            difference.prefix += view.size();
            return true;
        }
        difference.prefix += std::mismatch(view.begin(), view.end(), there.begin()).first - view.begin();
        return false;
    });
    // The end is compared aligned at the end of both texts, never reaching back into the shared start; the last
    // unit that differs there ends the difference.
    const qsizetype room = shorter - difference.prefix;
    const qsizetype shift = other.size() - size;
    const qsizetype from = size - room;
    qsizetype lastDifferent = from - 1;
    qsizetype at = from;
    text.forEachPiece(from, room, [&](QStringView view) {
        const QStringView there = other.sliced(at + shift, view.size());
        if (view != there) {
            for (qsizetype i = view.size() - 1; i >= 0; --i) {
                if (view[i] != there[i]) {
                    lastDifferent = at + i;
                    break;
                }
            }
        }
        at += view.size();
        return true;
    });
    difference.suffix = size - 1 - lastDifferent;
    return difference;
}

void writeProjectionText(const ProjectionText& text, QString& string)
{
    const ProjectionTextDifference difference = differenceBetween(text, string);
    const qsizetype replaced = string.size() - difference.prefix - difference.suffix;
    const qsizetype inserted = text.size() - difference.prefix - difference.suffix;
    if (replaced == 0 && inserted == 0)
        return;
    string.replace(difference.prefix, replaced, text.sliced(difference.prefix, inserted));
}

const QString& ProjectionTextStrings::of(const ProjectionText& text)
{
    ++m_uses;
    // One version compares equal to itself without reading its text; another stops at its first difference.
    for (Slot& slot : m_slots) {
        if (slot.holdsVersion && slot.version == text) {
            slot.lastUse = m_uses;
            return slot.text;
        }
    }
    // The version read longest ago gives up its storage.
    Slot& slot = *std::min_element(m_slots.begin(), m_slots.end(),
                                   [](const Slot& a, const Slot& b) { return a.lastUse < b.lastUse; });
    writeProjectionText(text, slot.text);
    slot.version = text;
    slot.holdsVersion = true;
    slot.lastUse = m_uses;
    return slot.text;
}

} // namespace lumaroo
