#pragma once

#include "document/buffer/MarkdownDocumentBuffer.h"
#include "platform/tasks/SerialQueue.h"
#include "workspace/tabs/AutosavedSessionDraft.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace lumaroo {

class UserDefaults;

// A tab's draft as the main thread takes it: every field but the bytes, and the buffer's snapshot
// (a value sharing the rope's nodes) that the writer turns into the bytes when it encodes.
struct AutosavedDraftCapture {
    AutosavedSessionDraft draft; // without rawData
    MarkdownDocumentBuffer::Snapshot buffer;

    AutosavedSessionDraft materialized() const;
};

// Encodes the tabs' drafts and stores them under one key of the user defaults, replacing the list
// before (no drafts remove the key). Encoding megabytes of text and checking the stored list cost
// far more than a keystroke may, so the application does it on a serial queue of its own: a list
// handed over replaces any earlier one still waiting, and each write starts after the one before
// ended, so the later list always wins. Tests that read the store back at once write on the caller.
class AutosavedDraftWriter final {
public:
    enum class Thread { caller, queue };

    AutosavedDraftWriter(UserDefaults& defaults, QString key, QString unreadableKey, Thread thread);
    ~AutosavedDraftWriter(); // waits for the writes handed over
    AutosavedDraftWriter(const AutosavedDraftWriter&) = delete;
    AutosavedDraftWriter& operator=(const AutosavedDraftWriter&) = delete;

    Thread thread() const { return m_queue ? Thread::queue : Thread::caller; }

    void write(QList<AutosavedDraftCapture> drafts);
    // Blocks until every list handed over is in the store; quitting and reading the list back wait here.
    void waitForWrites() const;

    // Runs on the thread that encodes, before every write; lets tests see where and in which order
    // the lists are written. Set it while no write runs.
    std::function<void(const QList<AutosavedSessionDraft>&)> writeHook;

private:
    void writeWaitingList();
    void store(const QList<AutosavedDraftCapture>& captures);

    UserDefaults& m_defaults;
    const QString m_key;
    const QString m_unreadableKey;
    std::mutex m_lock;
    std::optional<QList<AutosavedDraftCapture>> m_waiting; // guarded by m_lock
    // Only the writing thread reads or sets it: whether the list in the store is known to read back.
    bool m_storedDraftsKnownReadable = false;
    std::unique_ptr<SerialQueue> m_queue; // last, so that its jobs end before the members above go
};

} // namespace lumaroo
