/*
 * Covers commands behind the settings: typography presets, the publishing switch, the line about
 * the default Markdown application, the choice of editor and image insertion. The tests set a
 * value or issue a command, then read the state back from the object that holds it, along with the
 * status message. Messages appear as their keys, so a comparison shows which text was chosen but
 * not how it is worded.
 */
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/commands/WorkspaceDefaultApplication.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/support/CommandFixture.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using test::CommandFixture;

TEST(SettingsCommands, APresetSetsEveryTypographyValueAndReportsEachTime)
{
    CommandFixture f;
    f.publishing().applyTypographyPreset(TypographyPreset::proofreading);
    EXPECT_EQ(f.publishing().editorFontChoice(), EditorFontChoice::monospaced);
    EXPECT_EQ(f.publishing().editorFontSize(), 16);
    EXPECT_EQ(f.publishing().editorLineHeight(), 1.58);
    EXPECT_EQ(f.publishing().editorParagraphSpacing(), 6);
    EXPECT_EQ(f.publishing().editorMaxWidth(), 980);
    EXPECT_EQ(f.publishing().previewFontSize(), 16);
    // The width is also written to the stored defaults under its key, not just held by the
    // publishing object.
    EXPECT_EQ(f.defaults.doubleValue(WorkspacePublishing::editorMaxWidthKey), 980);

    f.publishing().applyTypographyPreset(TypographyPreset::longform);
    EXPECT_EQ(f.publishing().editorFontChoice(), EditorFontChoice::cjkSans);
    EXPECT_EQ(f.publishing().previewFontSize(), 18);
    // Emptied first, because the message of the first application would otherwise still be there.
    // The preset is then applied again with no value left to change, and it has to report all the
    // same.
    f.status().setStatusMessage(QString());
    f.publishing().applyTypographyPreset(TypographyPreset::longform);
    EXPECT_EQ(f.status().statusMessage(), "status.typographyPresetApplied");
    EXPECT_EQ(typographyPresetTitle(TypographyPreset::wechat), "typographyPreset.wechat");
    EXPECT_EQ(editorFontChoiceTitle(EditorFontChoice::songti), "editorFont.songti");
}

TEST(SettingsCommands, ThePublishingSwitchAlwaysReportsItsState)
{
    CommandFixture f;
    f.publishing().setPublishingToolsEnabled(false);
    EXPECT_EQ(f.status().statusMessage(), "publishing.disabled");
    f.publishing().setPublishingToolsEnabled(true);
    EXPECT_TRUE(f.preferences->publishingEnabled());
    EXPECT_EQ(f.status().statusMessage(), "publishing.enabled");

    // The menu's switch only turns the tools off.
    f.publishing().togglePublishingTools();
    EXPECT_FALSE(f.preferences->publishingEnabled());
    EXPECT_EQ(f.status().statusMessage(), "publishing.disabled");
    // The tools are already off at this point. The second toggle leaves them off and points to the
    // settings instead of repeating that they were disabled.
    f.publishing().togglePublishingTools();
    EXPECT_FALSE(f.preferences->publishingEnabled());
    EXPECT_EQ(f.status().statusMessage(), "publishing.enableInSettings");
}

TEST(SettingsCommands, TheDefaultApplicationLineNamesTheHandler)
{
    CommandFixture f;
    struct Case {
        bool isDefault;
        // Both an absent name and a null string stand for an unknown handler and lead to the same
        // text. When this application is the default, the name is not considered, as the first row
        // shows with "Other".
        std::optional<QString> name;
        QString text;
    };
    const Case cases[] = {{true, QString("Other"), "status.defaultMarkdownCurrent"},
                          {false, QString("Other"), "status.defaultMarkdownOther"},
                          {false, QString(), "status.defaultMarkdownUnknown"},
                          {false, std::nullopt, "status.defaultMarkdownUnknown"}};
    for (const Case& c : cases) {
        f.defaultApplication().setIsDefaultMarkdownApp(c.isDefault);
        f.defaultApplication().setCurrentDefaultMarkdownAppName(c.name);
        EXPECT_EQ(f.defaultApplication().defaultMarkdownAppStatusText(), c.text);
    }
}

TEST(SettingsCommands, EditingExperienceOnlyTakesWhatIsOffered)
{
    CommandFixture f;
    // The counter is compared with its value at the start, so the test does not depend on what the
    // fixture has already counted.
    const qint64 generation = f.preferences->editorPreferenceGeneration();
    f.commands().selectEditorExperience(EditorExperience::visual);
    EXPECT_EQ(f.preferences->preferredEditorExperience(), EditorExperience::source);
    EXPECT_EQ(f.preferences->editorPreferenceGeneration(), generation);
    // Source is already the preferred editor, yet choosing it raises the generation by one. The
    // refused choice above leaves both the preference and the counter alone.
    f.commands().selectEditorExperience(EditorExperience::source);
    EXPECT_EQ(f.preferences->editorPreferenceGeneration(), generation + 1);
}

TEST(SettingsCommands, ImageInsertionSelectsTheRangeFirstAndNeedsItsPanel)
{
    CommandFixture f;
    f.openUntitled("one two three");
    int panels = 0;
    f.commands().insertImageReplacingRange({4, 3});
    EXPECT_EQ(panels, 0);
    // The range is checked inside the callback, at the moment the panel would open. Looking at it
    // after the command returns would not show that the selection came first. {4, 3} covers "two"
    // in "one two three".
    f.commands().services().insertImageFromOpenPanel = [&] {
        ++panels;
        EXPECT_EQ(f.tabs().activeSession().selectedTextRange, (DocumentTextRange{4, 3}));
    };
    f.commands().insertImageReplacingRange({4, 3});
    EXPECT_EQ(panels, 1);

    // The panel hook stays set while the tabs are taken away, so an unchanged count shows that the
    // missing document alone stops the command.
    f.tabs().setSessions({});
    f.tabs().setActiveSessionID(std::nullopt);
    f.commands().insertImage();
    EXPECT_EQ(panels, 1);
    EXPECT_EQ(f.status().statusMessage(), "status.noOpenDocument");
}

} // namespace
} // namespace lumaroo
