#pragma once

#include "markdown/projection/MarkdownVisualProjection.h"
#include "platform/regex/RegularExpression.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace lumaroo {

// How the blocks that the visual editor leaves as source are to look: code or prose, a kind per line, and spans to
// dim or style inside the lines. Results depend only on a block's text and a few facts about its lines, so they are
// cached in two generations and reused while the user types elsewhere.
//
// The visual surface owns one instance and uses it from its own thread only; a call from another thread stops the
// program.
class MarkdownVisualSafetyNet final {
public:
    using Range = ProjectionRange;

    enum class BlockClass { code, prose };
    enum class LineKind { code, prose, heading, rule, toc, pipeRow, list };

    struct Role {
        enum class Kind {
            link,
            marker,
            strong,
            italic,
            strike,
            code,
            math,
            footnoteReference,
            escapeBackslash,
            alertMarker
        };
        Kind kind = Kind::marker;
        QString destination; // for `link` only
        bool operator==(const Role&) const = default;
    };

    struct Span {
        Range range; // relative to the block's text
        Role role;
        bool operator==(const Span&) const = default;
    };

    struct LinePresentation {
        Range range;        // the line with its line feed
        Range contentRange; // without it
        LineKind kind = LineKind::prose;
        int quoteDepth = 0;
        int headingLevel = 0;
        std::optional<Range> listMarkerRange;
        bool operator==(const LinePresentation&) const = default;
    };

    struct BlockPresentation {
        Range displayRange;
        BlockClass classification = BlockClass::prose;
        QList<LinePresentation> lines;
        QList<Span> spans;
        bool operator==(const BlockPresentation&) const = default;
    };

    // The presentation of one block text, shared between cache generations and never changed.
    class CachedBlock final {
    public:
        CachedBlock(BlockClass classification, QList<LinePresentation> lines, QList<Span> spans)
            : m_classification(classification), m_lines(std::move(lines)), m_spans(std::move(spans))
        {
        }
        BlockClass classification() const { return m_classification; }
        const QList<LinePresentation>& lines() const { return m_lines; }
        const QList<Span>& spans() const { return m_spans; }

    private:
        BlockClass m_classification;
        QList<LinePresentation> m_lines;
        QList<Span> m_spans;
    };

    struct CacheIdentity {
        QString reason;
        quint8 flags = 0; // 1 when the block is exactly the document's front matter
        qsizetype utf16Count = 0;
        quint64 hash = 0;
        quint64 lineCodeHash = 0;
        bool operator==(const CacheIdentity&) const = default;
    };

    struct CacheEntry {
        QString blockText;
        std::shared_ptr<const CachedBlock> value;
    };

    struct LinkHit {
        Range open;
        Range label;
        Range midAndDestAndClose;
        QString destination;
        bool operator==(const LinkHit&) const = default;
    };

    // Compiles every expression; one that does not compile stops the program.
    MarkdownVisualSafetyNet();

    // One presentation per `source` block with a non-empty display range, in block order; with a display range
    // that does not cover the whole display text, only the blocks that meet it, and the cache is left as it is.
    QList<BlockPresentation> blockPresentations(const QString& source, const QString& displayText,
                                                const MarkdownVisualProjection::Blocks& blocks,
                                                std::optional<Range> displayRange = std::nullopt);

    // The same for the blocks of a projection that meet a part of its display: each block is read by the renderer
    // from the state the projection kept at its start, so the cost is that of the blocks, not of the document.
    QList<BlockPresentation> blockPresentations(const MarkdownVisualProjection& projection, Range displayRange);

    // The presentation of one block text with its class, fallback reason and the code of each of its lines.
    CachedBlock makeCachedBlock(const QString& blockText, BlockClass classification, const QString& reason,
                                const QList<quint8>& lineCodes) const;

    // The links of a masked prose text: labels, destinations and the syntax around them.
    static QList<LinkHit> linkHits(QStringView mask, const QList<bool>& consumed);

    // 64-bit FNV-1a.
    static quint64 fnv1a(QByteArrayView bytes);

    qsizetype cachedBlockCount() const { return m_previous.size() + m_current.size(); }
    bool isCached(const CacheIdentity& identity) const;

private:
    struct Expressions {
        RegularExpression strikethrough;
        RegularExpression strong;
        RegularExpression italic;
        RegularExpression inlineMath;
        RegularExpression headingPrefix;
        RegularExpression listMarker;
        RegularExpression footnoteDefinition;
        RegularExpression alertMarker;
    };
    struct RendererLineCache {
        QString text;
        quint64 hash = 0;
        QList<Range> lines;
        QList<MarkdownVisualProjection::RendererLine> rendererLines;
        bool filled = false;
    };

    static Expressions compileExpressions();
    void checkThread() const;
    const RendererLineCache& rendererLinesFor(const QString& source);
    BlockPresentation presentBlock(const MarkdownVisualProjection::Block& block, const QString& text,
                                   const QList<quint8>& codes, const QByteArray& codeBytes,
                                   const std::function<bool()>& isFrontMatter, bool full);
    // Appends the spans of one prose text whose first unit stands at `base` of the block text.
    void inlineSpans(QStringView text, QList<bool>& consumed, QList<Span>& spans, qsizetype base) const;

    Expressions m_expressions;
    QThread* m_owner = nullptr;
    RendererLineCache m_rendererLines;
    QHash<CacheIdentity, CacheEntry> m_previous;
    QHash<CacheIdentity, CacheEntry> m_current;
};

size_t qHash(const MarkdownVisualSafetyNet::CacheIdentity& identity, size_t seed = 0);

} // namespace lumaroo
