#include "editor/alternate/WebVisualEditingController.h"

#include "editor/alternate/DirectEditingSteps.h"
#include "editor/alternate/WebVisualBlockPayload.h"

#include <QUuid>

namespace lumaroo {

namespace {

using ProbeCase = WebVisualProbeError::Case;
using Projection = MarkdownVisualProjection;

} // namespace

// The session copy and the projection copy of a step, checked against each other and not yet installed.
struct WebVisualEditingController::PreparedHistoryStep {
    MarkdownEditingSession session;
    Projection projection;
    // One entry per patch while every patch projected locally; empty otherwise.
    QVariantList updates;
    ProjectionUpdateDiagnostics diagnostics;
};

namespace {

// A step resumes after every wait for the page; a controller released meanwhile must not be touched again.
void requireAlive(const QPointer<WebVisualEditingController>& controller)
{
    if (!controller)
        throw WebVisualProbeError(ProbeCase::unavailable);
}

QString newGeneration()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool isTrue(const QVariant& value)
{
    return value.typeId() == QMetaType::Bool && value.toBool();
}

QVariantMap updateEntry(const Projection::Update& update)
{
    const Projection::BlockIndexRange old = update.oldBlockRange;
    return {{QStringLiteral("fromBlock"), qint64(old.lowerBound)},
            {QStringLiteral("blockCount"), qint64(old.upperBound - old.lowerBound)},
            {QStringLiteral("expected"), update.displayPatch.expectedText},
            {QStringLiteral("blocks"), WebVisualBlockPayload::blockPayload(update.newBlockRange, update.projection)}};
}

// The session's selection as the page shows it. Unlike a load, the step does not fall back to the start: the page
// has just been told what to show, and a selection that cannot be placed there means the two no longer agree.
ProjectionRange displaySelectionOf(const Projection& projection, DocumentTextRange selection)
{
    Projection::validateRange(selection.location, selection.length, projection.source);
    const qsizetype start = projection.convertLocation(selection.location, false);
    const qsizetype end =
        selection.length > 0 ? projection.convertLocation(selection.location + selection.length, true) : start;
    if (end < start)
        throw Projection::ProjectionError(Projection::ProjectionError::Case::crossesSyntaxBoundary);
    return {start, end - start};
}

} // namespace

void WebVisualEditingController::auditPageReply(const Dictionary& reply, bool expectedFrozen)
{
    const QVariant frozen = reply.value(QStringLiteral("frozen"));
    const std::optional<qint64> displayCount =
        WebVisualBlockPayload::readNonNegativeInteger(reply.value(QStringLiteral("displayUTF16Count")));
    const QVariant auditMode = reply.value(QStringLiteral("auditMode"));
    const bool audited = auditMode.typeId() == QMetaType::QString &&
                         auditMode.toString() == QStringLiteral("dirty_and_affected") &&
                         isTrue(reply.value(QStringLiteral("domConsistent"))) && frozen.typeId() == QMetaType::Bool &&
                         frozen.toBool() == expectedFrozen && displayCount == qint64(m_projection.displayUTF16Count);
    if (!audited || m_isComposing || m_hasPendingInput || m_hasUnconfirmedInput)
        throw WebVisualProbeError(ProbeCase::inconsistentProjection);
}

void WebVisualEditingController::validateHistorySources() const
{
    const MarkdownDocumentBuffer& buffer = m_session.buffer;
    if (!buffer.documentBufferTextEquals(QStringView(m_projection.source.flat())) ||
        !buffer.documentBufferTextEquals(m_session.history.textStorage()) || !m_projection.blocksTileSource())
        throw WebVisualProbeError(ProbeCase::inconsistentProjection);
}

QCoro::Task<> WebVisualEditingController::resumePageInput()
{
    // The page must not stay frozen because the step failed; whether it answers changes nothing here.
    try {
        co_await invokePageMethod(QStringLiteral("resume"), {});
    } catch (...) {
    }
}

QCoro::Task<> WebVisualEditingController::acquireHistoryBarrier()
{
    if (!m_isReady)
        throw WebVisualProbeError(ProbeCase::unavailable);
    const QPointer<WebVisualEditingController> self(this);
    std::exception_ptr failure;
    try {
        const Dictionary reply = co_await invokePageMethod(QStringLiteral("freezeHistory"), {});
        requireAlive(self);
        applyPageState(reply);
        auditPageReply(reply, true);
        // Measured on its own and kept out of the step's marks: it lies inside the step's first phase.
        const double validationStart = DirectEditingSteps::uptimeSeconds();
        validateHistorySources();
        if (m_collectsOperationTimings)
            m_lastOperationTimings.append(
                OperationTiming{QStringLiteral("history_barrier_source_validation"),
                                (DirectEditingSteps::uptimeSeconds() - validationStart) * 1000});
        // The history restores selections against the one it last saw, so it must see the page's.
        const Range source = m_projection.sourceRange(m_displaySelection);
        m_session.setSessionSelection(source.location, source.length);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (self)
        co_await resumePageInput();
    std::rethrow_exception(failure);
}

WebVisualEditingController::PreparedHistoryStep WebVisualEditingController::prepareHistoryStep(bool undo)
{
    MarkdownEditingSession session = m_session;
    const DocumentTransactionHistory::ReplayResult replay = session.undoRedoSession(undo);
    recordOperationPhase("history_source_journal");

    Projection projection = m_projection;
    ProjectionUpdateDiagnostics diagnostics{true, 0, 0, 0, std::nullopt};
    QVariantList updates;
    for (const DocumentTextPatch& patch : replay.patches) {
        Projection::Update update = projection.applying(patch);
        diagnostics.reparsedUTF16Count += update.reparsedUTF16Count;
        diagnostics.updatedBlockCount += update.newBlockRange.upperBound - update.newBlockRange.lowerBound;
        if (!diagnostics.fullRebuildReason)
            diagnostics.fullRebuildReason = update.fullRebuildReason;
        // Once one patch needs a full rebuild the page is reloaded whole, so block updates would only be dropped.
        if (diagnostics.usedLocalProjection && !update.usedLocalProjection) {
            diagnostics.usedLocalProjection = false;
            updates.clear();
        }
        if (diagnostics.usedLocalProjection)
            updates.append(updateEntry(update));
        projection = std::move(update.projection);
    }
    diagnostics.documentBlockCount = projection.blocks.size();
    recordOperationPhase("history_projection_and_canonical_payload");

    if (!session.buffer.documentBufferTextEquals(QStringView(projection.source.flat())) ||
        !session.buffer.documentBufferTextEquals(session.history.textStorage()) || !projection.blocksTileSource())
        throw WebVisualProbeError(ProbeCase::inconsistentProjection);
    recordOperationPhase("history_full_source_verification");
    return {std::move(session), std::move(projection), std::move(updates), diagnostics};
}

WebVisualEditingController::Dictionary WebVisualEditingController::makeHistoryPayload(const QVariantList& updates,
                                                                                      const QString& previousGeneration,
                                                                                      const QString& baseRevision) const
{
    const Range selection = displaySelectionOf(m_projection, m_session.selection);
    return {{QStringLiteral("documentID"), documentIDText()},
            {QStringLiteral("previousGeneration"), previousGeneration},
            {QStringLiteral("generation"), m_generation},
            {QStringLiteral("baseRevision"), baseRevision},
            {QStringLiteral("revision"), revisionText()},
            {QStringLiteral("selection"), QVariantMap{{QStringLiteral("location"), qint64(selection.location)},
                                                      {QStringLiteral("length"), qint64(selection.length)}}},
            {QStringLiteral("updates"), updates},
            {QStringLiteral("compact"), updates.size() == 1}};
}

QCoro::Task<> WebVisualEditingController::updatePageAfterHistoryStep(bool local, QVariantList updates,
                                                                     QString baseRevision)
{
    const QPointer<WebVisualEditingController> self(this);
    if (!local) {
        co_await reloadPage(false);
        requireAlive(self);
        recordOperationPhase("history_full_reload");
        co_return;
    }
    // Edits the page made against the content it is about to replace must not count once it shows the new one.
    const QString previousGeneration = m_generation;
    m_generation = newGeneration();
    m_nextSequence = 1;
    const bool compact = updates.size() == 1;
    const Dictionary applied = co_await invokePageMethod(QStringLiteral("applyHistory"),
                                                         makeHistoryPayload(updates, previousGeneration, baseRevision));
    requireAlive(self);
    applyPageState(applied);
    if (compact) {
        auditPageReply(applied, true);
    } else {
        // Several updates, or none, are checked over the whole display text rather than by its length.
        const QVariant displayText = applied.value(QStringLiteral("displayText"));
        if (!isTrue(applied.value(QStringLiteral("domConsistent"))) ||
            !isTrue(applied.value(QStringLiteral("frozen"))) || displayText.typeId() != QMetaType::QString ||
            !(m_projection.displayText == displayText.toString()))
            throw WebVisualProbeError(ProbeCase::inconsistentProjection);
    }
    recordOperationPhase("history_dom_audits_and_canonical_update");
    m_lastError.reset();

    const Dictionary resumed = co_await invokePageMethod(QStringLiteral("resumeHistory"), {});
    requireAlive(self);
    applyPageState(resumed);
    auditPageReply(resumed, false);
    recordOperationPhase("history_barrier_release_and_audit");
}

QCoro::Task<> WebVisualEditingController::performHistoryStep(bool undo)
{
    if (m_historyOperation || m_contentBarrierHeld)
        throw WebVisualProbeError(ProbeCase::inputInProgress);
    m_historyOperation = true;
    startOperationTiming();
    const QPointer<WebVisualEditingController> self(this);
    std::exception_ptr failure;
    bool committed = false;
    try {
        co_await acquireHistoryBarrier();
        requireAlive(self);
        recordOperationPhase("history_input_barrier_and_full_source_audit");
        // From the undo on the copy to the commit nothing waits, so no message of the page can act in between.
        PreparedHistoryStep step = prepareHistoryStep(undo);
        const QString baseRevision = revisionText();
        m_session = std::move(step.session);
        m_projection = std::move(step.projection);
        m_lastProjectionUpdate = step.diagnostics;
        committed = true;
        co_await updatePageAfterHistoryStep(step.diagnostics.usedLocalProjection, std::move(step.updates),
                                            baseRevision);
        requireAlive(self);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        std::rethrow_exception(failure);
    if (failure && committed) {
        // The session moved on but the page may not have: what it shows can no longer be trusted.
        m_hasUnconfirmedInput = true;
        m_lastError = describe(failure);
    }
    if (failure) {
        co_await resumePageInput();
        requireAlive(self);
    }
    m_historyOperation = false;
    announceChange();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace lumaroo
