#pragma once

#include "editor/visual/tables/MacVisualTableCellLayout.h"
#include "markdown/projection/MarkdownVisualProjection.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTextEdit>
#include <QTextObjectInterface>

#include <optional>

class QTextDocument;

namespace lumaroo {

// Measures and draws each table character of the visual display (a U+FFFC whose format has the table object type
// and carries the table record) as a grid in the text flow. The character itself is all there is to edit: clicks and
// the caret treat it like any other character, and the grid is framed while a selection covers it.
//
// One handler serves every table of a document. It keeps, per table, the cell texts built for the last font and the
// grid laid out for the last width and font, so that scrolling and repainting never measure text again.
class VisualTableObject final : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    // What a table not yet laid out stands for.
    static constexpr QSizeF unmeasuredSize{160, 40};

    explicit VisualTableObject(QObject* parent = nullptr);

    // Registers a handler on the document's layout, owned by the document so that it lives as long as the layout
    // that calls it. `view`, when given, is the view whose selection frames a selected table.
    static VisualTableObject* registerOn(QTextDocument* document, QTextEdit* view = nullptr);

    // The tool tip of a table character.
    static QString toolTip();

    void setSelectionView(QTextEdit* view) { m_view = view; }

    QSizeF intrinsicSize(QTextDocument* document, int positionInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int positionInDocument,
                    const QTextFormat& format) override;

    // The grid of `table` for a font and the width a line offers it (held to at least 40), from the cache when
    // neither changed.
    const MacVisualTableCellLayout& layout(const MarkdownVisualProjection::Table& table, const QFont& font,
                                           qreal availableWidth);
    // The size of the grid last laid out for `table`, or `unmeasuredSize`.
    QSizeF cachedSize(const MarkdownVisualProjection::Table& table) const;

    // The width a line of the document offers the character at `position`: the text width less the document's
    // margins and the block's indents. Qt hands a handler no line, so this stands for the line's width.
    static qreal availableWidth(const QTextDocument* document, int position);

private:
    struct CachedLayout {
        qreal width = 0;
        QFont font;
        MacVisualTableCellLayout layout;
    };
    struct Entry {
        MarkdownVisualProjection::Table table;
        std::optional<MacVisualTableCellContent> content;
        std::optional<CachedLayout> cached;
        quint64 lastUse = 0;
    };

    Entry& entry(const MarkdownVisualProjection::Table& table);
    const Entry* findEntry(const MarkdownVisualProjection::Table& table) const;
    void evictLeastRecentlyUsed();
    bool isSelected(const QTextDocument* document, int position) const;

    // Tables by their Markdown; more than one only when equal Markdown was read into different records.
    QHash<QString, QList<Entry>> m_entries;
    qsizetype m_entryCount = 0;
    quint64 m_useCounter = 0;
    QPointer<QTextEdit> m_view;
};

} // namespace lumaroo
