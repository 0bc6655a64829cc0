#pragma once

#include <QString>

namespace lumaroo {

// How the editor scrolls for a selection request.
class TextSelectionScrollBehavior final {
public:
    enum class Kind { align, preserveViewport, reveal };

    // Suppress the text view's own scrolling; the request's vertical alignment places the target.
    static TextSelectionScrollBehavior align(double fraction) { return {Kind::align, fraction}; }
    // Select and keep the viewport where it is.
    static TextSelectionScrollBehavior preserveViewport() { return {Kind::preserveViewport, 0}; }
    // Scroll only as far as needed to show the target.
    static TextSelectionScrollBehavior reveal() { return {Kind::reveal, 0}; }

    Kind kind() const { return m_kind; }
    // The fraction of `align`; 0 for the other kinds.
    double fraction() const { return m_fraction; }

    // Same kind, and for `align` fractions equal as floating-point numbers (so NaN never equals itself).
    bool operator==(const TextSelectionScrollBehavior& other) const
    {
        return m_kind == other.m_kind && (m_kind != Kind::align || m_fraction == other.m_fraction);
    }

    // "reveal", "preserve" or "align(0.25)", for diagnostics.
    QString description() const;

private:
    TextSelectionScrollBehavior(Kind kind, double fraction) : m_kind(kind), m_fraction(fraction) {}

    Kind m_kind;
    double m_fraction;
};

} // namespace lumaroo
