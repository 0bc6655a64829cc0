#pragma once

// The web prototype in a real engine, over a scripted page (or the real one): make a probe over a session, wait
// until the page confirmed the document, script the page's answers, post crafted messages, read what the page
// was called with.

#include "document/session/MarkdownEditingSession.h"
#include "editor/alternate/WebVisualEditingController.h"
#include "editor/alternate/WebVisualProbe.h"
#include "export/renderer/RunTask.h"
#include "support/TemporaryDirectory.h"

#include <QVariant>

#include <map>
#include <memory>
#include <optional>

namespace lumaroo::test {

class WebProbeHarness {
public:
    // The scripted test page's resource folder; the real page's is the probe's default.
    static constexpr char scriptedFolder[] = ":/VisualProbeTest";

    explicit WebProbeHarness(const QString& markdown = {}, bool collectsOperationTimings = false,
                             const QString& resourceFolder = QString::fromLatin1(scriptedFolder));
    WebProbeHarness(MarkdownEditingSession session, bool collectsOperationTimings, const QString& resourceFolder);
    ~WebProbeHarness();
    WebProbeHarness(const WebProbeHarness&) = delete;
    WebProbeHarness& operator=(const WebProbeHarness&) = delete;

    WebVisualProbe& probe() const { return *m_probe; }
    WebVisualEditingController& controller() const { return *m_probe->controller(); }
    const TemporaryDirectory& folder() const { return m_folder; }
    // Drops the probe (view, page and profile) and keeps nothing else; the controller goes with it.
    void destroyProbe();

    // Waits until the controller is ready or has given up with an error; true when ready.
    bool waitUntilReady(int timeoutMilliseconds = 60000);
    // Waits until the predicate holds, running the event loop.
    static bool waitFor(const std::function<bool()>& predicate, int timeoutMilliseconds = 30000);

    // A script's value in the page's application world.
    QVariant evaluate(const QString& script) const;
    // The page's next answers to `method`: a script expression of a reply, or of a function of the argument.
    void script(const QString& method, const QString& replyExpression) const;
    // Back to the well-behaved page's answer.
    void unscript(const QString& method) const;
    // What the page was called with, in order: {method, argument} each.
    QVariantList calls() const;
    QStringList calledMethods() const;
    void clearCalls() const;

    // The fields every message carries, as the page received them in its last load.
    QVariantMap identity(const QString& kind) const;
    // Posts a crafted message through the channel and returns its number; its reply is kept once it comes.
    qint64 send(const QVariantMap& body) const;
    std::optional<QVariantMap> waitForReply(qint64 number, int timeoutMilliseconds = 30000) const;
    bool hasReply(qint64 number) const { return m_replies->count(number) > 0; }
    // Posts and waits for the reply; an empty map when none came.
    QVariantMap post(const QVariantMap& body) const;

private:
    void connectReplies();

    TemporaryDirectory m_folder;
    std::unique_ptr<WebVisualProbe> m_probe;
    std::shared_ptr<std::map<qint64, QVariantMap>> m_replies = std::make_shared<std::map<qint64, QVariantMap>>();
};

// A literal of the value for a script: JSON.
QString scriptLiteral(const QVariant& value);

} // namespace lumaroo::test
