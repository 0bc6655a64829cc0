#pragma once

#include "platform/defaults/UserDefaults.h"
#include "platform/dialogs/ScriptedDialogs.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "platform/time/Clock.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/FileAccessServices.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/tabs/WorkspaceChangeScope.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace lumaroo::test {

// What a concern's component works with when a test builds it on its own rather than inside a whole workspace:
// the context over a change scope that writes down, by group name, what it delivers and in what order, with a
// manual clock and task runner, scripted dialogs and the English string table. A fixture derives from it and
// declares the components it needs after it, so that they can take the context.
struct ComponentContext {
    UserDefaults defaults;
    ManualClock clock;
    ManualTaskRunner runner{clock};
    ScriptedDialogs dialogs;
    AppLocalization localization{defaults, {{QStringLiteral("en-US")}, QLocale(QLocale::English)}};
    const EnglishTexts english{localization};

    QStringList delivered;
    WorkspaceChangeScope<QString> scope;
    WorkspaceTabs tabs{localization};
    WorkspaceStatus status{QString(), announcer(QStringLiteral("status"))};
    WorkspaceContext context{{[this] { scope.enter(); }, [this] { endOperation(); }},
                             status,
                             clock,
                             FileAccessServices::platform(),
                             localization,
                             dialogs,
                             tabs};

    // A group's announcement: delivered at once outside an operation, else held until the outermost one ends.
    std::function<void()> announcer(QString group)
    {
        return [this, group] {
            if (scope.announcesNow(group))
                delivered.append(group);
        };
    }

    void endOperation()
    {
        if (!scope.leave())
            return;
        while (const std::optional<QString> group = scope.takeNextToDeliver())
            delivered.append(*group);
    }
};

} // namespace lumaroo::test
