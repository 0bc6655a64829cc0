#pragma once

#include "document/session/MarkdownEditingSession.h"
#include "editor/alternate/WebVisualProbeError.h"
#include "markdown/projection/MarkdownVisualProjection.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWebEngineScript>
#include <QWebEngineNavigationRequest>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace lumaroo {

class WebVisualProbeWebView;
class WebVisualProbeUndoManager;
class WebVisualMessageHandler;
class CallbackWait;

// Edits one document through a web page. The controller owns the document (a private session and its visual
// projection); the page only shows the projection's display text block by block and proposes edits, which count
// once the controller has committed them to its session. Undo, redo and reloads are applied to the session first
// and then mirrored in the page. Nothing in the application opens it: tests and a benchmark do.
//
// Calls into the page run one method of the page's script object in the page's content world and await the
// answer that the page settles through the channel; messages from the page arrive through the message handler.
// Display ranges are UTF-16 units of the projection's display text, source ranges those of the session's LF text.
class WebVisualEditingController final : public QObject {
    Q_OBJECT

public:
    using Range = ProjectionRange;
    // A message, a reply or a call's argument as the channel carries it.
    using Dictionary = QVariantMap;
    using ReplyHandler = std::function<void(const Dictionary&)>;

    // One call into the page.
    struct BridgeTiming {
        QString name; // "invoke." and the method
        double wallMilliseconds = 0;
        std::optional<double> javaScriptMilliseconds; // absent when the call failed or its result was unreadable
        std::optional<double> residualMilliseconds;
        bool operator==(const BridgeTiming&) const = default;
    };

    // One phase of a timed operation.
    struct OperationTiming {
        QString phase;
        double milliseconds = 0;
        bool operator==(const OperationTiming&) const = default;
    };

    // How the projection was last brought up to date.
    struct ProjectionUpdateDiagnostics {
        bool usedLocalProjection = false;
        qsizetype reparsedUTF16Count = 0;
        qsizetype updatedBlockCount = 0;
        qsizetype documentBlockCount = 0;
        std::optional<QString> fullRebuildReason;
        bool operator==(const ProjectionUpdateDiagnostics&) const = default;
    };

    // The page in `resourceDirectory` ("index.html" there) runs in `contentWorld`.
    WebVisualEditingController(MarkdownEditingSession session, std::optional<QUrl> resourceDirectory,
                               quint32 contentWorld = QWebEngineScript::ApplicationWorld,
                               bool collectsOperationTimings = false, QObject* parent = nullptr);
    ~WebVisualEditingController() override;
    WebVisualEditingController(const WebVisualEditingController&) = delete;
    WebVisualEditingController& operator=(const WebVisualEditingController&) = delete;

    // --- State ---
    bool collectsOperationTimings() const { return m_collectsOperationTimings; }
    void setCollectsOperationTimings(bool collects) { m_collectsOperationTimings = collects; }
    const QList<OperationTiming>& lastOperationTimings() const { return m_lastOperationTimings; }
    const QList<BridgeTiming>& lastBridgeTimings() const { return m_lastBridgeTimings; }
    void clearBridgeTimings() { m_lastBridgeTimings.clear(); }
    const MarkdownEditingSession& session() const { return m_session; }
    const MarkdownVisualProjection& projection() const { return m_projection; }
    bool isReady() const { return m_isReady; }
    bool isComposing() const { return m_isComposing; }
    bool hasPendingInput() const { return m_hasPendingInput; }
    bool hasUnconfirmedInput() const { return m_hasUnconfirmedInput; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }
    WebVisualProbeWebView* webView() const;
    // The view is held weakly: the controller never keeps it alive.
    void setWebView(WebVisualProbeWebView* webView);
    quint32 contentWorld() const { return m_contentWorld; }
    const std::optional<QUrl>& resourceDirectory() const { return m_resourceDirectory; }
    const QString& generation() const { return m_generation; }
    quint64 nextSequence() const { return m_nextSequence; }
    bool historyOperation() const { return m_historyOperation; }
    bool contentBarrierHeld() const { return m_contentBarrierHeld; }
    Range displaySelection() const { return m_displaySelection; }
    WebVisualProbeUndoManager* undoProxy() const;
    void setUndoProxy(WebVisualProbeUndoManager* undoProxy);
    const std::optional<ProjectionUpdateDiagnostics>& lastProjectionUpdate() const { return m_lastProjectionUpdate; }
    // The session history's document identifier as the page knows it: upper-case, without braces.
    QString documentIDText() const;
    QString revisionText() const;

    // --- Calls into the page ---
    // Runs `body` (a script expression) with `arguments` bound as names; the result is the expression's settled value.
    QCoro::Task<QVariant> evaluateBridgeCall(QString body, Dictionary arguments, QString name);
    QCoro::Task<Dictionary> invokePageMethod(QString method, Dictionary argument);
    void applyPageState(const Dictionary& reply);
    Dictionary makeLoadPayload() const;
    QCoro::Task<> reloadPage(bool discardUnconfirmed);
    std::optional<double> startOperationTiming();
    bool canUndo() const;
    bool canRedo() const;

    // --- Navigation and the page's process ---
    void handleNavigationFinished();
    void handleNavigationFailure(const QString& description);
    void handleWebContentTermination();
    // Whether a navigation may go ahead: the main frame, to the page itself.
    bool decideNavigationPolicy(const QUrl& requestedURL, bool isMainFrame) const;
    // The page's own address: "index.html" in the resource directory, path segments normalised.
    std::optional<QUrl> pageURL() const;

    // --- Messages from the page ---
    // Every message gets exactly one reply through `reply`; for all kinds but "history" before this returns.
    // `handler` is the channel object the message came through; its page is compared with the view's.
    void handleWebVisualMessage(const QVariant& body, const WebVisualMessageHandler* handler, ReplyHandler reply);
    // The reply to an accepted edit, or the refusal thrown.
    Dictionary applyWebVisualEdit(const Dictionary& message);

    // --- Undo and redo through the page's history barrier ---
    QCoro::Task<> performHistoryStep(bool undo);
    QCoro::Task<> acquireHistoryBarrier();
    void auditPageReply(const Dictionary& reply, bool expectedFrozen);

    // --- The channel ---
    // Settles the call numbered `call` with the page's answer: its settled value, or the text of its error.
    void settleBridgeCall(qint64 call, bool succeeded, const QVariant& value, const QString& error);

    // The text a failure shows: its own description, or a generic one for a failure without one.
    static QString describe(const std::exception_ptr& error);

signals:
    // Sent before observers read the changed state, as every change is announced.
    void changed();

private:
    void announceChange();
    void recordOperationPhase(const char* phase);
    // Fails every call still waiting for the page: the page reloaded, lost its process or its view.
    void failOutstandingCalls(const std::exception_ptr& error);

    bool m_collectsOperationTimings = false;
    QList<OperationTiming> m_lastOperationTimings;
    QList<BridgeTiming> m_lastBridgeTimings;
    MarkdownEditingSession m_session;
    MarkdownVisualProjection m_projection;
    bool m_isReady = false;
    bool m_isComposing = false;
    bool m_hasPendingInput = false;
    bool m_hasUnconfirmedInput = false;
    std::optional<QString> m_lastError;
    std::function<void()> m_onChange;
    QPointer<WebVisualProbeWebView> m_webView;
    quint32 m_contentWorld = QWebEngineScript::ApplicationWorld;
    std::optional<QUrl> m_resourceDirectory;
    QString m_generation;
    quint64 m_nextSequence = 1;
    bool m_historyOperation = false;
    bool m_contentBarrierHeld = false;
    Range m_displaySelection;
    QPointer<WebVisualProbeUndoManager> m_undoProxy;
    std::optional<ProjectionUpdateDiagnostics> m_lastProjectionUpdate;
    // The mark the next recorded phase is measured from, in seconds of uptime.
    std::optional<double> m_operationMark;
    // Calls into the page still waiting for their answer, by number.
    qint64 m_nextCall = 1;
    std::map<qint64, QPointer<CallbackWait>> m_outstandingCalls;

    // The page's messages and the history step.
    bool isOwnPageMessage(const QVariant& body, const WebVisualMessageHandler* handler) const;
    void handleStateMessage(const Dictionary& message);
    void handleBarrierMessage(const Dictionary& message);
    struct PreparedHistoryStep;
    PreparedHistoryStep prepareHistoryStep(bool undo);
    void validateHistorySources() const;
    Dictionary makeHistoryPayload(const QVariantList& updates, const QString& previousGeneration,
                                  const QString& baseRevision) const;
    QCoro::Task<> updatePageAfterHistoryStep(bool local, QVariantList updates, QString baseRevision);
    QCoro::Task<> resumePageInput();
};

} // namespace lumaroo
