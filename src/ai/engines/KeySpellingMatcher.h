#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace lumaroo {

// Finds a configured key in a text however a provider or proxy echoed it: every character plain or
// percent-encoded (its UTF-8 bytes as "%XX", hex digits in either case), in any mix, and in any letter case.
// Percent-encoding a key for comparison would not do: it leaves "_", "-", "." and "~" as they are, so a key
// written with "%5F" for its underscore would be missed. The text is walked once, decoding as it compares.
class KeySpellingMatcher final {
public:
    explicit KeySpellingMatcher(const QString& key);

    // The text with every spelling of the key replaced by `marker`; the text unchanged for an empty key.
    QString replacedSpellings(const QString& text, const QString& marker) const;

    // Where the longest spelling of the key that starts at `start` ends, or -1 when none starts there.
    qsizetype spellingEnd(QStringView text, qsizetype start) const;

private:
    QList<char32_t> m_foldedKey; // the key's code points, case-folded
};

} // namespace lumaroo
