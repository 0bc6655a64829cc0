#include "workspace/core/WorkspaceLanguage.h"

#include "workspace/core/AnnouncedAssignment.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceContext.h"

#include <QPointer>

#include <utility>

namespace lumaroo {

WorkspaceLanguage::WorkspaceLanguage(const WorkspaceContext& context, AppLocalization& localization,
                                     Callbacks callbacks, std::function<void()> announceChange)
    : m_context(context), m_localization(localization), m_callbacks(std::move(callbacks)),
      m_announceChange(std::move(announceChange)), m_localizationRefreshID(QUuid::createUuid()),
      m_appLanguage(localization.currentAppLanguage())
{
}

void WorkspaceLanguage::setAppLanguage(AppLanguage language)
{
    assignAndAnnounce(m_appLanguage, language, m_announceChange);
}

void WorkspaceLanguage::setLocalizationRefreshID(QUuid id)
{
    assignAndAnnounce(m_localizationRefreshID, id, m_announceChange);
}

void WorkspaceLanguage::adoptAppLanguage(AppLanguage language)
{
    m_localization.storeAppLanguage(language);
    m_localization.applyAppLanguageToSystem(language);
    setAppLanguage(language);
    // The page and the findings follow off the main thread: rendering a long document here would hold the
    // window for as long as it takes.
    m_callbacks.scheduleDerivedStateRefresh();
    setLocalizationRefreshID(QUuid::createUuid());
    m_context.setStatusMessage(
        m_localization.localizedFormat(QStringLiteral("status.languageChanged"), {appLanguageTitle(language)}));
    const auto refreshShell = [this] {
        m_callbacks.requestMainMenuRebuild();
        m_callbacks.requestAuxiliaryWindowTitlesRefresh();
    };
    refreshShell();
    // Menus rebuilt while the change is still being handled may keep old titles; once more afterwards.
    m_callbacks.onNextTurn([refreshShell, alive = QPointer<QObject>(&m_lifetime)] {
        if (alive)
            refreshShell();
    });
}

} // namespace lumaroo
