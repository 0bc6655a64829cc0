#pragma once

#include "workspace/tabs/DocumentSession.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace lumaroo {

class AppLocalization;

// The open tabs in their order, the active one, and the welcome sample while its tab exists. `setSessions` and
// `setActiveSessionID` write the list and the active tab for everyone: after each store they let the workspace
// keep the state that depends on the tab list in step (the autosave failure of a closed tab, the image-name repair
// check) and announce the change. The bare stores are for a step that must not announce and for a component's test
// over a tab list of its own. The titles are read in the interface language the localization holds at each call.
class WorkspaceTabs final {
public:
    // What follows each write, given by the workspace: the upkeep of the state above the tab list and the
    // announcement. Left empty, a write only stores.
    struct Upkeep {
        std::function<void()> sessionsStored;
        std::function<void(bool activeTabChanged)> activeSessionStored;
    };

    explicit WorkspaceTabs(const AppLocalization& localization, Upkeep upkeep = {})
        : m_localization(localization), m_upkeep(std::move(upkeep))
    {
    }

    const QList<DocumentSession>& sessions() const { return m_sessions; }
    void setSessions(QList<DocumentSession> sessions);
    void storeSessions(QList<DocumentSession> sessions) { m_sessions = std::move(sessions); }
    std::optional<QUuid> activeSessionID() const { return m_activeSessionID; }
    void setActiveSessionID(std::optional<QUuid> id);
    // True when the active tab is another one than before.
    bool storeActiveSessionID(std::optional<QUuid> id);
    // The active tab's index; the first tab when the active id names none, nothing when there are no tabs.
    std::optional<qsizetype> activeSessionIndex() const;
    // The active tab, or an empty untitled one when there is none.
    DocumentSession activeSession() const;
    bool isOpenDocumentIdentifier(QUuid documentID) const;
    // The URLs the tab's file access covers; none when no tab has the id.
    QList<QUrl> fileAccessURLs(QUuid documentID) const;

    // A tab's title: its file's name without the extension, a recovered copy's name, or "untitled".
    QString tabTitle(const DocumentSession& session) const;
    QString activeDocumentTitle() const;
    // The window title: "Lumaroo Markdown" without a tab; the active document's title, with " *" while it has
    // unsaved changes.
    QString windowTitle() const;

    // The text of the welcome sample as it was opened, and its tab's id while that tab exists.
    const QString& initialSampleDocument() const { return m_initialSampleDocument; }
    void setInitialSampleDocument(QString text) { m_initialSampleDocument = std::move(text); }
    std::optional<QUuid> initialSampleDocumentID() const { return m_initialSampleDocumentID; }
    void setInitialSampleDocumentID(std::optional<QUuid> id) { m_initialSampleDocumentID = id; }
    // Whether the tab is the welcome sample as it was opened, showing `text`: nothing of the user's in it.
    bool isUntouchedInitialSampleDocument(const DocumentSession& session, const QString& text) const;

private:
    const AppLocalization& m_localization;
    const Upkeep m_upkeep;
    QList<DocumentSession> m_sessions;
    std::optional<QUuid> m_activeSessionID;
    QString m_initialSampleDocument;
    std::optional<QUuid> m_initialSampleDocumentID;
};

} // namespace lumaroo
