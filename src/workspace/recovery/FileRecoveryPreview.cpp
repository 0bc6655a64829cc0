#include "workspace/recovery/FileRecoveryPreview.h"

#include "document/buffer/UTF8.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace lumaroo {

namespace {

// The end of the first `count` user-perceived characters of the text, or its length when it has fewer.
qsizetype graphemePrefixEnd(const QString& text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = next;
    }
    return end;
}

} // namespace

FileRecoveryPreview fileRecoveryPreviewText(QByteArrayView bytes, bool hasUTF8BOM)
{
    const QByteArrayView body = hasUTF8BOM ? bytes.sliced(std::min<qsizetype>(3, bytes.size())) : bytes;
    QByteArrayView head = body.first(std::min(body.size(), fileRecoveryPreviewMaximumBytes));
    const bool cutBytes = head.size() < body.size();
    // The cut may split a character; its first bytes would show as replacement characters that the
    // content does not hold.
    for (int dropped = 0; cutBytes && dropped < 3 && !head.isEmpty() && !isValidUTF8(head); ++dropped)
        head.chop(1);

    QString text = decodeUTF8(head);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    const qsizetype end = graphemePrefixEnd(text, fileRecoveryPreviewMaximumCharacters);
    FileRecoveryPreview preview;
    preview.truncated = cutBytes || end < text.size();
    preview.text = end < text.size() ? text.left(end) : std::move(text);
    return preview;
}

} // namespace lumaroo
