#pragma once

#include "markdown/projection/MarkdownVisualProjection.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace lumaroo::VisualProjection {

using InlinePiece = MarkdownVisualProjection::InlinePiece;

// `quote` is the stricter reading, for quoted paragraphs of more than one line.
enum class InlineContext { line, quote };

// Every inline construct of a body, found with simple scans and the inline expressions; each is masked when found,
// so that later constructs cannot be found inside it. Ranges are positions in the analysed string, in the order found.
struct PreviewInlineAnalysis {
    enum class Kind { strong, em, del };
    struct StylePair {
        ProjectionRange open;
        ProjectionRange close;
        Kind kind = Kind::strong;
        bool operator==(const StylePair&) const = default;
    };

    QList<ProjectionRange> codeSpans;
    QList<ProjectionRange> unmatchedTickRuns;
    QList<ProjectionRange> escapes;
    QList<ProjectionRange> images;
    QList<ProjectionRange> links;
    QList<ProjectionRange> linkLabels;
    QList<ProjectionRange> mathSpans;
    QList<ProjectionRange> footnoteRefs;
    QList<StylePair> styleConsumed;

    bool operator==(const PreviewInlineAnalysis&) const = default;

    static PreviewInlineAnalysis analyze(QStringView string, qsizetype location, qsizetype length);
};

// Analyses cached for one projection pass, keyed by location, length and text. Only grows.
class InlineOracleSession final {
public:
    struct Key {
        qsizetype location = 0;
        qsizetype length = 0;
        QString text;
        bool operator==(const Key&) const = default;
    };

    PreviewInlineAnalysis analysis(QStringView string, qsizetype location, qsizetype length);
    qsizetype cachedCount() const { return m_cache.size(); }

private:
    static constexpr qsizetype maximumCachedAnalyses = 256;
    QHash<Key, PreviewInlineAnalysis> m_cache;
};

size_t qHash(const InlineOracleSession::Key& key, size_t seed = 0);

struct LinkPiecesResult {
    QList<InlinePiece> pieces;
    qsizetype end = 0;
    ProjectionRange destinationRange;
};

// Walks one body and turns it into pieces, refusing anything it cannot show faithfully and map back exactly.
class InlinePieceScanner final {
public:
    InlinePieceScanner(QString input, InlineContext context, bool bodyStartIsLineStart, PreviewInlineAnalysis analysis,
                       qsizetype tableLocation, qsizetype tableLength);

    // The walk over the whole body followed by the check that every construct of the analysis was consumed.
    std::optional<QList<InlinePiece>> scan(qsizetype location, qsizetype length, bool allowsLinks);

    std::optional<QList<InlinePiece>> walk(qsizetype a, qsizetype b, bool allowsLinks, bool atBodyStart, int depth,
                                           std::optional<PreviewInlineAnalysis::Kind> enclosing);

    const PreviewInlineAnalysis& analysis() const { return m_analysis; }
    InlineContext context() const { return m_context; }
    void countLinkedImage() { ++m_usedImages; }

private:
    void buildLookAheadTables();
    qsizetype lookAhead(const std::vector<qint32>& table, qsizetype position);
    bool overlapsProtected(ProjectionRange span) const;
    bool insideStylePair(qsizetype position);
    bool refusesDefinitionBracket(qsizetype a, qsizetype i, bool atBodyStart) const;
    bool refusesReferenceLabel(qsizetype k, qsizetype w);

    QString m_input;
    InlineContext m_context;
    bool m_bodyStartIsLineStart;
    PreviewInlineAnalysis m_analysis;
    QHash<qsizetype, ProjectionRange> m_codeSpanAt, m_imageAt, m_linkAt, m_mathAt, m_footnoteAt, m_escapeAt,
        m_unmatchedTickAt;
    QHash<qsizetype, PreviewInlineAnalysis::StylePair> m_styleOpenAt;
    QSet<qsizetype> m_literalClosers;
    qsizetype m_tableBase = 0;
    qsizetype m_tableEnd = 0;
    std::vector<qint32> m_nextUnprotectedCloser; // offsets fit: a body is one line of a document
    std::vector<qint32> m_nextClosingParen;
    std::vector<qint32> m_nextTickOrBackslash;
    std::vector<ProjectionRange> m_protected; // escapes, code spans, links and images, sorted by location
    std::vector<qsizetype> m_protectedFurthestEnd;
    std::vector<int> m_stylePairCover; // built on first need
    qsizetype m_usedCodeSpans = 0, m_usedImages = 0, m_usedLinks = 0, m_usedEscapes = 0;
    QSet<qsizetype> m_consumedStyles;
};

// The pieces of one body: its analysis through the session, a scanner over the whole body, one scan.
std::optional<QList<InlinePiece>> scanInlinePieces(const QString& body, InlineContext context,
                                                   bool bodyStartIsLineStart, InlineOracleSession& oracle);

std::optional<std::pair<InlinePiece, qsizetype>> codeSpanPiece(QStringView string, qsizetype start, qsizetype limit);
std::optional<std::pair<InlinePiece, qsizetype>> imagePiece(QStringView string, qsizetype start, qsizetype limit);
std::optional<LinkPiecesResult> linkPieces(const QString& string, qsizetype start, qsizetype limit,
                                           InlinePieceScanner* scanner, InlineContext context, int depth);

bool isSupportedImageDestination(const QString& destination, bool allowSpaces);
bool isSupportedLinkDestination(const QString& destination);

// Percent-decoding that fails on a malformed escape or on bytes that are not UTF-8.
std::optional<QString> strictPercentDecoded(QStringView text);

} // namespace lumaroo::VisualProjection
