#pragma once

#include "markdown/page/ExportTemplate.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace lumaroo {

// Column alignment of a pipe table, as its delimiter row writes it. `automatic` stands for the raw value "auto"
// (a C++ keyword).
enum class MarkdownTableAlignment { automatic, left, center, right };

QString rawValue(MarkdownTableAlignment alignment);
std::optional<MarkdownTableAlignment> markdownTableAlignmentFromRawValue(const QString& rawValue);
QList<MarkdownTableAlignment> allMarkdownTableAlignments();
// "table.align." followed by the raw value, and its display title from the application's string tables.
QString localizationKey(MarkdownTableAlignment alignment);
QString localizedTitle(MarkdownTableAlignment alignment, const LocalizedStringFunction& localizedString);

// The editable form of one pipe table. Cells hold text without the table's escapes; a parsed model has as many
// headers, alignments and cells in every row as it has columns.
struct MarkdownTableModel {
    QStringList headers;
    QList<MarkdownTableAlignment> alignments;
    QList<QStringList> rows;

    bool operator==(const MarkdownTableModel&) const = default;

    // A UTF-16 range of a text.
    struct BlockRange {
        qsizetype location = 0;
        qsizetype length = 0;
        bool operator==(const BlockRange&) const = default;
    };

    // The model of a table's lines (a header row, a delimiter row, body rows; blank lines are ignored), or none
    // when the lines are not a table.
    static std::optional<MarkdownTableModel> parse(const QStringList& lines);
    // The table as aligned Markdown lines joined by "\n", without a final line break.
    QString markdown() const;
    // The table block around `location` in `text` (UTF-16), or none when the caret is not in a table.
    static std::optional<BlockRange> tableBlockRange(const QString& text, qsizetype location);

    void addColumn();
    void removeLastColumn();

    // The cells of one row, unescaped: "\|" is a literal pipe, "\\|" a backslash and a cell boundary.
    static QStringList splitRow(QStringView line);
    // The alignments of a delimiter row for `headerCount` headers, or none when the line is no delimiter row.
    static std::optional<QList<MarkdownTableAlignment>> parseAlignments(QStringView line, qsizetype headerCount);
    static QStringList padRow(QStringList row, qsizetype count);
    // The cell as it is written into a row: one line, trimmed, with every pipe escaped so that splitRow reads the
    // same text back.
    static QString escapeCell(const QString& cell);
    static bool isTableLine(QStringView line);
};

} // namespace lumaroo
