#include "editor/alternate/EditorModeSampleState.h"

#include "document/session/MarkdownEditingSession.h"
#include "persistence/files/MarkdownFileIO.h"
#include "platform/localization/Localization.h"

#include <QUuid>

#include <exception>

namespace lumaroo {

MacDocumentEditingRoute sampleRoute(EditorExperience mode)
{
    return mode == EditorExperience::visual ? MacDocumentEditingRoute::native : MacDocumentEditingRoute::source;
}

EditorExperience sampleMode(MacDocumentEditingRoute route)
{
    return route == MacDocumentEditingRoute::native ? EditorExperience::visual : EditorExperience::source;
}

QString EditorModeSampleState::sampleText()
{
    return QStringLiteral("# ") + localizedString(QStringLiteral("onboarding.editor.sampleTitle")) +
           QStringLiteral("\n\n") + localizedString(QStringLiteral("onboarding.editor.sampleBody")) +
           QStringLiteral("\n\n- [ ] ") + localizedString(QStringLiteral("onboarding.editor.sampleTask")) +
           QStringLiteral("\n");
}

MarkdownEditingSession EditorModeSampleState::buildSession(const QString& text)
{
    // An untitled session is exactly the sample's: the text inserted into an empty buffer that takes the result as
    // its baseline, and the standard history limits and grouping.
    return MarkdownEditingSession::untitled(QUuid::createUuid(), text);
}

EditorModeSampleState::EditorModeSampleState(const QString& text, EditorExperience mode, const BuildSession& build,
                                             QObject* parent)
    : QObject(parent)
{
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    try {
        // The coordinator only holds the service; completions would come back on this object's (the GUI) thread.
        auto io = std::make_shared<MarkdownFileIO>(this);
        m_owner = std::make_shared<MacDocumentEditingCoordinator>(build(normalized), sampleRoute(mode), std::move(io),
                                                                  QList<QUrl>{});
    } catch (const std::exception&) {
        // The view shows the sample as unavailable; there is nothing else to tell or to retry.
        m_owner.reset();
    }
}

EditorModeSampleState::~EditorModeSampleState() = default;

} // namespace lumaroo
