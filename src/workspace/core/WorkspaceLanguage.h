#pragma once

#include "workspace/core/AppLanguage.h"

#include <QObject>
#include <QUuid>

#include <functional>

namespace lumaroo {

class AppLocalization;
class WorkspaceContext;

// The interface language the views draw their texts in, and the mark that makes them read those texts again.
// Every assignment stores the value and then announces the change, also of an equal value. Both start from the
// stored choice when the workspace is made, unannounced.
class WorkspaceLanguage final {
public:
    // What a new language asks of the concerns above this one and of the shell.
    struct Callbacks {
        // The derived state computed again after its usual pause.
        std::function<void()> scheduleDerivedStateRefresh;
        // The shell's requests: the main menu built again, the auxiliary windows titled again.
        std::function<void()> requestMainMenuRebuild;
        std::function<void()> requestAuxiliaryWindowTitlesRefresh;
        // Runs the work on the next turn of the event loop, unless the workspace has gone by then.
        std::function<void(std::function<void()>)> onNextTurn;
    };

    WorkspaceLanguage(const WorkspaceContext& context, AppLocalization& localization, Callbacks callbacks,
                      std::function<void()> announceChange);
    WorkspaceLanguage(const WorkspaceLanguage&) = delete;
    WorkspaceLanguage& operator=(const WorkspaceLanguage&) = delete;

    const AppLanguage& appLanguage() const { return m_appLanguage; }
    void setAppLanguage(AppLanguage language);
    // A new value each time the texts change, so a view built under older texts knows to build itself again.
    const QUuid& localizationRefreshID() const { return m_localizationRefreshID; }
    void setLocalizationRefreshID(QUuid id);

    // Takes a newly chosen interface language (the select-language command calls it once the
    // document-operation guard allowed the change): stores it, tells the system, installs its texts,
    // recomputes the derived state, makes the views re-read their texts, reports it in the status bar
    // and asks the shell to rebuild the menu and re-title its windows, now and once more on the next
    // turn of the event loop.
    void adoptAppLanguage(AppLanguage language);

private:
    const WorkspaceContext& m_context;
    AppLocalization& m_localization;
    Callbacks m_callbacks;
    std::function<void()> m_announceChange;
    QUuid m_localizationRefreshID;
    AppLanguage m_appLanguage;
    // The shell's second request comes back through the event loop; it checks this is still there first.
    QObject m_lifetime;
};

} // namespace lumaroo
