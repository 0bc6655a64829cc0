/*
 * Gates an optional updater behind the kind of build and creates it lazily. Both start and
 * checkForUpdates test isEnabled before they go through updaterController, which makes no such
 * test itself.
 */
#include "app/update/DirectUpdateController.h"

namespace lumaroo {

DirectUpdateController::DirectUpdateController(BuildSettings build, UpdaterFactory factory)
    : m_build(std::move(build)), m_factory(std::move(factory))
{
}

bool DirectUpdateController::isEnabled(const BuildSettings& build)
{
    return !build.isTestBuild();
}

bool DirectUpdateController::canCheckForUpdates() const
{
    return isEnabled() && (m_updater || m_factory);
}

SoftwareUpdater* DirectUpdateController::updaterController()
{
    // A factory that returns null leaves m_updater empty, so the next call runs it again.
    if (!m_updater && m_factory)
        m_updater = m_factory();
    return m_updater.get();
}

void DirectUpdateController::start()
{
    if (isEnabled())
        updaterController();
}

void DirectUpdateController::checkForUpdates(QObject* sender)
{
    if (!isEnabled())
        return;
    if (SoftwareUpdater* updater = updaterController())
        updater->checkForUpdates(sender);
}

} // namespace lumaroo
