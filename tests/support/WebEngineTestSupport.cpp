/*
 * Bridges the web engine's asynchronous callbacks to tests that read top to bottom. evaluate() and
 * waitUntil() start a script, then spin a local event loop until an answer or a timer ends it,
 * while waitFor() pumps the application's events around a C++ predicate. All of them run on the
 * calling thread.
 */
#include "support/WebEngineTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWebEngineUrlScheme>

#include <gtest/gtest.h>

#include <memory>

namespace lumaroo::test {

bool registerTestURLScheme(const QByteArray& name)
{
    QWebEngineUrlScheme scheme(name);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
    // The constant result lets a static variable be initialised with this call.
    return true;
}

void ConsoleRecordingPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                                    int line, const QString& source)
{
    if (level == ErrorMessageLevel) {
        // An entry reads like "page.js:12: message"; lower levels are dropped.
        errors << QStringLiteral("%1:%2: %3").arg(source).arg(line).arg(message);
    }
}

namespace {

// Script answers can arrive after the wait that asked for them has ended (a time-out, or a poll
// answered twice), so they write into shared state and reach the loop only while it still exists.
struct ScriptWait {
    // Becomes null once the loop is destroyed, so a late answer skips quit().
    QPointer<QEventLoop> loop;
    QVariant result;
    bool answered = false;
};

} // namespace

QVariant evaluate(QWebEnginePage& page, const QString& script, int timeoutMilliseconds, quint32 world)
{
    QEventLoop loop;
    const auto wait = std::make_shared<ScriptWait>();
    wait->loop = &loop;
    page.runJavaScript(script, world, [wait](const QVariant& value) {
        wait->result = value;
        wait->answered = true;
        if (wait->loop)
            wait->loop->quit();
    });
    QTimer::singleShot(timeoutMilliseconds, &loop, &QEventLoop::quit);
    // quit() before exec() has no effect, so an answer that is already in must bypass the loop or
    // it would wait for the time-out.
    if (!wait->answered) {
        loop.exec();
    }
    EXPECT_TRUE(wait->answered) << "no answer to: " << script.toStdString();
    return wait->result;
}

bool waitUntil(QWebEnginePage& page, const QString& condition, int timeoutMilliseconds, quint32 world)
{
    QEventLoop loop;
    QTimer poll;
    const auto wait = std::make_shared<ScriptWait>();
    wait->loop = &loop;
    // The outer lambda may hold references because it runs only while this function is blocked in
    // exec(). The inner one can outlive the call, so it owns the shared state.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&page, &condition, world, wait] {
        page.runJavaScript(condition, world, [wait](const QVariant& value) {
            if (!value.toBool())
                return;
            wait->answered = true;
            if (wait->loop)
                wait->loop->quit();
        });
    });
    poll.start(50);
    QTimer::singleShot(timeoutMilliseconds, &loop, &QEventLoop::quit);
    loop.exec();
    return wait->answered;
}

bool waitFor(const std::function<bool()>& predicate, int timeoutMilliseconds)
{
    QDeadlineTimer deadline(timeoutMilliseconds);
    while (!predicate()) {
        // The deadline is checked after the predicate, so even a zero time-out tests it once.
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace lumaroo::test
