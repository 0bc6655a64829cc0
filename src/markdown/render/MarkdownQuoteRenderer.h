#pragma once

#include "markdown/render/MarkdownRenderContext.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace lumaroo::MarkdownRenderer {

// Block quotes and the alert boxes written as a quote whose first line is "[!NOTE]", "[!TIP]", "[!IMPORTANT]",
// "[!WARNING]" or "[!CAUTION]" (any letter case).

enum class AlertKind { note, tip, important, warning, caution };

// The lower-case name, also the class suffix of the alert element.
QString rawValue(AlertKind kind);
std::optional<AlertKind> alertKindFromRawValue(QStringView name);
// The fixed title shown when the marker line gives none (the same in every interface language).
QString defaultTitle(AlertKind kind);

struct Alert {
    AlertKind kind = AlertKind::note;
    std::optional<QString> title;
    QStringList bodyLines; // the lines after the marker line

    bool operator==(const Alert&) const = default;
};

// Quotes larger than this are never parsed into a content tree; the simple body renders them in one pass.
constexpr qsizetype maximumTreeQuoteLines = 4096;
constexpr qsizetype maximumTreeQuoteUTF16Length = 0x40000;

// The content of a quote line: at most three spaces, ">", one optional space, then the rest (empty allowed, a rest
// beginning with a tab is none). Shared with the visual projection, which must read quote lines the same way.
std::optional<QString> blockquoteLineContent(QStringView line);

// The blockquote (or alert aside) of the collected quote contents.
QString renderBlockquote(const QStringList& lines, int startLine, RenderContext* context, bool allLinesExplicit);

// The alert of the quote contents: only the first non-blank line is examined.
std::optional<Alert> parseAlert(const QStringList& lines);

// Paragraph elements of the lines: blank lines separate paragraphs, the lines of one paragraph are trimmed and joined
// with one space. All block syntax inside stays text.
QStringList renderSimpleQuoteBody(const QStringList& lines, RenderContext* context);
void flushQuoteParagraph(QStringList& pendingLines, QStringList& blocks, RenderContext* context);

// A blockquote element around rendered blocks: a line feed, the blocks joined by line feeds and a line feed, or
// nothing inside when there are no blocks.
QString blockquoteHTML(const QStringList& blocks, int sourceLine);

// The paragraph element inside a quote (no line attribute).
QString quoteParagraphHTML(const QString& text, RenderContext* context);

} // namespace lumaroo::MarkdownRenderer
