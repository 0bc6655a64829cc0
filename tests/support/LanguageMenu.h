/*
 * Finds the menu action whose data holds the language's raw value, triggers it, and runs the event
 * loop until the workspace reports that language.
 */
#pragma once

// Chooses an application language as a writer does, through the Language menu's item.

#include "support/AppFixture.h"
#include "workspace/core/AppLanguage.h"
#include "workspace/core/WorkspaceLanguage.h"

#include <QAction>
#include <QMenuBar>

#include <gtest/gtest.h>

namespace lumaroo::test {

inline void chooseLanguage(AppFixture& f, AppLanguage language)
{
    QAction* chosen = nullptr;
    for (QAction* action : f.window().menuWidget()->findChildren<QAction*>(QStringLiteral("selectLanguage:"))) {
        if (action->data().toString() == appLanguageRawValue(language))
            chosen = action;
    }
    // A missing item ends this helper before the trigger, but the calling test itself continues.
    ASSERT_NE(chosen, nullptr) << appLanguageRawValue(language).toStdString();
    chosen->trigger();
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.language().appLanguage() == language; }));
}

} // namespace lumaroo::test
