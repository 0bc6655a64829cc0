/*
 * Checks that the assistant's settings window replaces its content when the workspace language
 * changes, and not on a bare signal, while the window keeps its 620 by 720 size. The title label
 * is the marker: the same pointer means the content was kept, another one that it was built anew.
 */
#include "app/settings/AISettingsWindowView.h"

#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceLanguage.h"
#include "workspace/support/WorkspaceFixture.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace lumaroo {

TEST(AISettingsWindowView, ALanguageChangeBuildsTheContentAnewInTheNewLanguageAtTheWindowsSize)
{
    test::WorkspaceFixture w;
    AISettingsWindowView view(w.assistant(), w.language(), w.announcements());
    view.show();
    EXPECT_EQ(view.size(), QSize(620, 720));
    QLabel* title = view.widget()->findChild<QLabel*>(QStringLiteral("aiSettingsTitle"));
    ASSERT_NE(title, nullptr);

    emit w.announcements().languageChanged(); // no new refresh identifier: nothing to rebuild
    EXPECT_EQ(view.widget()->findChild<QLabel*>(QStringLiteral("aiSettingsTitle")), title);

    w.language().adoptAppLanguage(AppLanguage::zhHans);
    // From here on title is compared but not followed, as the label behind it may be gone.
    QLabel* rebuilt = view.widget()->findChild<QLabel*>(QStringLiteral("aiSettingsTitle"));
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_NE(rebuilt, title);
    EXPECT_EQ(rebuilt->text(), localizedString(QStringLiteral("ai.settings.open")));
    EXPECT_EQ(view.size(), QSize(620, 720));
    w.language().adoptAppLanguage(AppLanguage::system);
}

} // namespace lumaroo
