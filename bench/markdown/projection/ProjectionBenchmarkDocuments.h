#pragma once

#include "markdown/projection/MarkdownVisualProjection.h"

#include <QList>
#include <QString>

// Generated Markdown for the projection benchmarks, built once per process: large documents take seconds to build
// and hundreds of megabytes to hold, so every benchmark in the binary reads the same cached values.
namespace lumaroo::ProjectionBenchmarkDocuments {

// Mixed Chinese and English Markdown of exactly `length` UTF-16 units: headings, paragraphs, lists with task boxes,
// tables, fenced code, quotes with math, images and footnotes, repeated in sections.
QString mixedDocument(qsizetype length);
const QString& mixedDocumentCached(qsizetype length);

// The same sections without fences and math, so that nothing before an edit can leave the preview renderer inside
// code; `fenceNearTop` adds one fenced block after the first section, which every later edit then has in its prefix.
QString proseDocument(qsizetype length, bool fenceNearTop);

// Lines made to make scanners look ahead: unclosed "[" and "![", backtick runs, "*", "$" and "|" lines, repeated and
// mixed, in paragraphs of one to a few hundred lines, with a few real links and tables among them.
const QString& hostileDocumentCached(qsizetype length);

const MarkdownVisualProjection& mixedProjectionCached(qsizetype length);
const MarkdownVisualProjection& hostileProjectionCached(qsizetype length);

// Where a writer types in a kind of block.
enum class TypingPlace { paragraph, listItem, quoteLine, heading, fencedBlock, tableRow };
inline constexpr int typingPlaceCount = 6;
const char* typingPlaceName(TypingPlace place);

// Source offsets in the middle of the lines of that kind, at most `count` of them, from the document's middle on
// (from its start when the second half has none).
QList<qsizetype> typingOffsets(const QString& text, TypingPlace place, qsizetype count);

// With LUMAROO_BENCH_KEEP_FREED_MEMORY=1, makes the allocator keep what is freed and serve every block from its heap.
// By default a copy may land on pages the kernel must hand out afresh, which is what the editor meets too; but
// whether it does depends on what the benchmark before it freed, and on a virtual machine a fault costs enough to
// swing one figure tenfold between runs of the same code. The setting shows the work without those faults. Call
// first in `main`.
void keepFreedMemoryIfAsked();

// Heap bytes in use: the allocator's arenas and its separately mapped large blocks.
qint64 heapBytesInUse();

} // namespace lumaroo::ProjectionBenchmarkDocuments
