#include "editor/alternate/WebVisualEditingController.h"

#include "editor/alternate/DirectEditingSteps.h"
#include "editor/alternate/WebVisualBlockPayload.h"

#include <limits>

namespace lumaroo {

namespace {

using ProbeCase = WebVisualProbeError::Case;
using Projection = MarkdownVisualProjection;

// The page's replacement is limited so that one message cannot make the controller copy and project an
// arbitrarily large text in a single run of the main thread.
constexpr qsizetype maximumReplacementUTF16Count = 1'000'000;

[[noreturn]] void refuse(ProbeCase errorCase)
{
    throw WebVisualProbeError(errorCase);
}

// The channel hands script strings over as QString; a number or a Boolean is never taken for one.
std::optional<QString> stringValue(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

QString requiredString(const WebVisualEditingController::Dictionary& message, const QString& key)
{
    std::optional<QString> text = stringValue(message.value(key));
    if (!text)
        refuse(ProbeCase::invalidMessage);
    return *text;
}

ProjectionRange requiredRange(const WebVisualEditingController::Dictionary& message, const QString& key)
{
    const std::optional<ProjectionRange> range = WebVisualBlockPayload::readRange(message.value(key));
    if (!range)
        refuse(ProbeCase::invalidMessage);
    return *range;
}

DocumentEditOrigin requiredOrigin(const WebVisualEditingController::Dictionary& message)
{
    const std::optional<DocumentEditOrigin> origin =
        documentEditOriginFromRawValue(requiredString(message, QStringLiteral("origin")));
    // Only what the page itself can produce: typing, composition and pasting.
    if (!origin || (*origin != DocumentEditOrigin::visual && *origin != DocumentEditOrigin::inputMethod &&
                    *origin != DocumentEditOrigin::paste))
        refuse(ProbeCase::invalidMessage);
    return *origin;
}

bool isStructural(const WebVisualEditingController::Dictionary& message)
{
    const QVariant value = message.value(QStringLiteral("structural"));
    return value.typeId() == QMetaType::Bool && value.toBool();
}

QVariantMap rangeObject(qint64 location, qint64 length)
{
    return {{QStringLiteral("location"), location}, {QStringLiteral("length"), length}};
}

// A structural edit joins or splits paragraphs: it may span several blocks, but only plain paragraphs, and only by
// line feeds that the page typed or deleted.
void checkStructuralEdit(const WebVisualEditingController::Dictionary& message, const Projection& projection,
                         qsizetype blockID, ProjectionRange range, const QString& expected, const QString& replacement,
                         bool matches)
{
    const std::optional<qint64> count =
        WebVisualBlockPayload::readNonNegativeInteger(message.value(QStringLiteral("structuralBlockCount")));
    if (!count || *count < 1 || *count > projection.blocks.size() - blockID)
        refuse(ProbeCase::invalidMessage);
    const qsizetype last = blockID + *count - 1;
    if (range.location < projection.blocks[blockID].displayRange.location ||
        range.end() > projection.blocks[last].displayRange.end())
        refuse(ProbeCase::invalidMessage);
    for (qsizetype index = blockID; index <= last; ++index) {
        if (projection.blocks[index].kind != Projection::BlockKind::paragraph)
            refuse(ProbeCase::invalidMessage);
    }
    if (!expected.contains(u'\n') && !replacement.contains(u'\n'))
        refuse(ProbeCase::invalidMessage);
    if (!matches)
        refuse(ProbeCase::inconsistentProjection);
}

// Any other edit stays inside its block and leaves the block structure as it was, so that the page's block list
// and the projection's keep lining up index for index.
void checkEditInsideBlock(const Projection& projection, const Projection::PreparedEdit& prepared, qsizetype blockID,
                          ProjectionRange range)
{
    const ProjectionRange block = projection.blocks[blockID].displayRange;
    if (range.location < block.location || range.end() > block.end())
        refuse(ProbeCase::invalidMessage);
    const Projection::Update& update = prepared.update;
    if (!prepared.matchesRequestedDisplay || update.projection.blocks.size() != projection.blocks.size() ||
        update.oldBlockRange != update.newBlockRange)
        refuse(ProbeCase::inconsistentProjection);
}

} // namespace

WebVisualEditingController::Dictionary WebVisualEditingController::applyWebVisualEdit(const Dictionary& message)
{
    startOperationTiming();
    if (m_contentBarrierHeld || m_hasUnconfirmedInput)
        refuse(ProbeCase::invalidMessage);
    if (requiredString(message, QStringLiteral("baseRevision")) != revisionText())
        refuse(ProbeCase::invalidMessage);
    // The counter never wraps, or an edit from long ago could be taken for a fresh one.
    if (m_nextSequence == std::numeric_limits<quint64>::max() ||
        requiredString(message, QStringLiteral("sequence")) != QString::number(m_nextSequence))
        refuse(ProbeCase::invalidMessage);
    const ProjectionRange range = requiredRange(message, QStringLiteral("range"));
    const QString expected = requiredString(message, QStringLiteral("expected"));
    const QString replacement = requiredString(message, QStringLiteral("replacement"));
    if (replacement.size() > maximumReplacementUTF16Count)
        refuse(ProbeCase::invalidMessage);
    const ProjectionRange selectionBefore = requiredRange(message, QStringLiteral("selectionBefore"));
    const ProjectionRange selectionAfter = requiredRange(message, QStringLiteral("selectionAfter"));
    const std::optional<qint64> blockID =
        WebVisualBlockPayload::readNonNegativeInteger(message.value(QStringLiteral("blockID")));
    if (!blockID || *blockID >= m_projection.blocks.size())
        refuse(ProbeCase::invalidMessage);
    const DocumentEditOrigin origin = requiredOrigin(message);

    // Refuses a display change that the source cannot reproduce, unless it lies in a run shown as source.
    const Projection::PreparedEdit prepared = m_projection.prepareEdit(range, replacement);
    const Projection::Update& update = prepared.update;
    recordOperationPhase("edit_message_validation_and_projection");

    if (m_projection.displayText.sliced(range.location, range.length) != expected)
        refuse(ProbeCase::inconsistentProjection);
    const bool structural = isStructural(message);
    if (structural)
        checkStructuralEdit(message, m_projection, *blockID, range, expected, replacement,
                            prepared.matchesRequestedDisplay);
    else
        checkEditInsideBlock(m_projection, prepared, *blockID, range);
    const DocumentTextPatch& patch = prepared.patch;
    if (m_session.buffer.bufferText(patch.range.location, patch.range.length) != patch.expectedText)
        refuse(ProbeCase::inconsistentProjection);
    const ProjectionRange sourceBefore = m_projection.sourceRange(selectionBefore);
    const ProjectionRange sourceAfter = update.projection.sourceRange(selectionAfter);
    recordOperationPhase("edit_source_and_selection_validation");

    MarkdownEditingSession committed = m_session;
    committed.applySessionEdit(DirectEditingSteps::transaction(m_session, patch,
                                                               DirectEditingSteps::textRange(sourceBefore),
                                                               DirectEditingSteps::textRange(sourceAfter), origin),
                               std::nullopt, DirectEditingSteps::uptimeSeconds());
    // Only the patched span is compared: the projection was made from the same patch, so a difference can only
    // come from the session writing something other than what was asked.
    const qint64 written = patch.replacementText.size();
    if (committed.buffer.utf16Count() != update.projection.sourceUTF16Count ||
        committed.buffer.bufferText(patch.range.location, written) != patch.replacementText)
        refuse(ProbeCase::inconsistentProjection);
    recordOperationPhase("edit_source_journal_commit");

    m_session = std::move(committed);
    m_projection = update.projection;
    m_displaySelection = selectionAfter;
    ++m_nextSequence;
    m_lastProjectionUpdate =
        ProjectionUpdateDiagnostics{update.usedLocalProjection, update.reparsedUTF16Count,
                                    update.newBlockRange.upperBound - update.newBlockRange.lowerBound,
                                    m_projection.blocks.size(), update.fullRebuildReason};
    m_lastError.reset();

    Dictionary reply{
        {QStringLiteral("accepted"), true},
        {QStringLiteral("revision"), revisionText()},
        {QStringLiteral("blocks"), WebVisualBlockPayload::blockPayload(update.newBlockRange, m_projection)}};
    if (structural) {
        const DocumentTextPatch& display = update.displayPatch;
        reply.insert(
            QStringLiteral("structure"),
            QVariantMap{{QStringLiteral("fromBlock"), qint64(update.oldBlockRange.lowerBound)},
                        {QStringLiteral("blockCount"),
                         qint64(update.oldBlockRange.upperBound - update.oldBlockRange.lowerBound)},
                        {QStringLiteral("displayRange"), rangeObject(display.range.location, display.range.length)},
                        {QStringLiteral("expected"), display.expectedText},
                        {QStringLiteral("replacement"), display.replacementText}});
    }
    recordOperationPhase("edit_canonical_payload");
    return reply;
}

} // namespace lumaroo
