#pragma once

#include <QString>
#include <QStringList>

#include <utility>

namespace lumaroo::MarkdownRenderer {

// The body HTML of a Markdown document: the fragment inside the article element of the preview, the exports and
// the clipboard payloads. The renderer keeps the writer's lines: every non-blank text line is its own block, each run
// of blank lines one gap element, and every top-level block carries the 1-based number of its source line in
// `data-source-line`. Text from the document is always escaped; typed HTML shows as text.
//
// A pure function of the text: safe to call from several threads at once. Never fails; unclosed fences and math
// blocks render as if closed at the end of the text.
QString renderBodyHTML(const QString& markdown);

// The lines of a text: an empty text is one empty line, and a text ending in CR or LF gets a final empty line.
QStringList splitLines(const QString& text);

// The body's top-level blocks as they are rendered, a line break between each two, kept in the one string they end
// up in rather than as a list joined at the end, which would copy the whole body once more.
class RenderedBlocks final {
public:
    // Room for the whole body up front: growing a string of megabytes step by step copies it again and again.
    void reserve(qsizetype size) { m_html.reserve(size); }
    bool isEmpty() const { return m_count == 0; }
    void append(const QString& block)
    {
        if (m_count++ > 0)
            m_html += u'\n';
        m_html += block;
    }
    // Starts a block and returns the string to write it into, so that a block built piece by piece is never
    // assembled in a string of its own first and copied again.
    QString& beginBlock()
    {
        if (m_count++ > 0)
            m_html += u'\n';
        return m_html;
    }
    QString take() { return std::move(m_html); }

private:
    QString m_html;
    qsizetype m_count = 0;
};

// Turns the pending blank lines into one gap element (at most 4 lines high) when some block was emitted already,
// and resets the count.
void flushParagraphGap(int& pendingBlankLines, RenderedBlocks& outputBlocks);

} // namespace lumaroo::MarkdownRenderer
