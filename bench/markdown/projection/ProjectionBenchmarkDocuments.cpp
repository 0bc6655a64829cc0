/*
 * Builds the Markdown the benchmarks run on, keeps one copy of each text and projection per
 * length, and supplies edit positions and heap readings. Texts come either from numbered templates
 * repeated in turn or from a random generator with a fixed seed, so equal lengths give equal
 * texts. The cached projections are built from the cached texts, so one first call can fill two
 * caches. Edit positions are found by searching for literal pieces of the templates, which ties
 * the two together. The caches take no lock, so calls must not overlap across threads.
 */
#include "ProjectionBenchmarkDocuments.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QtGlobal>

#include <malloc.h>

#include <limits>
#include <map>
#include <memory>

namespace lumaroo::ProjectionBenchmarkDocuments {

namespace {

using Projection = MarkdownVisualProjection;

// The start of this line, like those of the list, table, fence and quote templates, is repeated in
// the anchors of `typingOffsets`; change both together.
const QString headingSection = QStringLiteral("## 第%1节 Section %1\n\n");
const QString chineseSection = QStringLiteral(
    "这是一段中文说明，包含 **加粗**、*斜体*、~~删除~~ 和 `行内代码`，以及 [链接](https://example.com/%1)。\n");
const QString englishSection =
    QStringLiteral("English prose paragraph number %1 with plain words that a writer types into.\n\n");
const QString listSection =
    QStringLiteral("- 列表项 item %1 with *emphasis*\n- [ ] task %1\n- [x] done %1\n  1. nested 子项\n\n");
const QString tableSection =
    QStringLiteral("| 名称 | Value | 说明 |\n| --- | ---: | :---: |\n| 行 %1 | %1.5 | **中文** |\n\n");
const QString fenceSection = QStringLiteral("```cpp\nint section%1() { return %1 * 2; }\n```\n\n");
const QString imageSection = QStringLiteral("![图 %1](images/photo-%1.png) and text\n\n[^n%1]: 脚注 note %1.\n\n");

QString repeatedSections(const QStringList& sections, qsizetype length)
{
    QString markdown;
    // The slack holds the last section, which may run past `length` before the cut.
    markdown.reserve(length + 512);
    // The number counts on across rounds: with eight templates, section 9 uses template 1 and
    // prints 9.
    for (int section = 0; markdown.size() < length; ++section)
        markdown += sections[section % sections.size()].arg(section);
    // The cut gives the exact length but may fall inside any construct, an open fence or table
    // included.
    markdown.truncate(length);
    return markdown;
}

QString repeated(QStringView unit, qsizetype count)
{
    QString text;
    text.reserve(unit.size() * count);
    for (qsizetype k = 0; k < count; ++k)
        text += unit;
    return text;
}

// One hostile line. A leading word keeps most of them paragraph lines, so that the inline scanner reads them whole
// (a line of only "*", "`" or "$" would be a rule, a fence or math); the bare ones come in pairs that close again.
QString hostileLine(QRandomGenerator& random)
{
    static const QStringList units{QStringLiteral("["),  QStringLiteral("!["), QStringLiteral("`"),
                                   QStringLiteral("``"), QStringLiteral("*"),  QStringLiteral("$"),
                                   QStringLiteral("|"),  QStringLiteral("]("), QStringLiteral("_")};
    const qsizetype count = 5 + random.bounded(200);
    // Of twelve equal chances, five give a run of one unit and two a mix; the other five shapes
    // get one each.
    switch (random.bounded(12)) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
        return QStringLiteral("x ") + repeated(units[random.bounded(units.size())], count);
    case 5:
    case 6: {
        QString line = QStringLiteral("x ");
        // The letter after each unit keeps equal neighbours from merging into one longer run.
        for (qsizetype k = 0; k < count; ++k)
            line += units[random.bounded(units.size())] + QChar(u'a' + random.bounded(3));
        return line;
    }
    case 7:
        // `count` is 5 to 204, so the row gets 2 to 52 cells.
        return QStringLiteral("| ") + repeated(u"a | ", count / 4 + 1);
    case 8:
        return QStringLiteral("see [link %1](page%1.md) and [another](u.md) then [ ![ ` * $ |").arg(count);
    case 9:
        return QStringLiteral("$$\n") + repeated(u"$x", count / 4) + QStringLiteral("\n$$");
    case 10:
        return QStringLiteral("```\n") + repeated(u"[`*", count / 4) + QStringLiteral("\n```");
    default:
        return QStringLiteral("| a | b |\n| --- | --- |\n| [x | `y |");
    }
}

QString hostileDocument(qsizetype length)
{
    // With the seed fixed, a shorter document is also a prefix of a longer one.
    QRandomGenerator random(55);
    QString markdown;
    markdown.reserve(length + 4096);
    while (markdown.size() < length) {
        // Mostly short paragraphs, now and then one of hundreds of lines that a scanner might read again per line.
        const qsizetype lines = random.bounded(10) == 0 ? 100 + random.bounded(300) : 1 + random.bounded(4);
        // The length is tested per line too, so a long paragraph overshoots by one generated piece
        // at most, well within the reserve.
        for (qsizetype k = 0; k < lines && markdown.size() < length; ++k)
            markdown += hostileLine(random) + u'\n';
        // The blank line ends the paragraph; without it the next group would run on.
        markdown += u'\n';
    }
    markdown.truncate(length);
    return markdown;
}

// `make` runs only on a miss. Entries are never erased or replaced, so the returned reference
// stays valid while other lengths are added.
template <typename Value, typename Make>
const Value& cached(std::map<qsizetype, std::unique_ptr<const Value>>& cache, qsizetype length, Make make)
{
    auto it = cache.find(length);
    if (it == cache.end())
        it = cache.emplace(length, std::make_unique<const Value>(make(length))).first;
    return *it->second;
}

} // namespace

QString mixedDocument(qsizetype length)
{
    const QString quoteWithMath =
        QStringLiteral("> 引用 quote %1 with a [link](page.md)\n> second quoted line\n\n$$\n\\int_0^%1 x\\,dx\n$$\n\n");
    return repeatedSections({headingSection, chineseSection, englishSection, listSection, tableSection, fenceSection,
                             quoteWithMath, imageSection},
                            length);
}

const QString& mixedDocumentCached(qsizetype length)
{
    static std::map<qsizetype, std::unique_ptr<const QString>> cache;
    return cached(cache, length, mixedDocument);
}

QString proseDocument(qsizetype length, bool fenceNearTop)
{
    const QString quote = QStringLiteral("> 引用 quote %1 with a [link](page.md)\n> second quoted line\n\n");
    QString markdown = repeatedSections(
        {headingSection, chineseSection, englishSection, listSection, tableSection, quote, imageSection}, length);
    if (fenceNearTop) {
        const QString fence = QStringLiteral("```text\nset up\n```\n\n");
        // The first section is 18 units long, so the fence starts on a fresh line right after the
        // heading.
        markdown.insert(headingSection.arg(0).size(), fence);
        // Drops the 20 units the fence pushed past the end, so both variants have the same length.
        markdown.truncate(length);
    }
    return markdown;
}

const QString& hostileDocumentCached(qsizetype length)
{
    static std::map<qsizetype, std::unique_ptr<const QString>> cache;
    return cached(cache, length, hostileDocument);
}

const MarkdownVisualProjection& mixedProjectionCached(qsizetype length)
{
    static std::map<qsizetype, std::unique_ptr<const Projection>> cache;
    return cached(cache, length, [](qsizetype n) { return Projection(mixedDocumentCached(n)); });
}

const MarkdownVisualProjection& hostileProjectionCached(qsizetype length)
{
    static std::map<qsizetype, std::unique_ptr<const Projection>> cache;
    return cached(cache, length, [](qsizetype n) { return Projection(hostileDocumentCached(n)); });
}

const char* typingPlaceName(TypingPlace place)
{
    // The order must follow `TypingPlace`, whose value is the index.
    static const char* names[] = {"paragraph", "list item", "quote line", "heading", "fenced block", "table row"};
    return names[int(place)];
}

// Gives ascending offsets, one per matching line, and an empty list when the text has no such
// line, as for `fencedBlock` in a prose document.
QList<qsizetype> typingOffsets(const QString& text, TypingPlace place, qsizetype count)
{
    static const QString anchors[] = {QStringLiteral("English prose paragraph"),
                                      QStringLiteral("- 列表项 item"),
                                      QStringLiteral("> 引用 quote"),
                                      QStringLiteral("## 第"),
                                      QStringLiteral("int section"),
                                      QStringLiteral("| 行 ")};
    const QString& anchor = anchors[int(place)];
    QList<qsizetype> offsets;
    qsizetype at = text.indexOf(anchor, text.size() / 2);
    if (at < 0)
        at = text.indexOf(anchor);
    while (at >= 0 && offsets.size() < count) {
        const qsizetype lineEnd = text.indexOf(u'\n', at);
        // A last line cut off before its newline is not used.
        if (lineEnd < 0)
            break;
        // A heading at 0 with its newline at 16 gives offset 8.
        offsets.append(at + (lineEnd - at) / 2);
        at = text.indexOf(anchor, lineEnd);
    }
    return offsets;
}

void keepFreedMemoryIfAsked()
{
    // An unset or non-numeric variable reads as 0 and leaves the allocator alone.
    if (qEnvironmentVariableIntValue("LUMAROO_BENCH_KEEP_FREED_MEMORY") != 1)
        return;
    // With no separate mappings allowed, large blocks come from the heap too, where freeing them
    // does not unmap their pages.
    mallopt(M_MMAP_MAX, 0);
    // Keeps the free top of the heap from going back to the kernel.
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
}

qint64 heapBytesInUse()
{
    const struct mallinfo2 info = mallinfo2();
    // Mapped blocks are not part of `uordblks`, so both are added. Callers subtract two readings,
    // so whatever else is allocated in between counts as well.
    return qint64(info.uordblks) + qint64(info.hblkhd);
}

} // namespace lumaroo::ProjectionBenchmarkDocuments
