#pragma once

#include "platform/app/BuildSettings.h"

#include <QObject>

#include <functional>
#include <memory>

namespace lumaroo {

// An in-app updater: it starts checking in the background when it is made, and checks now when asked.
class SoftwareUpdater {
public:
    virtual ~SoftwareUpdater() = default;
    // A check the user asked for, with the menu item that asked (or none).
    virtual void checkForUpdates(QObject* sender) = 0;
};

// The thin wrapper around the software updater: updating is on in every build but a test build, and the
// updater is made once, on first use, and kept until the process ends. This platform has no updater, so
// the application gives no factory: then nothing is ever made, and the menu's item stays disabled.
class DirectUpdateController final {
public:
    using UpdaterFactory = std::function<std::unique_ptr<SoftwareUpdater>()>;

    explicit DirectUpdateController(BuildSettings build, UpdaterFactory factory = {});

    // False in a test build (a test-build label that is not blank after trimming).
    static bool isEnabled(const BuildSettings& build);
    bool isEnabled() const { return isEnabled(m_build); }
    // Whether a check can be asked for: updating is on and there is an updater to make.
    bool canCheckForUpdates() const;

    // The updater, made on the first call; none without a factory.
    SoftwareUpdater* updaterController();
    // At launch: makes (and so starts) the updater when updating is on.
    void start();
    // The menu's check: forwards to the updater when updating is on; otherwise nothing happens.
    void checkForUpdates(QObject* sender);

private:
    BuildSettings m_build;
    UpdaterFactory m_factory;
    std::unique_ptr<SoftwareUpdater> m_updater;
};

} // namespace lumaroo
