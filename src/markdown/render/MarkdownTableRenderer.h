#pragma once

#include "markdown/render/MarkdownRenderContext.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace lumaroo::MarkdownRenderer {

// Pipe tables of the body. Lenient: the first row is always the header, a delimiter row right after it sets the
// alignments, and rows keep their own cell counts.

enum class TableAlignment { left, center, right };

// "text-align: left", "text-align: center" or "text-align: right".
QString tableAlignmentStyle(TableAlignment alignment);

// A line (trimmed by the caller) with at least two "|", escaped ones included.
bool isTableRowLine(QStringView line);

// The trimmed cells of a row line; a leading and a trailing pipe are dropped, and an escaped pipe stays in its cell
// with its backslash for the inline renderer to resolve.
QStringList splitTableRowCells(QStringView line);

// One alignment per cell when the row is a delimiter row, or none.
std::optional<QList<TableAlignment>> parseTableAlignments(const QStringList& cells);

// The table element; cells are rendered inline with the context.
QString renderTable(const QList<QStringList>& rows, int startLine, RenderContext* context);

} // namespace lumaroo::MarkdownRenderer
