/*
 * Checks the editing mode section as it sits in the settings view over a started workspace. Its
 * widgets depend on whether the visual editor is available: either a picker over the two modes or
 * a label that names the source editor, with the other one left null. A choice goes from the
 * picker to the workspace, which stores or refuses it, and the picker then shows the mode that the
 * workspace holds.
 */
#include "app/settings/EditorModeSettingsSection.h"

#include "app/settings/AppSettingsView.h"
#include "app/settings/SegmentedPicker.h"
#include "document/editing/EditorContentParticipantFakes.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// The section as the settings window holds it, over the real workspace.
struct SectionFixture {
    test::WorkspaceFixture w;
    // Built after w, whose localization it takes, and destroyed before it. The literal "Source
    // Editor" below relies on English texts.
    test::EnglishTexts english{w.localization};
    std::unique_ptr<AppSettingsView> view;

    explicit SectionFixture(bool visualAvailable)
    {
        // Set before the workspace starts and the view is built, because the widgets that the
        // section makes depend on it.
        w.visualEditorAvailable = visualAvailable;
        w.start();
        view = std::make_unique<AppSettingsView>(
            AppSettingsView::Components{w.writingPreferences(), w.announcements(), w.sheets(), w.publishing(),
                                        w.language(), w.commands(), w.defaultApplication(), w.assistant(), w.defaults});
        view->show();
    }

    EditorModeSettingsSection* section() const
    {
        return view->widget()->findChild<EditorModeSettingsSection*>(QStringLiteral("editorModeSettingsSection"));
    }
    WritingPreferences& preferences() { return w.writingPreferences(); }
};

} // namespace

TEST(EditorModeSettingsSection, WithoutTheVisualEditorNamesTheSourceEditorAndSaysWhy)
{
    SectionFixture f(false);
    EditorModeSettingsSection* section = f.section();
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->picker(), nullptr);
    ASSERT_NE(section->fixedModeLabel(), nullptr);
    EXPECT_EQ(section->titleLabel()->text(), localizedString(QStringLiteral("settings.defaultEditingMode")));
    EXPECT_EQ(section->fixedModeLabel()->text(), "Source Editor");
    EXPECT_EQ(section->noteLabel()->text(), localizedString(QStringLiteral("settings.editing.visualUnavailable")));
    // If a lookup gave back the key itself, the comparison above would still pass; this one rules
    // that out.
    EXPECT_NE(section->noteLabel()->text(), "settings.editing.visualUnavailable");
}

TEST(EditorModeSettingsSection, ThePickerShowsAndChangesTheStoredPreference)
{
    SectionFixture f(true);
    EditorModeSettingsSection* section = f.section();
    ASSERT_NE(section, nullptr);
    SegmentedPicker* picker = section->picker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(section->fixedModeLabel(), nullptr);
    EXPECT_EQ(picker->values(), (QStringList{"source", "visual"}));
    EXPECT_EQ(picker->currentValue(), "source");
    EXPECT_EQ(section->noteLabel()->text(), localizedString(QStringLiteral("settings.editing.remembered")));

    picker->choose(QStringLiteral("visual"));
    EXPECT_EQ(f.preferences().preferredEditorExperience(), EditorExperience::visual);
    // The generation goes from 0 to 1 with the first real change, and choosing the stored mode
    // again leaves it at 1.
    EXPECT_EQ(f.preferences().editorPreferenceGeneration(), 1);
    EXPECT_EQ(f.w.defaults.string(QStringLiteral("editor.experience")), "visual");
    EXPECT_FALSE(f.preferences().isEditorOnboardingPresented());

    // The stored mode chosen again is no change: the tabs keep the modes they were switched to.
    picker->choose(QStringLiteral("visual"));
    EXPECT_EQ(f.preferences().editorPreferenceGeneration(), 1);

    // A change made elsewhere (the menu's command) shows at once.
    f.w.commands().selectEditorExperience(EditorExperience::source);
    EXPECT_EQ(picker->currentValue(), "source");
}

TEST(EditorModeSettingsSection, AChoiceTheWorkspaceRefusesSnapsBack)
{
    SectionFixture f(true);
    DocumentSession tab(QStringLiteral("draft\n"));
    f.w.tabs().setSessions({tab});
    f.w.tabs().setActiveSessionID(tab.id);
    const auto editor = std::make_shared<test::FakeSourceEditor>("composing", tab.id, tab.text());
    // Marked text is input that an input method is still composing. With such an editor registered
    // for the active tab, the workspace refuses to change the mode.
    editor->hasMarkedText = true;
    MarkdownEditorContentBoundary& boundary = f.w.editorContentBoundary();
    const auto registration = boundary.registerParticipant(editor, tab.id);
    QCoreApplication::processEvents();

    SegmentedPicker* picker = f.section()->picker();
    ASSERT_NE(picker, nullptr);
    picker->choose(QStringLiteral("visual"));
    EXPECT_EQ(picker->currentValue(), "source");
    EXPECT_EQ(f.preferences().preferredEditorExperience(), EditorExperience::source);
    EXPECT_EQ(f.preferences().editorPreferenceGeneration(), 0);
    // A refused choice leaves no stored entry at all, not even one that says source.
    EXPECT_FALSE(f.w.defaults.contains(QStringLiteral("editor.experience")));
    // Ends the registration while the boundary, which is reached through the fixture's workspace,
    // still exists.
    boundary.unregisterParticipant(registration, false);
}

} // namespace lumaroo
