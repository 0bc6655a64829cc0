/*
 * Runs the controller's side of the exchange with the page. A call goes through invokePageMethod
 * to evaluateBridgeCall, which stores a numbered wait and starts a script; settleBridgeCall later
 * finishes that wait with the page's answer. A reload takes a new generation, sends the whole
 * projection and sets the controller ready once the page's reply matches the document, generation,
 * revision and display text. Finished or failed navigation, a lost page process, and the
 * destruction of the view or the controller fail the waits still open, so that no caller is left
 * suspended.
 */
#include "editor/alternate/WebVisualEditingController.h"

#include "editor/alternate/DirectEditingSteps.h"
#include "editor/alternate/WebVisualBlockPayload.h"
#include "editor/alternate/WebVisualProbeUndoManager.h"
#include "editor/alternate/WebVisualProbeWebView.h"
#include "platform/tasks/CallbackWait.h"
#include "platform/tasks/NumberFromScript.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QUuid>
#include <QWebEnginePage>

#include <algorithm>

namespace lumaroo {

namespace {

using Case = WebVisualProbeError::Case;

// Names one load of the page. Replies carry it back, and applyPageState refuses one that names an
// earlier load.
QString newGeneration()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// A value as a script literal: JSON is one, and nothing in it can end the expression it stands in.
QString scriptLiteral(const QVariant& value)
{
    // QJsonDocument holds an array or an object at its top level, so the value travels in a
    // one-element array whose brackets are then cut off: ["a"] becomes "a".
    const QByteArray array = QJsonDocument(QJsonArray{QJsonValue::fromVariant(value)}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// ASCII letters, digits, "_" and "$", not starting with a digit: nothing that could end the parameter list.
bool isParameterName(const QString& name)
{
    if (name.isEmpty() || name.front().isDigit())
        return false;
    return std::all_of(name.cbegin(), name.cend(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
               c == u'$';
    });
}

bool isString(const QVariant& value)
{
    return value.typeId() == QMetaType::QString;
}

bool isBool(const QVariant& value)
{
    return value.typeId() == QMetaType::Bool;
}

QVariantMap rangeObject(ProjectionRange range)
{
    return {{QStringLiteral("location"), qlonglong(range.location)},
            {QStringLiteral("length"), qlonglong(range.length)}};
}

} // namespace

// The projection is built from m_session, not from the parameter, which has been moved from by
// then. This needs m_session to be declared before m_projection.
WebVisualEditingController::WebVisualEditingController(MarkdownEditingSession session,
                                                       std::optional<QUrl> resourceDirectory, quint32 contentWorld,
                                                       bool collectsOperationTimings, QObject* parent)
    : QObject(parent), m_collectsOperationTimings(collectsOperationTimings), m_session(std::move(session)),
      m_projection(m_session.buffer.documentBufferText()), m_contentWorld(contentWorld),
      m_resourceDirectory(std::move(resourceDirectory)), m_generation(newGeneration())
{
}

WebVisualEditingController::~WebVisualEditingController()
{
    failOutstandingCalls(std::make_exception_ptr(WebVisualProbeError(Case::unavailable)));
}

WebVisualProbeWebView* WebVisualEditingController::webView() const
{
    return m_webView.data();
}

void WebVisualEditingController::setWebView(WebVisualProbeWebView* webView)
{
    if (m_webView == webView)
        return;
    // The old view's connections go first; otherwise its later destruction would fail calls made
    // to the new view.
    if (m_webView)
        disconnect(m_webView, nullptr, this, nullptr);
    m_webView = webView;
    if (webView) {
        // What the page still owes can never come once its view is gone.
        connect(webView, &QObject::destroyed, this,
                [this] { failOutstandingCalls(std::make_exception_ptr(WebVisualProbeError(Case::unavailable))); });
    }
}

WebVisualProbeUndoManager* WebVisualEditingController::undoProxy() const
{
    return m_undoProxy.data();
}

void WebVisualEditingController::setUndoProxy(WebVisualProbeUndoManager* undoProxy)
{
    m_undoProxy = undoProxy;
}

QString WebVisualEditingController::documentIDText() const
{
    return m_session.documentID().toString(QUuid::WithoutBraces).toUpper();
}

QString WebVisualEditingController::revisionText() const
{
    return QString::number(m_session.history.revision());
}

// --- Calls into the page ---

QCoro::Task<QVariant> WebVisualEditingController::evaluateBridgeCall(QString body, Dictionary arguments, QString name)
{
    // The controller or its view can be destroyed while this coroutine is suspended, so both are
    // held weakly and checked again after the wait.
    const QPointer<WebVisualEditingController> self(this);
    const QPointer<WebVisualProbeWebView> view = m_webView;
    // A page whose process has ended runs no script until it is loaded again, and would never answer.
    if (!view || !view->page() || view->page()->renderProcessPid() == 0)
        throw WebVisualProbeError(Case::unavailable);
    // Read once: the setting can change during the wait, but the script's result must be unpacked
    // in the form in which it was requested.
    const bool timed = m_collectsOperationTimings;
    const double start = DirectEditingSteps::uptimeSeconds();

    // Names and values are collected in the same pass, so they pair up by position. The map
    // iterates in key order: invokePageMethod's arguments become the parameters "argument,
    // method", with their values in that order.
    QStringList names;
    QStringList values;
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it) {
        // The names become the parameters of the script's function: anything but a plain name could be script.
        if (!isParameterName(it.key()))
            throw WebVisualProbeError(Case::invalidMessage);
        names << it.key();
        values << scriptLiteral(it.value());
    }
    // The timed form returns an object with the value and its duration, which is unwrapped after
    // the wait; the plain form returns the value itself.
    const QString inner = timed ? QStringLiteral("const started = performance.now(); const value = await ") + body +
                                      QStringLiteral("; return {value, executionMilliseconds: performance.now() - "
                                                     "started};")
                                : QStringLiteral("return await ") + body + u';';
    const qint64 call = m_nextCall++;
    // The outer function returns at once: false when the page has no lumarooHostReady promise,
    // true when the call is under way. The four texts are filled in by one arg call, so a "%2"
    // inside an argument's value is not taken for a placeholder.
    const QString script =
        QStringLiteral("(() => { const ready = globalThis.lumarooHostReady;\n"
                       "if (!ready || typeof ready.then !== \"function\") return false;\n"
                       "ready.then(host => (async (%1) => { %2 })(%3).then(\n"
                       "value => host.settle(%4, true, value === undefined ? null : value, \"\"),\n"
                       "error => host.settle(%4, false, null, String(error && error.message !== undefined ? "
                       "error.message : error))));\n"
                       "return true; })()")
            .arg(names.join(QStringLiteral(", ")), inner, values.join(QStringLiteral(", ")), QString::number(call));

    // The wait lives in this coroutine's frame and the map holds only a weak pointer to it. It is
    // registered before the script runs, so an answer cannot arrive ahead of its entry.
    CallbackWait wait;
    m_outstandingCalls[call] = &wait;
    // The script only starts the call; its answer comes through the channel, settled under the call's number.
    view->page()->runJavaScript(script, m_contentWorld,
                                [waiting = QPointer<CallbackWait>(&wait)](const QVariant& started) {
                                    // Anything but true means that no answer will follow, so the
                                    // wait is failed here. The weak pointer covers a call that has
                                    // already ended.
                                    if (waiting && !(isBool(started) && started.toBool()))
                                        waiting->fail(std::make_exception_ptr(WebVisualProbeError(Case::unavailable)));
                                });

    QVariant result;
    std::exception_ptr failure;
    // The failure is kept rather than passed on directly, so that the entry is removed and the
    // timing recorded first.
    try {
        result = co_await wait.awaiter();
    } catch (...) {
        failure = std::current_exception();
    }
    // No member may be touched once the controller is gone, so this check comes before the
    // cleanup.
    if (!self)
        throw WebVisualProbeError(Case::unavailable);
    // Needed when the wait was failed by the script's callback, which leaves the entry in place;
    // after settleBridgeCall it is already gone and this does nothing.
    m_outstandingCalls.erase(call);
    const double wallMilliseconds = (DirectEditingSteps::uptimeSeconds() - start) * 1000;
    // An answer that arrived just before the view went belongs to a page that is no longer shown.
    if (!failure && !m_webView)
        failure = std::make_exception_ptr(WebVisualProbeError(Case::unavailable));
    if (failure) {
        if (timed)
            m_lastBridgeTimings.append(BridgeTiming{name, wallMilliseconds, std::nullopt, std::nullopt});
        std::rethrow_exception(failure);
    }
    if (!timed)
        co_return result;
    const QVariantMap wrapped = result.typeId() == QMetaType::QVariantMap ? result.toMap() : QVariantMap();
    const std::optional<double> pageMilliseconds =
        numberFromScript(wrapped.value(QStringLiteral("executionMilliseconds")));
    // A timed answer without a readable duration is refused even if it carries a value; its wall
    // time is still recorded.
    if (!pageMilliseconds) {
        m_lastBridgeTimings.append(BridgeTiming{name, wallMilliseconds, std::nullopt, std::nullopt});
        throw WebVisualProbeError(Case::invalidMessage);
    }
    // The residual is the time spent outside the page's own measurement: 12 ms of wall time with 9
    // ms in the page leaves 3 ms.
    m_lastBridgeTimings.append(
        BridgeTiming{name, wallMilliseconds, *pageMilliseconds, wallMilliseconds - *pageMilliseconds});
    co_return wrapped.value(QStringLiteral("value"));
}

QCoro::Task<WebVisualEditingController::Dictionary> WebVisualEditingController::invokePageMethod(QString method,
                                                                                                 Dictionary argument)
{
    const QString name = QStringLiteral("invoke.") + method;
    Dictionary arguments;
    arguments.insert(QStringLiteral("method"), method);
    arguments.insert(QStringLiteral("argument"), argument);
    // The method's name is passed as an argument and used as a property key, so it never becomes
    // part of the script's code.
    const QVariant reply =
        co_await evaluateBridgeCall(QStringLiteral("globalThis.lumarooVisual[method](argument)"), arguments, name);
    if (reply.typeId() != QMetaType::QVariantMap)
        throw WebVisualProbeError(Case::invalidMessage);
    co_return reply.toMap();
}

// Checks every field before storing any, so a refused reply leaves the controller's state as it
// was. A field that is absent or of the wrong type is refused with the same error as one from
// another document, generation or revision.
void WebVisualEditingController::applyPageState(const Dictionary& reply)
{
    const auto stale = [] { return WebVisualProbeError(Case::staleMessage); };
    const QVariant documentID = reply.value(QStringLiteral("documentID"));
    if (!isString(documentID) || documentID.toString() != documentIDText())
        throw stale();
    const QVariant generation = reply.value(QStringLiteral("generation"));
    if (!isString(generation) || generation.toString() != m_generation)
        throw stale();
    const QVariant revision = reply.value(QStringLiteral("revision"));
    if (!isString(revision) || revision.toString() != revisionText())
        throw stale();
    const QVariant composing = reply.value(QStringLiteral("composing"));
    if (!isBool(composing))
        throw stale();
    const std::optional<qint64> pending =
        WebVisualBlockPayload::readNonNegativeInteger(reply.value(QStringLiteral("pending")));
    if (!pending)
        throw stale();
    const QVariant unconfirmed = reply.value(QStringLiteral("unconfirmed"));
    if (!isBool(unconfirmed))
        throw stale();
    const std::optional<ProjectionRange> selection =
        WebVisualBlockPayload::readRange(reply.value(QStringLiteral("selection")));
    if (!selection)
        throw stale();
    m_isComposing = composing.toBool();
    // The page reports a count, but only whether it is above zero is kept.
    m_hasPendingInput = *pending > 0;
    m_hasUnconfirmedInput = unconfirmed.toBool();
    m_displaySelection = *selection;
    announceChange();
}

WebVisualEditingController::Dictionary WebVisualEditingController::makeLoadPayload() const
{
    // This default is what the page gets unless both ends convert and lie in order; the conversion
    // may throw, and the catch below keeps the default.
    ProjectionRange selection;
    const DocumentTextRange sessionSelection = m_session.selection;
    try {
        MarkdownVisualProjection::validateRange(sessionSelection.location, sessionSelection.length,
                                                m_projection.source);
        const qsizetype start = m_projection.convertLocation(sessionSelection.location, false);
        const qsizetype end = m_projection.convertLocation(sessionSelection.location + sessionSelection.length,
                                                           sessionSelection.length > 0);
        if (end >= start)
            selection = ProjectionRange{start, end - start};
    } catch (const std::exception&) {
        // A selection the display cannot show starts the page at its beginning.
    }
    return {
        {QStringLiteral("documentID"), documentIDText()},
        {QStringLiteral("generation"), m_generation},
        {QStringLiteral("revision"), revisionText()},
        {QStringLiteral("selection"), rangeObject(selection)},
        {QStringLiteral("blocks"), WebVisualBlockPayload::blockPayload({0, m_projection.blocks.size()}, m_projection)},
    };
}

QCoro::Task<> WebVisualEditingController::reloadPage(bool discardUnconfirmed)
{
    const QPointer<WebVisualEditingController> self(this);
    // The new generation must be set before the payload is made, because the payload carries it
    // and the reply is checked against it.
    m_generation = newGeneration();
    m_nextSequence = 1;
    m_contentBarrierHeld = false;
    // Stays false through the wait, so undo and redo are off during a load and remain off if any
    // later step throws.
    m_isReady = false;
    Dictionary payload = makeLoadPayload();
    payload.insert(QStringLiteral("discardUnconfirmed"), discardUnconfirmed);
    const Dictionary reply = co_await invokePageMethod(QStringLiteral("load"), payload);
    if (!self || !m_webView)
        throw WebVisualProbeError(Case::unavailable);
    // Throws on a stale reply, before the text is compared. On success it announces a change while
    // the controller is still not ready; the announcement at the end reports the finished load.
    applyPageState(reply);
    const QVariant consistent = reply.value(QStringLiteral("domConsistent"));
    const QVariant displayText = reply.value(QStringLiteral("displayText"));
    // Compared unit for unit: a page that normalised or re-broke the text does not show this document.
    if (!isBool(consistent) || !consistent.toBool() || !isString(displayText) ||
        m_projection.displayText != displayText.toString())
        throw WebVisualProbeError(Case::inconsistentProjection);
    // The input flags are cleared only here, after the page has proved to show this document, so a
    // failed load does not hide unconfirmed input.
    m_isReady = true;
    m_hasUnconfirmedInput = false;
    m_hasPendingInput = false;
    m_isComposing = false;
    m_lastError.reset();
    announceChange();
}

std::optional<double> WebVisualEditingController::startOperationTiming()
{
    if (!m_collectsOperationTimings)
        return std::nullopt;
    // Phases of the previous operation are dropped, so the list covers one operation at a time.
    m_lastOperationTimings.remove(0, m_lastOperationTimings.size());
    m_operationMark = DirectEditingSteps::uptimeSeconds();
    return m_operationMark;
}

// Each phase is measured from the one before, not from the start. With the mark at 1.000 s, phases
// recorded at 1.004 s and 1.010 s get 4 ms and 6 ms. Without a mark from startOperationTiming
// nothing is recorded.
void WebVisualEditingController::recordOperationPhase(const char* phase)
{
    if (!m_collectsOperationTimings || !m_operationMark)
        return;
    const double now = DirectEditingSteps::uptimeSeconds();
    m_lastOperationTimings.append(OperationTiming{QString::fromLatin1(phase), (now - *m_operationMark) * 1000});
    m_operationMark = now;
}

bool WebVisualEditingController::canUndo() const
{
    // Undo needs a loaded page with no input still open, no other history step running and no
    // barrier held; the session's history is asked last.
    return m_isReady && !m_isComposing && !m_hasPendingInput && !m_hasUnconfirmedInput && !m_historyOperation &&
           !m_contentBarrierHeld && DirectEditingSteps::historyCanReplay(m_session, true);
}

bool WebVisualEditingController::canRedo() const
{
    // The same conditions as for undo, with the history asked about the other direction.
    return m_isReady && !m_isComposing && !m_hasPendingInput && !m_hasUnconfirmedInput && !m_historyOperation &&
           !m_contentBarrierHeld && DirectEditingSteps::historyCanReplay(m_session, false);
}

// --- Navigation and the page's process ---

void WebVisualEditingController::handleNavigationFinished()
{
    // Whatever the page owed belonged to the document it replaced.
    failOutstandingCalls(std::make_exception_ptr(WebVisualProbeError(Case::unavailable)));
    // The pointer is a parameter, not a capture: parameters are copied into the coroutine's frame,
    // while captures would die with this temporary lambda at the first suspension. Nobody awaits
    // the task, so errors must be handled inside it.
    [](QPointer<WebVisualEditingController> controller) -> QCoro::Task<> {
        if (!controller)
            co_return;
        try {
            co_await controller->reloadPage(false);
        } catch (...) {
            // The failure may be the controller's own destruction, in which case there is no state
            // left to write to.
            if (!controller)
                co_return;
            controller->m_lastError = describe(std::current_exception());
            controller->announceChange();
        }
    }(this);
}

void WebVisualEditingController::handleNavigationFailure(const QString& description)
{
    failOutstandingCalls(std::make_exception_ptr(WebVisualProbeError(Case::unavailable)));
    m_isReady = false;
    // With a new generation, a late reply from the page's earlier load no longer matches and is
    // refused.
    m_generation = newGeneration();
    m_lastError = description;
    announceChange();
}

void WebVisualEditingController::handleWebContentTermination()
{
    failOutstandingCalls(std::make_exception_ptr(WebVisualProbeError(Case::unavailable)));
    m_isReady = false;
    m_generation = newGeneration();
    m_isComposing = false;
    m_hasPendingInput = false;
    // Set without asking the page, whose process can no longer report what it held. The next
    // successful reload clears it.
    m_hasUnconfirmedInput = true;
    m_lastError = QStringLiteral("Web 进程已退出；未确认输入可能无法恢复，原文未被覆盖。");
    announceChange();
}

bool WebVisualEditingController::decideNavigationPolicy(const QUrl& requestedURL, bool isMainFrame) const
{
    // Navigation inside a subframe is refused whatever its address.
    if (!isMainFrame)
        return false;
    std::optional<QUrl> requested;
    if (!requestedURL.isEmpty())
        requested = requestedURL.adjusted(QUrl::NormalizePathSegments);
    // The whole address is compared, so index.html with a query or fragment does not match. An
    // empty address counts as absent and matches only when there is no resource directory.
    return requested == pageURL();
}

std::optional<QUrl> WebVisualEditingController::pageURL() const
{
    if (!m_resourceDirectory)
        return std::nullopt;
    QUrl page = *m_resourceDirectory;
    QString path = page.path();
    // The directories "/web" and "/web/" both lead to "/web/index.html".
    if (!path.endsWith(u'/'))
        path += u'/';
    page.setPath(path + QStringLiteral("index.html"));
    return page.adjusted(QUrl::NormalizePathSegments);
}

// --- The channel ---

void WebVisualEditingController::settleBridgeCall(qint64 call, bool succeeded, const QVariant& value,
                                                  const QString& error)
{
    const auto found = m_outstandingCalls.find(call);
    // A number that is not in the map belongs to a call that has already been answered or failed;
    // its late answer is ignored.
    if (found == m_outstandingCalls.end())
        return;
    const QPointer<CallbackWait> wait = found->second;
    // Removed before the wait is finished, so a second answer under the same number finds nothing.
    m_outstandingCalls.erase(found);
    if (!wait)
        return;
    if (succeeded)
        wait->succeed(value);
    else
        wait->fail(std::make_exception_ptr(WebVisualProbeError::javascript(error)));
}

void WebVisualEditingController::failOutstandingCalls(const std::exception_ptr& error)
{
    // The map is emptied before any wait is failed. Code that resumes may then add or erase calls
    // without disturbing this loop, and a call started meanwhile is not failed with the old ones.
    const std::map<qint64, QPointer<CallbackWait>> calls = std::exchange(m_outstandingCalls, {});
    for (const auto& [call, wait] : calls) {
        if (wait)
            wait->fail(error);
    }
}

void WebVisualEditingController::announceChange()
{
    emit changed();
    if (m_onChange)
        m_onChange();
}

QString WebVisualEditingController::describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const WebVisualProbeError& failure) {
        return failure.errorDescription();
    } catch (const std::exception& failure) {
        // An exception with an empty text falls through to the generic sentence, as does one that
        // is not a std::exception.
        const QString text = QString::fromUtf8(failure.what());
        if (!text.isEmpty())
            return text;
    } catch (...) {
    }
    return QStringLiteral("The operation could not be completed.");
}

} // namespace lumaroo
