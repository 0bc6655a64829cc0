#pragma once

// The web visual editor with its real page, shown offscreen over a private session, under a writer's input: keys
// through the view's focus proxy, input-method events to the window's focus object, the real clipboard. The page's
// messages are recorded in its own script world, so that every edit the controller accepted can be replayed on a
// shadow projection, and the page's model and DOM are read through its test probe.

#include "editor/alternate/WebVisualBlockPayload.h"
#include "editor/alternate/WebVisualEditingController.h"
#include "editor/alternate/WebVisualProbe.h"
#include "editor/alternate/WebVisualProbeURLScheme.h"
#include "editor/alternate/WebVisualProbeWebView.h"
#include "editor/alternate/web/WebProbeHarness.h"
#include "markdown/projection/MarkdownVisualProjection.h"
#include "support/WebEngineTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QTest>
#include <QUuid>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <gtest/gtest.h>

#include <memory>

namespace lumaroo::test {

// One edit message the page sent, with the reply it got.
struct RecordedEdit {
    ProjectionRange range;
    QString expected;
    QString replacement;
    QString origin;
    bool structural = false;
    bool accepted = false;
};

class WebVisualRealPage {
public:
    explicit WebVisualRealPage(const QString& text)
        : harness(text, false, QString::fromLatin1(WebVisualProbeURLScheme::defaultResourceFolder))
    {
        WebVisualProbe& probe = harness.probe();
        probe.resize(900, 700);
        probe.show();
        probe.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&probe));
        EXPECT_TRUE(harness.waitUntilReady()) << describeError();
        record();
        shadow = controller().projection();
        shadowSource = text;
    }

    WebVisualEditingController& controller() const { return harness.controller(); }
    QWebEnginePage& page() const { return *harness.probe().webView()->page(); }
    QWidget* keyTarget() const { return harness.probe().webView()->focusProxy(); }

    QString source() const { return controller().session().buffer.documentBufferText(); }
    QString historyText() const { return controller().session().history.textStorage().text(); }
    QString displayText() const { return controller().projection().displayText; }
    quint64 revision() const { return controller().session().history.revision(); }

    QVariant run(const QString& script) const
    {
        return evaluate(page(), script, 30000, QWebEngineScript::ApplicationWorld);
    }
    QString modelText() const { return run(QStringLiteral("globalThis.lumarooVisualProbe.modelText()")).toString(); }
    QString domText() const { return run(QStringLiteral("globalThis.lumarooVisualProbe.domText()")).toString(); }
    bool pageIdle() const { return run(QStringLiteral("globalThis.lumarooVisualProbe.idle()")).toBool(); }

    // The page has sent everything and had every reply, and the controller has heard the page's last state.
    bool waitIdle() const
    {
        const bool idle = waitUntil(page(), QStringLiteral("globalThis.lumarooVisualProbe.idle()"), 60000,
                                    QWebEngineScript::ApplicationWorld);
        return idle && waitFor([this] {
                   return !controller().historyOperation() && !controller().isComposing() &&
                          !controller().hasPendingInput();
               });
    }

    // Puts the caret (or the selection) at display coordinates; the editor takes the focus.
    void select(qsizetype location, qsizetype length = 0) const
    {
        run(QStringLiteral("globalThis.lumarooVisualProbe.setSelection(%1, %2)").arg(location).arg(length));
    }
    // The caret after the first occurrence of `text` in the display text.
    void caretAfter(const QString& text) const
    {
        const qsizetype at = displayText().indexOf(text);
        ASSERT_GE(at, 0) << text.toStdString();
        select(at + text.size());
    }
    void selectText(const QString& text) const
    {
        const qsizetype at = displayText().indexOf(text);
        ASSERT_GE(at, 0) << text.toStdString();
        select(at, text.size());
    }

    void type(const QString& text) const { QTest::keyClicks(keyTarget(), text); }
    // A key whose text QTest cannot spell from a key code (CJK).
    void typeCharacter(const QString& text) const
    {
        QTest::sendKeyEvent(QTest::KeyAction::Click, keyTarget(), Qt::Key_unknown, text, Qt::NoModifier);
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QTest::keyClick(keyTarget(), key, modifiers);
    }
    void inputMethod(const QString& preedit, const QString& commit = QString()) const
    {
        QInputMethodEvent event(preedit, {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor,
                                                                       int(preedit.size()), 1)});
        if (!commit.isEmpty())
            event.setCommitString(commit);
        QObject* target = QGuiApplication::focusObject();
        EXPECT_NE(target, nullptr);
        if (target)
            QApplication::sendEvent(target, &event);
    }
    void paste(QMimeData* data) const
    {
        QApplication::clipboard()->setMimeData(data);
        key(Qt::Key_V, Qt::ControlModifier);
    }

    // The edit messages sent since the last call, with their replies.
    QList<RecordedEdit> takeEdits() const
    {
        const QString json = run(QStringLiteral("JSON.stringify(globalThis.lumarooTestRecord.edits.splice(0))"))
                                 .toString();
        QList<RecordedEdit> edits;
        for (const QJsonValue& value : QJsonDocument::fromJson(json.toUtf8()).array()) {
            const QJsonObject body = value[QStringLiteral("body")].toObject();
            const QJsonObject reply = value[QStringLiteral("reply")].toObject();
            const QJsonObject range = body[QStringLiteral("range")].toObject();
            edits.append({ProjectionRange{qsizetype(range[QStringLiteral("location")].toDouble()),
                                          qsizetype(range[QStringLiteral("length")].toDouble())},
                          body[QStringLiteral("expected")].toString(), body[QStringLiteral("replacement")].toString(),
                          body[QStringLiteral("origin")].toString(), body[QStringLiteral("structural")].toBool(),
                          reply[QStringLiteral("accepted")].toBool()});
        }
        return edits;
    }
    // The "applyHistory" arguments the page received since the last call.
    QList<QJsonObject> takeHistoryUpdates() const
    {
        const QString json =
            run(QStringLiteral("JSON.stringify(globalThis.lumarooTestRecord.history.splice(0))")).toString();
        QList<QJsonObject> updates;
        for (const QJsonValue& value : QJsonDocument::fromJson(json.toUtf8()).array())
            updates.append(value.toObject());
        return updates;
    }

    // Replays the accepted edits on the shadow projection, as the controller must have committed them.
    void replay(const QList<RecordedEdit>& edits)
    {
        for (const RecordedEdit& edit : edits) {
            if (!edit.accepted)
                continue;
            const MarkdownVisualProjection::PreparedEdit prepared = shadow.prepareEdit(edit.range, edit.replacement);
            const DocumentTextPatch& patch = prepared.patch;
            ASSERT_EQ(shadowSource.mid(patch.range.location, patch.range.length), patch.expectedText);
            shadowSource.replace(patch.range.location, patch.range.length, patch.replacementText);
            shadow = prepared.update.projection;
        }
    }

    // Everything that must hold once the page is idle: the shadow replay, the session's texts, the projection, and
    // (without unconfirmed input) the page's model and DOM.
    void expectAgreement(const char* where) const
    {
        SCOPED_TRACE(where);
        EXPECT_EQ(shadowSource, source());
        EXPECT_TRUE(shadow == controller().projection());
        EXPECT_EQ(historyText(), source());
        EXPECT_EQ(QString(controller().projection().source), source());
        EXPECT_TRUE(controller().projection() == MarkdownVisualProjection(source()));
        EXPECT_TRUE(controller().session().sessionTextIsConsistent());
        if (!controller().hasUnconfirmedInput()) {
            EXPECT_EQ(modelText(), displayText());
            EXPECT_EQ(domText(), displayText());
            EXPECT_EQ(pageBlocks(), projectionBlocks());
        }
    }

    // Kind, level, text and separator of each block, as the page's model holds them and as the projection has them.
    QString pageBlocks() const
    {
        const QString json = run(QStringLiteral("JSON.stringify(globalThis.lumarooVisualProbe.blocks())")).toString();
        return QString::fromUtf8(QJsonDocument::fromJson(json.toUtf8()).toJson(QJsonDocument::Compact));
    }
    QString projectionBlocks() const
    {
        const MarkdownVisualProjection& projection = controller().projection();
        QJsonArray blocks;
        for (const QVariant& value :
             WebVisualBlockPayload::blockPayload({0, projection.blocks.size()}, projection)) {
            const QVariantMap block = value.toMap();
            QJsonObject object;
            for (const char* key : {"kind", "level", "text", "separator"})
                object[QLatin1String(key)] = QJsonValue::fromVariant(block.value(QLatin1String(key)));
            blocks.append(object);
        }
        return QString::fromUtf8(QJsonDocument(blocks).toJson(QJsonDocument::Compact));
    }

    std::string describeError() const
    {
        return controller().lastError() ? controller().lastError()->toStdString() : std::string();
    }

    WebProbeHarness harness;
    MarkdownVisualProjection shadow;
    QString shadowSource;

private:
    // Wraps the channel object's "post" and the page object's "applyHistory" in the page's world: what they carry
    // is kept for the test, nothing else changes.
    void record() const
    {
        run(QStringLiteral(R"(
            globalThis.lumarooTestRecord = {edits: [], history: [], sent: new Map()};
            const history = globalThis.lumarooVisual.applyHistory;
            globalThis.lumarooVisual.applyHistory = argument => {
                globalThis.lumarooTestRecord.history.push(argument);
                return history(argument);
            };
            globalThis.lumarooHostReady.then(host => {
                const post = host.post;
                host.post = (number, body) => {
                    globalThis.lumarooTestRecord.sent.set(number, body);
                    return post.call(host, number, body);
                };
                host.replied.connect((number, reply) => {
                    const body = globalThis.lumarooTestRecord.sent.get(number);
                    globalThis.lumarooTestRecord.sent.delete(number);
                    if (body && body.kind === 'edit')
                        globalThis.lumarooTestRecord.edits.push({body, reply});
                });
                globalThis.lumarooTestRecord.ready = true;
            });
            true;)"));
        EXPECT_TRUE(waitUntil(page(), QStringLiteral("globalThis.lumarooTestRecord.ready === true"), 30000,
                              QWebEngineScript::ApplicationWorld));
    }
};

} // namespace lumaroo::test
