/*
 * Starts the application workspace twice on one temporary folder to show which settings reach the
 * second launch and in what form they are read back there.
 */
#include "workspace/core/ApplicationWorkspace.h"

#include "platform/dialogs/ScriptedDialogs.h"
#include "platform/localization/Localization.h"
#include "support/TemporaryDirectory.h"
#include "workspace/core/WorkspaceLanguage.h"
#include "workspace/core/WorkspacePublishing.h"

#include <gtest/gtest.h>

namespace lumaroo {

TEST(ApplicationWorkspace, StartsInTheStoredLanguageAndKeepsItsPreferencesAcrossLaunches)
{
    test::TemporaryDirectory folder;
    ScriptedDialogs dialogs;
    {
        ApplicationWorkspace first(dialogs, folder.path());
        first.defaults().set("appLanguage", "zh_CN");
        first.workspace().publishing().setEditorFontSize(8);
        // Written out before the scope ends, since the second workspace learns of these settings
        // only through the folder.
        first.defaults().synchronize();
    }
    ApplicationWorkspace second(dialogs, folder.path());
    // The 8 comes back as 12, the smallest stored size, and zh_CN as zh-Hans.
    EXPECT_EQ(second.workspace().publishing().editorFontSize(), 12);
    EXPECT_EQ(second.defaults().string("appLanguage"), "zh-Hans");
    EXPECT_EQ(second.defaults().stringList("AppleLanguages"), QStringList{"zh-Hans"});
    EXPECT_EQ(localizedString("status.ready"), "就绪");
    EXPECT_EQ(second.workspace().language().appLanguage(), AppLanguage::zhHans);
    EXPECT_EQ(second.preferences().installationOrigin(), InstallationOrigin::fresh);
    // The string table serves the whole process, so it is emptied for later tests.
    installLocalizedStringTable({});
}

} // namespace lumaroo
