#include "support/WebEngineTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebEngineUrlScheme>

#include <gtest/gtest.h>

namespace lumaroo::test {

bool registerTestURLScheme(const QByteArray& name)
{
    QWebEngineUrlScheme scheme(name);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
    return true;
}

void ConsoleRecordingPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                                    int line, const QString& source)
{
    if (level == ErrorMessageLevel) {
        errors << QStringLiteral("%1:%2: %3").arg(source).arg(line).arg(message);
    }
}

QVariant evaluate(QWebEnginePage& page, const QString& script, int timeoutMilliseconds, quint32 world)
{
    QEventLoop loop;
    QVariant result;
    bool answered = false;
    page.runJavaScript(script, world, [&](const QVariant& value) {
        result = value;
        answered = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMilliseconds, &loop, &QEventLoop::quit);
    if (!answered) {
        loop.exec();
    }
    EXPECT_TRUE(answered) << "no answer to: " << script.toStdString();
    return result;
}

bool waitUntil(QWebEnginePage& page, const QString& condition, int timeoutMilliseconds, quint32 world)
{
    QEventLoop loop;
    QTimer poll;
    bool satisfied = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        page.runJavaScript(condition, world, [&](const QVariant& value) {
            if (value.toBool()) {
                satisfied = true;
                loop.quit();
            }
        });
    });
    poll.start(50);
    QTimer::singleShot(timeoutMilliseconds, &loop, &QEventLoop::quit);
    loop.exec();
    return satisfied;
}

bool waitFor(const std::function<bool()>& predicate, int timeoutMilliseconds)
{
    QDeadlineTimer deadline(timeoutMilliseconds);
    while (!predicate()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace lumaroo::test
