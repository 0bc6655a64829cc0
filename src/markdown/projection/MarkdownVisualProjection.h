#pragma once

#include "document/buffer/DocumentTextPatch.h"
#include "markdown/projection/ProjectionRange.h"
#include "markdown/projection/ProjectionSequence.h"
#include "markdown/projection/ProjectionText.h"
#include "markdown/projection/RendererReadState.h"
#include "markdown/projection/SharedValue.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <utility>

namespace lumaroo {

// Markdown source as the visual editor shows it: display text without the syntax, cut into blocks (whole source
// lines) and styled runs, each tied to the exact source it stands for. What cannot be shown faithfully stays
// visible as its own source in a `source` block. A plain value: its texts and sequences share immutable storage with
// the versions it was made from, so that an update costs the edit and the previous version stays valid for whoever
// still shows it.
struct MarkdownVisualProjection {
    using Range = ProjectionRange;

    enum class BlockKind { paragraph, heading, unorderedList, orderedList, blockquote, source, table };
    enum class RunStyle { body, strong, heading, strongHeading, listMarker, source, separator };

    struct Table {
        enum class Alignment { left, center, right };
        QString rawMarkdown;
        QList<QStringList> rows;
        QList<Alignment> alignments;
        bool operator==(const Table&) const = default;
    };

    struct Image {
        QString altText;
        QString destination;
        QString rawMarkdown;
        bool operator==(const Image&) const = default;
    };

    struct Block {
        Range sourceRange;
        Range displayRange;
        BlockKind kind = BlockKind::paragraph;
        int headingLevel = 0;
        std::optional<QString> fallbackReason;
        std::optional<int> listDepth;
        int listIndentation = 0;
        std::optional<int> quoteDepth;
        bool operator==(const Block&) const = default;
    };

    struct Run {
        Range sourceRange;
        Range displayRange;
        RunStyle style = RunStyle::body;
        int headingLevel = 0;
        bool isEditable = false;
        bool isInlineCode = false;
        bool isItalic = false;
        bool isStrikethrough = false;
        std::optional<QString> linkDestination;
        // Images and tables are shared between copies, so that copying and shifting runs stays cheap.
        SharedValue<Image> image;
        SharedValue<Table> table;
        std::optional<int> listDepth;
        int listIndentation = 0;
        std::optional<int> quoteDepth;
        std::optional<QString> listMarkerText;
        std::optional<Range> linkSourceRange;
        bool operator==(const Run&) const = default;

        bool isAttachment() const { return image.has_value() || table.has_value(); }
        bool isLengthPreserving() const { return displayRange.length == sourceRange.length; }
    };

    // The preview renderer's reading of one source line.
    struct RendererLine {
        bool code = false;
        bool footnote = false;
        bool indentedCode = false;
        bool followsParagraph = false;
        bool operator==(const RendererLine&) const = default;
    };

    struct ListLine {
        int indentation = 0;
        int markerWidth = 0;
        BlockKind kind = BlockKind::unorderedList;
        std::optional<qint64> orderedNumber;
        std::optional<QChar> delimiter;
        int bodyStart = 0;
        QString body;
        QString checkbox;
        QString displayMarker;
        int depth = 0;
        bool operator==(const ListLine&) const = default;
    };

    struct QuoteLine {
        int depth = 0;
        int prefixLength = 0;
        int lastMarkerStart = 0;
        QString body;
        bool operator==(const QuoteLine&) const = default;
    };

    struct InlinePiece {
        QString text;
        Range range;
        bool strong = false;
        bool isItalic = false;
        bool isStrikethrough = false;
        bool isInlineCode = false;
        std::optional<QString> linkDestination;
        std::optional<Range> linkSourceRange;
        SharedValue<Image> image;
        bool operator==(const InlinePiece&) const = default;

        bool isPlain() const
        {
            return !strong && !isItalic && !isStrikethrough && !isInlineCode && !linkDestination && !linkSourceRange &&
                   !image;
        }
    };

    struct QuoteContainerLine {
        QuoteLine quote;
        std::optional<ListLine> list;
        QList<InlinePiece> pieces;
        bool operator==(const QuoteContainerLine&) const = default;
    };

    class ProjectionError final : public std::exception {
    public:
        enum class Case { invalidRange, invalidScalarBoundary, crossesSyntaxBoundary, structuralEditRequiresSource };
        explicit ProjectionError(Case c) : m_case(c) {}
        Case errorCase() const { return m_case; }
        const char* what() const noexcept override;
        bool operator==(const ProjectionError& other) const { return m_case == other.m_case; }

    private:
        Case m_case;
    };

    // A run of backticks, keyed by its start where it is kept.
    struct TickRun {
        qsizetype end = 0;
        qsizetype length = 0;
        bool operator==(const TickRun&) const = default;
    };

    class LinkTargetEditError final : public std::exception {
    public:
        enum class Case { noSingleSupportedLink, staleReview, invalidDestination, presentationChanged };
        explicit LinkTargetEditError(Case c) : m_case(c) {}
        Case errorCase() const { return m_case; }
        const char* what() const noexcept override;
        bool operator==(const LinkTargetEditError& other) const { return m_case == other.m_case; }

    private:
        Case m_case;
    };

    struct PlainLinkReview {
        Range displayRange;
        QString reviewedSource;
        Range sourceRange;
        QString label;
        qsizetype runIndex = 0;
        bool operator==(const PlainLinkReview&) const = default;
    };

    struct InlineLinkReview {
        QString destination;
        Range displayRange;
        QString reviewedSource;
        Range linkRange;
        Range destinationRange;
        bool operator==(const InlineLinkReview&) const = default;
    };

    // Half-open range of block indices.
    struct BlockIndexRange {
        qsizetype lowerBound = 0;
        qsizetype upperBound = 0;
        bool operator==(const BlockIndexRange&) const = default;
    };

    struct Update;
    struct PreparedEdit;

    using Blocks = ProjectionSequence<Block>;
    using Runs = ProjectionSequence<Run>;

    ProjectionText source;
    ProjectionText displayText;
    qsizetype sourceUTF16Count = 0;
    qsizetype displayUTF16Count = 0;
    Blocks blocks;
    Runs runs;
    // The preview renderer's reading state at the start of each block, so that an update resumes the reading where
    // its stretch begins instead of reading everything before it again.
    ProjectionSequence<VisualProjection::RendererReadState> rendererStates;

    // An empty projection value with no blocks or runs; the builder never makes one.
    MarkdownVisualProjection() = default;
    // Builds the whole projection of the source; never fails.
    explicit MarkdownVisualProjection(const QString& source);

    bool operator==(const MarkdownVisualProjection&) const = default;

    // Mapping between display and source.
    static void validateRange(qsizetype location, qsizetype length, QStringView text);
    static void validateRange(qsizetype location, qsizetype length, const ProjectionText& text);
    Range sourceRange(Range displayRange) const;
    Range sourceInsertionRange(Range displayRange) const;
    enum class LocationDirection { sourceToDisplay, displayToSource };
    // An offset mapped to the other side through its run. `preferRunEnd` picks the run that ends at the offset where
    // two meet. A source offset inside syntax maps to the display boundary where that syntax sits; a display offset
    // that no run maps throws `crossesSyntaxBoundary`.
    qsizetype convertLocation(qsizetype offset, bool preferRunEnd,
                              LocationDirection direction = LocationDirection::sourceToDisplay) const;
    QList<Run> runsIntersecting(Range displayRange) const;
    qsizetype sourceBlockCount() const;
    bool blocksTileSource() const;

    // The projection of the patched source, with the display patch that leads there. Throws ProjectionError
    // (invalidRange, invalidScalarBoundary) or DocumentTransactionError (unexpectedText) for a patch that does not
    // fit the source, and leaves this projection unchanged.
    Update applying(const DocumentTextPatch& patch) const;

    // A display edit as an exact source patch, with the projection it yields. Throws ProjectionError for an edit
    // that cannot be made safely, and passes on what `applying` throws.
    struct SourcePatch {
        DocumentTextPatch patch;
        bool editsSourceRun = false; // mapped through a run that shows raw Markdown
        bool operator==(const SourcePatch&) const = default;
    };
    SourcePatch sourcePatch(Range displayRange, const QString& replacementText) const;
    PreparedEdit prepareEdit(Range displayRange, const QString& replacementText) const;

    // Link edits in the visual editor: a review reads what stands at a display range, a prepare operation checks
    // that the review still holds and returns the exact patch. All throw LinkTargetEditError, and pass on the
    // range errors and those of `applying`.
    InlineLinkReview reviewInlineLink(Range displayRange) const;
    PlainLinkReview reviewPlainLink(Range displayRange) const;
    PreparedEdit prepareLinkTargetEdit(const InlineLinkReview& review, const QString& destination) const;
    PreparedEdit prepareLinkCreation(const PlainLinkReview& review, const QString& destination) const;

    // Run indices of block `k`, found by binary search over the runs' source locations.
    BlockIndexRange runRange(qsizetype blockIndex) const;

    // Whether `newProjection`, made from this one by the patch, presents everything outside `affectedRange` as
    // before, apart from renumbered ordered-list markers. Marked-up runs inside the range may change only when
    // `allowsMarkupChangeInside`. Never throws.
    bool preservesPresentation(Range affectedRange, Range patchRange, const QString& replacementText,
                               const MarkdownVisualProjection& newProjection, bool allowsMarkupChangeInside) const;
    // Digits followed by exactly ". ", ". ☑ " or ". ☐ ": the markers a renumbering may change.
    static bool isOrderedDisplayMarker(QStringView markerText);
};

struct MarkdownVisualProjection::Update {
    MarkdownVisualProjection projection;
    DocumentTextPatch displayPatch;
    Range newDisplayRange;
    BlockIndexRange oldBlockRange;
    BlockIndexRange newBlockRange;
    qsizetype reparsedUTF16Count = 0;
    bool usedLocalProjection = false;
    std::optional<QString> fullRebuildReason;
    bool operator==(const Update&) const = default;

    // Whether the display change is exactly the requested replacement of `displayRange` by `text`.
    bool displayPatchMatches(Range displayRange, const QString& text) const;
};

struct MarkdownVisualProjection::PreparedEdit {
    DocumentTextPatch patch;
    Update update;
    bool matchesRequestedDisplay = false;
    bool operator==(const PreparedEdit&) const = default;
};

template <>
struct ProjectionItemTraits<MarkdownVisualProjection::Block>
    : ProjectionShiftedItemTraits<MarkdownVisualProjection::Block> {
    using Block = MarkdownVisualProjection::Block;
    static std::pair<qsizetype, qsizetype> origin(const Block& block)
    {
        return {block.sourceRange.location, block.displayRange.location};
    }
    static void shift(Block& block, qsizetype source, qsizetype display)
    {
        block.sourceRange.location += source;
        block.displayRange.location += display;
    }
    static std::pair<ProjectionRange, ProjectionRange> ranges(const Block& block, qsizetype source, qsizetype display)
    {
        return {block.sourceRange.shifted(source), block.displayRange.shifted(display)};
    }
};

template <>
struct ProjectionItemTraits<VisualProjection::RendererReadState>
    : ProjectionShiftedItemTraits<VisualProjection::RendererReadState> {
    static std::pair<qsizetype, qsizetype> origin(const VisualProjection::RendererReadState&) { return {0, 0}; }
    static void shift(VisualProjection::RendererReadState&, qsizetype, qsizetype) {}
    static std::pair<ProjectionRange, ProjectionRange> ranges(const VisualProjection::RendererReadState&, qsizetype,
                                                              qsizetype)
    {
        return {};
    }
};

// Runs are most of a projection's memory: stored, a run keeps its offsets and small fields inline and everything a
// plain run lacks behind one pointer, shared with the run before it when equal (the runs of one list line).
template <> struct ProjectionItemTraits<MarkdownVisualProjection::Run> {
    using Run = MarkdownVisualProjection::Run;
    struct Extras {
        std::optional<QString> linkDestination;
        SharedValue<MarkdownVisualProjection::Image> image;
        SharedValue<MarkdownVisualProjection::Table> table;
        std::optional<QString> listMarkerText;
        std::optional<ProjectionRange> linkSourceRange; // its location relative to the run's source location
        bool operator==(const Extras&) const = default;
    };
    struct Stored {
        ProjectionRange sourceRange;
        ProjectionRange displayRange;
        std::shared_ptr<const Extras> extras;
        qint32 listDepth = -1;
        qint32 listIndentation = 0;
        qint32 quoteDepth = -1;
        quint8 style = 0;
        quint8 headingLevel = 0;
        quint8 flags = 0;
    };
    enum Flag : quint8 { editable = 1, inlineCode = 2, italic = 4, strikethrough = 8 };

    static std::pair<qsizetype, qsizetype> origin(const Run& run)
    {
        return {run.sourceRange.location, run.displayRange.location};
    }
    static void shift(Run& run, qsizetype source, qsizetype display)
    {
        run.sourceRange.location += source;
        run.displayRange.location += display;
        if (run.linkSourceRange)
            run.linkSourceRange->location += source;
    }
    static Stored pack(const Run& run, qsizetype sourceBase, qsizetype displayBase, const Stored* previous)
    {
        Stored stored;
        stored.sourceRange = run.sourceRange.shifted(-sourceBase);
        stored.displayRange = run.displayRange.shifted(-displayBase);
        stored.listDepth = run.listDepth.value_or(-1);
        stored.listIndentation = run.listIndentation;
        stored.quoteDepth = run.quoteDepth.value_or(-1);
        stored.style = quint8(run.style);
        stored.headingLevel = quint8(run.headingLevel);
        stored.flags = quint8((run.isEditable ? editable : 0) | (run.isInlineCode ? inlineCode : 0) |
                              (run.isItalic ? italic : 0) | (run.isStrikethrough ? strikethrough : 0));
        if (run.linkDestination || run.image || run.table || run.listMarkerText || run.linkSourceRange) {
            Extras extras{run.linkDestination, run.image, run.table, run.listMarkerText, run.linkSourceRange};
            if (extras.linkSourceRange)
                extras.linkSourceRange->location -= run.sourceRange.location;
            if (previous && previous->extras && *previous->extras == extras)
                stored.extras = previous->extras;
            else
                stored.extras = std::make_shared<const Extras>(std::move(extras));
        }
        return stored;
    }
    static void shiftStored(Stored& stored, qsizetype source, qsizetype display)
    {
        stored.sourceRange.location += source;
        stored.displayRange.location += display;
    }
    static std::pair<ProjectionRange, ProjectionRange> ranges(const Stored& stored, qsizetype source, qsizetype display)
    {
        return {stored.sourceRange.shifted(source), stored.displayRange.shifted(display)};
    }
    static Run unpack(const Stored& stored, qsizetype sourceBase, qsizetype displayBase)
    {
        Run run;
        run.sourceRange = stored.sourceRange.shifted(sourceBase);
        run.displayRange = stored.displayRange.shifted(displayBase);
        if (stored.listDepth >= 0)
            run.listDepth = stored.listDepth;
        run.listIndentation = stored.listIndentation;
        if (stored.quoteDepth >= 0)
            run.quoteDepth = stored.quoteDepth;
        run.style = MarkdownVisualProjection::RunStyle(stored.style);
        run.headingLevel = stored.headingLevel;
        run.isEditable = stored.flags & editable;
        run.isInlineCode = stored.flags & inlineCode;
        run.isItalic = stored.flags & italic;
        run.isStrikethrough = stored.flags & strikethrough;
        if (const Extras* extras = stored.extras.get()) {
            run.linkDestination = extras->linkDestination;
            run.image = extras->image;
            run.table = extras->table;
            run.listMarkerText = extras->listMarkerText;
            if (extras->linkSourceRange)
                run.linkSourceRange = extras->linkSourceRange->shifted(run.sourceRange.location);
        }
        return run;
    }
};

QString toString(MarkdownVisualProjection::BlockKind kind);
QString toString(MarkdownVisualProjection::RunStyle style);
QString toString(MarkdownVisualProjection::Table::Alignment alignment);

} // namespace lumaroo
