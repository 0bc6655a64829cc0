#pragma once

#include "markdown/projection/ProjectionRange.h"

#include <QString>
#include <QTextCharFormat>

#include <functional>
#include <map>

namespace lumaroo {

// Display text with a character format on every unit: the visual editor's styled display before it goes into the
// text view's document. Formats are kept as runs keyed by their start, so styling a range costs its runs, not the
// text. Properties of the formats are the display's (VisualDisplayAttributes) and Qt's own.
class VisualAttributedString final {
public:
    using Range = ProjectionRange;

    VisualAttributedString() = default;
    explicit VisualAttributedString(QString text, const QTextCharFormat& format = {});

    const QString& text() const { return m_text; }
    qsizetype length() const { return m_text.size(); }

    // The format at `position` (inside the text) and, when asked, the run's whole range.
    QTextCharFormat formatAt(qsizetype position, Range* effectiveRange = nullptr) const;
    // Calls `visit` for every run that meets `range`, clipped to it, in order. Adjacent runs may hold equal formats.
    void forEachRun(Range range, const std::function<void(Range, const QTextCharFormat&)>& visit) const;

    // Replaces every property over the range (setAttributes).
    void setFormat(Range range, const QTextCharFormat& format);
    // Adds the properties of `format` over the range, keeping the others (addAttributes).
    void mergeFormat(Range range, const QTextCharFormat& format);
    // Removes one property over the range.
    void clearProperty(Range range, int propertyId);
    // Rewrites each run over the range through `change` (the run's format in, the new one out).
    void transformFormats(Range range, const std::function<QTextCharFormat(const QTextCharFormat&)>& change);

    VisualAttributedString substring(Range range) const;
    // Puts `replacement` (text and formats) in place of `range`.
    void replace(Range range, const VisualAttributedString& replacement);

    // Same text and the same format at every position.
    bool operator==(const VisualAttributedString& other) const;

private:
    // Splits the run holding `position` so that a run starts there; answers that run.
    std::map<qsizetype, QTextCharFormat>::iterator splitAt(qsizetype position);
    void checkRange(Range range) const;

    QString m_text;
    // Run start -> its format; a run lasts to the next start or the end of the text. Holds 0 whenever the text is
    // not empty.
    std::map<qsizetype, QTextCharFormat> m_runs;
};

} // namespace lumaroo
