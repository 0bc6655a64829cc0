#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>

namespace lumaroo::test {

// Registers a secure local scheme with path syntax; the engine only learns of schemes before it
// starts, so call this from a static initialiser (before main).
bool registerTestURLScheme(const QByteArray& name);

// Keeps every console error, content-security violations included.
class ConsoleRecordingPage final : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;
    QStringList errors;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override;
};

// Runs a script in the page and waits for its value without starving the engine's event loop.
QVariant evaluate(QWebEnginePage& page, const QString& script, int timeoutMilliseconds = 30000,
                  quint32 world = QWebEngineScript::MainWorld);

// Polls a condition in the page every 50 ms until it holds or the time runs out.
bool waitUntil(QWebEnginePage& page, const QString& condition, int timeoutMilliseconds = 60000,
               quint32 world = QWebEngineScript::MainWorld);

// Runs the event loop until the predicate holds or the time runs out.
bool waitFor(const std::function<bool()>& predicate, int timeoutMilliseconds = 30000);

} // namespace lumaroo::test
