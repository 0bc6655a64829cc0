/*
 * Collects replacements, insertions and a wrapper for a page, then produces the edited text in one
 * walk over the original. The recorded edits are sorted and overlaps dropped at apply time, so
 * callers may record them in a different order than the page's. Both apply methods walk the pieces
 * twice, first to add up the size and then to write, and rely on both walks giving the same
 * pieces.
 */
#include "preview/web/PreviewPageEdits.h"

#include <QStringEncoder>

#include <algorithm>

namespace lumaroo {

namespace {

// Must agree byte for byte with the encoder in applyToUTF8, whose buffer is allocated from this
// count.
qsizetype utf8Length(QStringView text)
{
    qsizetype length = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            length += 1;
        } else if (c < 0x800) {
            length += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
            length += 4;
            ++i;
        } else {
            // Other characters, and a lone surrogate, which becomes the three bytes of U+FFFD.
            length += 3;
        }
    }
    return length;
}

} // namespace

void PreviewPageEdits::replace(qsizetype start, qsizetype end, QString replacement)
{
    // An end before the start turns into an insertion at the start.
    m_edits.append({start, std::max(start, end), std::move(replacement)});
}

void PreviewPageEdits::wrap(QString prefix, QString suffix)
{
    m_prefix = std::move(prefix);
    m_suffix = std::move(suffix);
}

bool PreviewPageEdits::isReplaced(qsizetype position) const
{
    return std::any_of(m_edits.cbegin(), m_edits.cend(),
                       [position](const Edit& edit) { return position >= edit.start && position < edit.end; });
}

QList<PreviewPageEdits::Edit> PreviewPageEdits::ordered() const
{
    QList<Edit> edits = m_edits;
    // Stable, so insertions at the same position keep the order they were recorded in.
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
    QList<Edit> kept;
    kept.reserve(edits.size());
    qsizetype reached = 0;
    for (Edit& edit : edits) {
        // After [10, 20), an edit at 15 is dropped and one at 20 is kept. An insertion at 10
        // survives only if recorded before that replacement.
        if (edit.start < reached)
            continue;
        reached = edit.end;
        kept.append(std::move(edit));
    }
    return kept;
}

template <typename Sink> void PreviewPageEdits::forEachPiece(const QString& page, Sink&& sink) const
{
    const QStringView text(page);
    sink(QStringView(m_prefix));
    qsizetype copiedUpTo = 0;
    for (const Edit& edit : ordered()) {
        const qsizetype start = std::min(edit.start, text.size());
        sink(text.sliced(copiedUpTo, std::max<qsizetype>(start - copiedUpTo, 0)));
        sink(QStringView(edit.replacement));
        // Never moves back, and an end past the page is cut to its length, which keeps the final
        // slice in range.
        copiedUpTo = std::max(copiedUpTo, std::min(edit.end, text.size()));
    }
    sink(text.sliced(copiedUpTo));
    sink(QStringView(m_suffix));
}

QString PreviewPageEdits::applyTo(const QString& page) const
{
    if (m_edits.isEmpty() && m_prefix.isEmpty() && m_suffix.isEmpty())
        return page;
    qsizetype size = 0;
    forEachPiece(page, [&size](QStringView piece) { size += piece.size(); });
    QString result;
    result.reserve(size);
    forEachPiece(page, [&result](QStringView piece) { result += piece; });
    return result;
}

QByteArray PreviewPageEdits::applyToUTF8(const QString& page) const
{
    qsizetype size = 0;
    forEachPiece(page, [&size](QStringView piece) { size += utf8Length(piece); });
    QByteArray result(size, Qt::Uninitialized);
    // Stateless: every piece is whole characters, since edits start and end at markup.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    char* out = result.data();
    forEachPiece(page, [&](QStringView piece) { out = encoder.appendToBuffer(out, piece); });
    result.truncate(out - result.constData());
    return result;
}

} // namespace lumaroo
