#pragma once

#include <QDateTime>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <optional>

namespace lumaroo {

class AppLocalization;
class Clock;
class Dialogs;
class MarkdownPendingSaveJournal;
class UserDefaults;
struct MarkdownEditingCheckpoint;

// Opt-in timing lines, "[LumarooPerf] <label> <ms> ms", for operations that took at least their
// threshold. On when LMKD_PERFORMANCE_TRACE is exactly "1", else when the user default
// "LumarooPerformanceDiagnosticsEnabled" is true; both are read on every call.
class PerformanceTrace final {
public:
    PerformanceTrace(const UserDefaults& defaults, const Clock& clock,
                     QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
        : m_defaults(defaults), m_clock(clock), m_environment(std::move(environment))
    {
    }

    bool isEnabled() const;
    // The line written, or nothing when tracing is off or the work was quicker than the threshold.
    std::optional<QString> log(const QDateTime& start, const QString& label, double thresholdSeconds) const;

private:
    const UserDefaults& m_defaults;
    const Clock& m_clock;
    QProcessEnvironment m_environment;
};

// The fallback when the key holds nothing, else the stored value read as a double.
double defaultsDouble(const UserDefaults& defaults, const QString& key, double fallback);

// A new journal over its default folder with the limits every operation uses (128 MiB a record,
// 512 MiB in all, 128 entries); throws the journal's error.
MarkdownPendingSaveJournal makePendingSaveJournal();

// Whether the checkpoint's text is exactly its saved file: a source file, current and saved contents
// equal, no save in flight and nothing to reconcile with the disk.
bool checkpointMatchesSavedFile(const MarkdownEditingCheckpoint& checkpoint);

// Asks for the name of a new project item (create first, cancel second); each of / \ : ? % * | " < >
// becomes "-", and white space is trimmed. Nothing when cancelled or left empty.
std::optional<QString> promptForProjectItemName(Dialogs& dialogs, const QString& message,
                                                const QString& informativeText, const QString& initialName);

// Asks whether to delete the project item (delete first, cancel second).
bool confirmDeleteProjectItem(Dialogs& dialogs, const QUrl& item, const AppLocalization& localization);

} // namespace lumaroo
