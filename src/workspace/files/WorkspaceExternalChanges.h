#pragma once
#include "document/session/MarkdownFileSnapshot.h"
#include "workspace/core/AnnouncedAssignment.h"

#include <QHash>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace lumaroo {

// What the workspace keeps about changes other programs make to open files: the disk version and token of
// the external-change prompt (its tab is the status's `externalChangePromptDocumentID`, which the banner
// reads), the number of the newest check of each document, the reads still running, the synchronous
// re-read that resolutions and loads use, and whether a window that must not be interrupted is up. Prompt
// assignments store the value and then announce the change.
class WorkspaceExternalChanges final {
public:
    using FileSnapshotReader = std::function<MarkdownFileSnapshot(const QUrl&)>;

    explicit WorkspaceExternalChanges(std::function<void()> announceChange);
    WorkspaceExternalChanges(const WorkspaceExternalChanges&) = delete;
    WorkspaceExternalChanges& operator=(const WorkspaceExternalChanges&) = delete;

    const std::optional<MarkdownFileSnapshot>& promptSnapshot() const { return m_promptSnapshot; }
    void setPromptSnapshot(std::optional<MarkdownFileSnapshot> snapshot);
    const std::optional<QUuid>& promptToken() const { return m_promptToken; }
    void setPromptToken(std::optional<QUuid> token);

    // The number of the document's newest check or resolution; none before the first. A read that
    // carries another number is stale. Entries are never removed, so a number is never reused.
    std::optional<quint64> checkGeneration(const QUuid& documentID) const;
    quint64 raiseCheckGeneration(const QUuid& documentID);

    // Background reads started and not yet handed back, per document, and all reads ever started.
    int checksInFlight(const QUuid& documentID) const { return m_checksInFlight.value(documentID); }
    bool hasChecksInFlight() const { return !m_checksInFlight.isEmpty(); }
    quint64 readsStarted() const { return m_readsStarted; }
    void noteReadStarted(const QUuid& documentID);
    void noteReadFinished(const QUuid& documentID);

    // The coordinated read of a default file store, unless a test replaces it.
    const FileSnapshotReader& readFileForExternalChange() const { return m_readFileForExternalChange; }
    void setReadFileForExternalChange(FileSnapshotReader reader) { m_readFileForExternalChange = std::move(reader); }

    // Whether an application-modal window or a window's attached sheet or alert is up: the platform's
    // modal window, when there is a GUI application, unless a test replaces it.
    const std::function<bool()>& isModalWindowShowing() const { return m_isModalWindowShowing; }
    void setIsModalWindowShowing(std::function<bool()> query) { m_isModalWindowShowing = std::move(query); }

private:
    template <typename T> void assign(T& field, T value)
    {
        assignAndAnnounce(field, std::move(value), m_announceChange);
    }

    std::function<void()> m_announceChange;
    std::optional<MarkdownFileSnapshot> m_promptSnapshot;
    std::optional<QUuid> m_promptToken;
    QHash<QUuid, quint64> m_checkGenerations;
    QHash<QUuid, int> m_checksInFlight;
    quint64 m_readsStarted = 0;
    FileSnapshotReader m_readFileForExternalChange;
    std::function<bool()> m_isModalWindowShowing;
};

} // namespace lumaroo
