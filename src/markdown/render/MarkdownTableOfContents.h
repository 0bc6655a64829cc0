#pragma once

#include "markdown/syntax/FrontMatter.h"
#include "markdown/render/MarkdownRenderContext.h"

#include <QList>
#include <QString>

namespace lumaroo::MarkdownRenderer {

// The nav element a "[toc]" line becomes: the headings of levels 2 to 4 (all headings when there are none of those)
// of the whole document, each linked to its heading id; the empty form when the document has no heading.
QString renderTableOfContents(RenderContext& context);

// The details element of the front-matter entries that the full page shows above the article; the empty string when
// there are no entries.
QString renderFrontMatterTable(int sourceLine, const QList<FrontMatter::Entry>& entries);

} // namespace lumaroo::MarkdownRenderer
