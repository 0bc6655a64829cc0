#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QTextEdit;
class QWidget;

namespace lumaroo {

class AppWindowCoordinator;

// For start-up measurements: with "LMKD_PERFORMANCE_TRACE=1" the launch writes, counted from the process's
// start, when an editor first painted the document's text (the first line of `expectedFile` when one is
// named, any text otherwise), when a typed key first reached that document in an editor, and when the live
// preview first finished loading the page of that document (one in `expectedFile`'s folder):
//   "[LumarooPerf] startup.firstTextPaint <ms> ms"
//   "[LumarooPerf] startup.firstKeyAccepted <ms> ms"
//   "[LumarooPerf] startup.previewLoaded <ms> ms"
class StartupTrace final : public QObject {
    Q_OBJECT
public:
    static void installFromEnvironment(AppWindowCoordinator& coordinator, const QString& expectedFile);
    // Milliseconds since the kernel started this process; -1 when that cannot be read.
    static double millisecondsSinceProcessStart();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    StartupTrace(AppWindowCoordinator& coordinator, QString expectedFirstLine, QString expectedFolder);
    void watchPreview();
    bool showsExpectedDocument(const QTextEdit& editor) const;
    void noteKeyPress(QTextEdit& editor);
    void finishIfDone();

    AppWindowCoordinator& m_coordinator;
    QString m_expectedFirstLine;
    // Where the named document lies, with a closing "/"; empty when none is named.
    QString m_expectedFolder;
    bool m_textPainted = false;
    bool m_keyAccepted = false;
    QPointer<QTextEdit> m_keyEditor;
    bool m_previewLoaded = false;
};

} // namespace lumaroo
