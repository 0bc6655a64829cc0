#include "workspace/core/MarkdownWorkspace.h"

#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"

#include <QSet>

#include <algorithm>

namespace lumaroo {

namespace {

using DetachedInput = MarkdownEditorContentBoundary::DetachedInput;

// The documents of the detached input in the order of their identifiers' text.
QList<QUuid> documentsInTextOrder(const DetachedInput& input)
{
    QList<QUuid> documents = input.keys();
    std::sort(documents.begin(), documents.end(), [](const QUuid& a, const QUuid& b) {
        return a.toString(QUuid::WithoutBraces).toUpper() < b.toString(QUuid::WithoutBraces).toUpper();
    });
    return documents;
}

QList<MarkdownEditorContentSnapshot> snapshotsInOrder(const DetachedInput& input)
{
    QList<MarkdownEditorContentSnapshot> snapshots;
    for (const QUuid& document : documentsInTextOrder(input)) {
        snapshots += input.value(document);
    }
    return snapshots;
}

QString compactIdentity(const QUuid& identity)
{
    return identity.toString(QUuid::WithoutBraces).toUpper().remove(QLatin1Char('-'));
}

} // namespace

bool MarkdownWorkspace::hasDetachedEditorInput() const
{
    const DetachedInput& input = m_editorContentBoundary.detachedInput();
    for (auto it = input.cbegin(); it != input.cend(); ++it) {
        // An empty list stands for detached input whose origin is unknown: it still counts.
        if (it.value().isEmpty()) {
            return true;
        }
        for (const MarkdownEditorContentSnapshot& snapshot : it.value()) {
            if (!snapshot.projectedInput) {
                return true;
            }
        }
    }
    return false;
}

QList<MarkdownWorkspace::EditorRecoveryCopy> MarkdownWorkspace::editorRecoveryCopies() const
{
    QList<MarkdownEditorContentSnapshot> snapshots = snapshotsInOrder(m_editorContentBoundary.detachedInput());
    snapshots += recoveredEditorInput;
    QList<EditorRecoveryCopy> copies;
    for (const MarkdownEditorContentSnapshot& snapshot : std::as_const(snapshots)) {
        // The visual editor's projected input has a recovery of its own.
        if (!snapshot.projectedInput) {
            copies.append(makeEditorRecoveryCopy(snapshot, int(copies.size())));
        }
    }
    return copies;
}

void MarkdownWorkspace::openEditorRecoveryCopies()
{
    const DetachedInput taken = m_editorContentBoundary.detachedInput();
    const QList<MarkdownEditorContentSnapshot> snapshots = snapshotsInOrder(taken);
    if (snapshots.isEmpty()) {
        setStatusMessage(localizedString(QStringLiteral("editor.content.unconfirmed")));
        return;
    }
    QList<DocumentSession> opened;
    for (const MarkdownEditorContentSnapshot& snapshot : snapshots) {
        opened.append(DocumentSession(snapshot.text, std::nullopt, true));
    }
    const bool activeStillOpen =
        m_activeSessionID && std::any_of(m_sessions.cbegin(), m_sessions.cend(),
                                         [this](const DocumentSession& tab) { return tab.id == *m_activeSessionID; });
    setSessions(m_sessions + opened);
    if (!activeStillOpen) {
        setActiveSessionID(opened.first().id);
        scheduleDerivedStateRefresh(false, false);
    }
    recoveredEditorInput += snapshots;
    m_editorContentBoundary.clearDetachedInput(taken);
    persistSessionState(true);
    emit workspaceChanged();
}

bool MarkdownWorkspace::isRecoveryCopySession(const DocumentSession& session)
{
    return !session.fileURL && (session.recoveryDisplayName || session.recoverySourceURL || session.recoveryRequestID);
}

QList<QUuid> MarkdownWorkspace::knownPersistenceIDs() const
{
    QList<QUuid> pool;
    for (const DocumentSession& session : m_sessions) {
        pool.append(session.persistenceKey());
    }
    return pool;
}

QString MarkdownWorkspace::recoveryCopyShortIdentifier(const QUuid& identity, const QList<QUuid>& pool)
{
    const QString compact = compactIdentity(identity);
    QSet<QString> others;
    for (const QUuid& other : pool) {
        if (other != identity) {
            others.insert(compactIdentity(other));
        }
    }
    qsizetype length = 8;
    const auto shared = [&](qsizetype prefix) {
        return std::any_of(others.cbegin(), others.cend(),
                           [&](const QString& other) { return other.startsWith(QStringView(compact).left(prefix)); });
    };
    while (compact.size() >= 9 && length < compact.size() && shared(length)) {
        ++length;
    }
    return compact.left(length);
}

MarkdownWorkspace::RecoveryCopyPresentation
MarkdownWorkspace::tabRecoveryCopyLabel(const DocumentSession& session) const
{
    const QUuid persistenceID = session.persistenceKey();
    const QString title = tabTitle(session);
    if (!isRecoveryCopySession(session)) {
        return {persistenceID, std::nullopt, title};
    }
    const QString shortIdentifier = recoveryCopyShortIdentifier(persistenceID, knownPersistenceIDs());
    const QString badge =
        services().localization.localizedFormat(QStringLiteral("recovery.copy.badge"), {shortIdentifier});
    const QString accessibleTitle =
        services().localization.localizedFormat(QStringLiteral("recovery.copy.accessibleTitle"), {title, badge});
    return {persistenceID, badge, accessibleTitle};
}

} // namespace lumaroo
