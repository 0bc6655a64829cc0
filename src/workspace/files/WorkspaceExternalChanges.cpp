/*
 * Keeps the prompt's values and the bookkeeping of background reads, and sets the default file
 * reader and modal-window query. Generation numbers only rise and tell whether a read is still
 * current; in-flight counts rise and fall and tell whether reads are unfinished.
 */
#include "workspace/files/WorkspaceExternalChanges.h"

#include "persistence/files/MarkdownFileStore.h"

#include <QGuiApplication>

namespace lumaroo {

// The context and fileIO are kept as references and must outlive this object.
WorkspaceExternalChanges::WorkspaceExternalChanges(const WorkspaceContext& context, const MarkdownFileIO& fileIO,
                                                   Components components, Callbacks callbacks,
                                                   std::function<void()> announceChange)
    : m_context(context), m_fileIO(fileIO), m_components(components), m_callbacks(std::move(callbacks)),
      m_announceChange(std::move(announceChange)),
      m_readFileForExternalChange([](const QUrl& url) { return MarkdownFileStore().readFileSnapshot(url); }),
      m_isModalWindowShowing([] {
          // Without a GUI application there are no windows; only the workspace's own conditions count.
          return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::modalWindow();
      })
{
}

void WorkspaceExternalChanges::setPromptSnapshot(std::optional<MarkdownFileSnapshot> snapshot)
{
    assign(m_promptSnapshot, std::move(snapshot));
}

void WorkspaceExternalChanges::setPromptToken(std::optional<QUuid> token)
{
    assign(m_promptToken, std::move(token));
}

std::optional<quint64> WorkspaceExternalChanges::checkGeneration(const QUuid& documentID) const
{
    const auto found = m_checkGenerations.constFind(documentID);
    if (found == m_checkGenerations.cend())
        return std::nullopt;
    return found.value();
}

// A document without an entry starts from zero, so its first check gets number 1.
quint64 WorkspaceExternalChanges::raiseCheckGeneration(const QUuid& documentID)
{
    return ++m_checkGenerations[documentID];
}

void WorkspaceExternalChanges::noteReadStarted(const QUuid& documentID)
{
    ++m_checksInFlight[documentID];
    ++m_readsStarted;
}

void WorkspaceExternalChanges::noteReadFinished(const QUuid& documentID)
{
    const auto found = m_checksInFlight.find(documentID);
    if (found == m_checksInFlight.end())
        return;
    // The entry goes at zero because hasChecksInFlight tests whether the hash is empty. Two reads
    // of one document go 2, 1, then no entry.
    if (--found.value() <= 0)
        m_checksInFlight.erase(found);
}

} // namespace lumaroo
