#include "workspace/history/DocumentHistoryItem.h"

#include "platform/localization/Localization.h"

#include <QFileInfo>
#include <QTextBoundaryFinder>

namespace lumaroo {

namespace {

std::optional<QString> lastPathComponent(const std::optional<QUrl>& url)
{
    if (!url)
        return std::nullopt;
    const QString name = QFileInfo(url->path()).fileName();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

} // namespace

DocumentHistoryItem DocumentHistoryItem::make(const MarkdownHistoryCheckpointStore::RecordSnapshot& record,
                                              const QString& text)
{
    const std::optional<QUrl>& sourceURL = record.checkpoint.sourceURL;
    const std::optional<QUrl>& recoverySourceURL = record.context.recoverySourceURL;

    DocumentHistoryItem item;
    item.record = record;
    // A draft that never had a file is titled as its tab was; the record's own file name is an identifier no
    // writer has seen.
    item.title = record.context.displayName.value_or(lastPathComponent(sourceURL).value_or(
        lastPathComponent(recoverySourceURL).value_or(localizedString(QStringLiteral("document.untitled")))));
    if (sourceURL)
        item.sourcePath = sourceURL->path();
    else if (recoverySourceURL)
        item.sourcePath = recoverySourceURL->path();
    item.preview = leadingGraphemes(text, previewCharacterLimit);
    return item;
}

QString leadingGraphemes(const QString& text, qsizetype limit)
{
    // Every grapheme holds at least one UTF-16 unit, so a text this short holds few enough.
    if (text.size() <= limit)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype count = 0; count < limit; ++count) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
    }
    return text.left(end);
}

} // namespace lumaroo
