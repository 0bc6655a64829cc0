#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace lumaroo {

class AppWindowCoordinator;

// For start-up measurements: with "LMKD_PERFORMANCE_TRACE=1" the launch writes, counted from the process's
// start, when the source editor first painted text (the first line of `expectedFile` when one is named,
// any text otherwise) and when the live preview first finished loading its page:
//   "[LumarooPerf] startup.firstTextPaint <ms> ms"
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
    StartupTrace(AppWindowCoordinator& coordinator, QString expectedFirstLine);
    void watchPreview();
    void finishIfDone();

    AppWindowCoordinator& m_coordinator;
    QString m_expectedFirstLine;
    bool m_textPainted = false;
    bool m_previewLoaded = false;
};

} // namespace lumaroo
