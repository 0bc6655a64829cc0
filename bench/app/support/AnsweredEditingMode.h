#pragma once

// The editing-mode choice a first launch asks for, made before the benchmark's launch reads the defaults: the
// chooser would otherwise cover the window being measured. The origin stays fresh, so the rest of the launch is
// what a new user sees.

#include "platform/defaults/UserDefaults.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "platform/time/Clock.h"

#include <QString>

namespace lumaroo::bench {

inline void answerEditingModeChoice(const QString& defaultsFolder)
{
    ManualClock clock;
    ManualTaskRunner runner(clock);
    UserDefaults defaults(defaultsFolder, runner);
    defaults.set(QStringLiteral("editor.installationOrigin"), QStringLiteral("fresh"));
    defaults.set(QStringLiteral("editor.experience"), QStringLiteral("source"));
    defaults.set(QStringLiteral("editor.onboardingVersion"), 1);
    defaults.synchronize();
}

} // namespace lumaroo::bench
