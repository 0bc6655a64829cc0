#include "workspace/tabs/AutosavedDraftWriter.h"

#include "platform/app/ApplicationLog.h"
#include "platform/defaults/UserDefaults.h"

namespace lumaroo {

AutosavedSessionDraft AutosavedDraftCapture::materialized() const
{
    AutosavedSessionDraft result = draft;
    result.rawData = buffer.snapshotRawData();
    return result;
}

AutosavedDraftWriter::AutosavedDraftWriter(UserDefaults& defaults, QString key, QString unreadableKey, Thread thread)
    : m_defaults(defaults), m_key(std::move(key)), m_unreadableKey(std::move(unreadableKey))
{
    if (thread == Thread::queue)
        m_queue = std::make_unique<SerialQueue>(QStringLiteral("LumarooMarkdown.drafts"));
}

AutosavedDraftWriter::~AutosavedDraftWriter()
{
    waitForWrites();
}

void AutosavedDraftWriter::write(QList<AutosavedDraftCapture> drafts)
{
    if (!m_queue) {
        store(drafts);
        return;
    }
    bool jobWaiting = false;
    {
        std::lock_guard guard(m_lock);
        jobWaiting = m_waiting.has_value();
        m_waiting = std::move(drafts);
    }
    // A job already queued has not taken its list yet, so it takes this one instead.
    if (!jobWaiting)
        m_queue->async([this] { writeWaitingList(); });
}

void AutosavedDraftWriter::waitForWrites() const
{
    if (m_queue)
        m_queue->waitForIdle();
}

void AutosavedDraftWriter::writeWaitingList()
{
    std::optional<QList<AutosavedDraftCapture>> drafts;
    {
        std::lock_guard guard(m_lock);
        drafts.swap(m_waiting);
    }
    if (drafts)
        store(*drafts);
}

void AutosavedDraftWriter::store(const QList<AutosavedDraftCapture>& captures)
{
    QList<AutosavedSessionDraft> drafts;
    drafts.reserve(captures.size());
    for (const AutosavedDraftCapture& capture : captures)
        drafts.append(capture.materialized());
    if (writeHook)
        writeHook(drafts);
    std::optional<QByteArray> encoded;
    if (!drafts.isEmpty()) {
        try {
            encoded = encodeAutosavedSessionDrafts(drafts);
        } catch (const std::exception&) {
            return; // the previous value stays
        }
    }

    // A stored list that does not read back completely may hold the only copy of some text (written
    // by another version, or damaged); it is kept aside, never over one kept before, before it goes.
    if (!m_storedDraftsKnownReadable) {
        if (const std::optional<QByteArray> stored = m_defaults.data(m_key);
            stored && stored != encoded && !decodeAutosavedSessionDrafts(*stored).isComplete) {
            QList<QByteArray> kept = m_defaults.dataList(m_unreadableKey).value_or(QList<QByteArray>());
            kept.append(*stored);
            m_defaults.set(m_unreadableKey, UserDefaultsValue::dataList(kept));
            qCWarning(applicationLog(),
                      "autosaved drafts that did not read back completely (%lld bytes) were kept under %s",
                      static_cast<long long>(stored->size()), qUtf8Printable(m_unreadableKey));
        }
        m_storedDraftsKnownReadable = true;
    }
    if (encoded)
        m_defaults.set(m_key, *encoded);
    else
        m_defaults.remove(m_key);
}

} // namespace lumaroo
