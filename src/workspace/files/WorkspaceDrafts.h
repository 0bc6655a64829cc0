#pragma once

#include "workspace/tabs/AutosavedDraftWriter.h"
#include "workspace/tabs/AutosavedSessionDraft.h"
#include "workspace/tabs/UnsavedDraftExportResult.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace lumaroo {

class DelayedTask;
class UserDefaults;
class WorkspaceContext;
class WorkspaceHistory;
struct DocumentSession;

// The autosaved drafts: what every tab holds that no file keeps yet, stored in the user defaults a few seconds
// after the typing so that a crash or a forced quit loses only those seconds, read back at launch, and exported
// into a folder when the history cannot be written at quit. Untitled tabs are kept when they hold anything the
// user wrote; titled ones while they differ from their file. Owns the writer that encodes and stores the list.
class WorkspaceDrafts final {
public:
    // User-defaults keys.
    static inline const QString autosavedSessionDraftsKey = QStringLiteral("LumarooMarkdown2.AutosavedSessionDrafts");
    // Where a stored draft list that did not read back completely is kept before it is replaced.
    static inline const QString unreadableAutosavedSessionDraftsKey =
        QStringLiteral("LumarooMarkdown2.UnreadableAutosavedSessionDrafts");

    // Delays of the persist, in seconds. Steady typing may put it off up to the maximum wait: a crash during
    // a long stretch of typing loses only its last seconds.
    static constexpr double autosavedDraftPersistDelay = 4.0;
    static constexpr double autosavedDraftPersistMaximumWait = 10.0;

    // The components the drafts call.
    struct Components {
        WorkspaceHistory& history;
    };
    // What the drafts ask of the concerns that stay with the workspace.
    struct Callbacks {
        // The welcome sample, as it was made or as earlier versions made it, untouched in the tab.
        std::function<bool(const DocumentSession&, const QString& text)> isUntouchedSampleText;
        std::function<QString(const DocumentSession&)> tabTitle;
        // The folder a file panel starts in.
        std::function<QUrl()> panelStartingFolder;
    };

    // `writing` says where the writer encodes; `persistTask` is the timed task the persist waits on.
    WorkspaceDrafts(const WorkspaceContext& context, UserDefaults& defaults, AutosavedDraftWriter::Thread writing,
                    DelayedTask& persistTask, Components components, Callbacks callbacks);
    WorkspaceDrafts(const WorkspaceDrafts&) = delete;
    WorkspaceDrafts& operator=(const WorkspaceDrafts&) = delete;

    AutosavedDraftWriter& autosavedDraftWriter() { return m_draftWriter; }

    // The tab's draft with its bytes, or nothing when the tab holds nothing a draft keeps.
    std::optional<AutosavedSessionDraft> makeAutosavedSessionDraft(const DocumentSession& session) const;
    // The same without the bytes, which the writer makes off the main thread from the captured buffer.
    std::optional<AutosavedDraftCapture> captureAutosavedSessionDraft(const DocumentSession& session) const;
    // Hands the drafts of every tab to the writer, replacing the stored list.
    void writeAutosavedSessionDrafts();
    // The stored list, once every write handed over has ended; empty when none reads back.
    QList<AutosavedSessionDraft> loadAutosavedSessionDrafts() const;
    // Writes the drafts and the history a little after the last change.
    void scheduleAutosavedDraftPersist();
    void persistAutosavedSessionDrafts();

    // Whether the text is worth a draft: not blank, not the sample of this or an earlier version.
    bool sessionHasDraftContent(const DocumentSession& session, const QString& text) const;
    // The untitled tabs with something worth keeping and no save under way, in tab order.
    QList<DocumentSession> unsavedDraftSessions() const;
    // True when every tab but the excluded ones loses nothing without its history: saved as its file holds it,
    // or untitled with nothing worth a draft.
    bool sessionsAreSafeWithoutHistory(const QSet<QUuid>& excluding) const;
    // True when exporting the untitled drafts leaves nothing else that needs the history.
    bool canQuitBySavingDrafts() const;
    // Asks for the folder the drafts go to; nothing when cancelled.
    std::optional<QUrl> chooseDraftExportFolder();
    // Writes each untitled draft as a new file in a folder the user chooses and reads it back.
    UnsavedDraftExportResult exportUnsavedDrafts();

private:
    const WorkspaceContext& m_context;
    UserDefaults& m_defaults;
    DelayedTask& m_persistTask;
    Components m_components;
    Callbacks m_callbacks;
    // Last, so that it goes first: its writes end before what they read goes.
    AutosavedDraftWriter m_draftWriter;
};

} // namespace lumaroo
