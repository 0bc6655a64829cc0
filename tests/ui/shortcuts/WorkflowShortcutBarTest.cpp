/*
 * Presses the workflow bar's buttons over a test workspace and checks what reaches the tabs, the
 * editor, the status message and the scripted dialogs. The fixture owns the services and outlives
 * the bar. Dialogs are never really shown: the fixture's script records each request, and the
 * tests count those records. Availability depends on whether a tab is open, and the bar must
 * follow that while it stands, as tabs come and go.
 */
#include "ui/shortcuts/WorkflowShortcutBar.h"

#include "platform/localization/Localization.h"
#include "ui/shortcuts/ShortcutButton.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/support/CommandFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// The fixture's localisation installs the English table; later suites expect keys to stand for themselves.
struct KeysStandForThemselvesAfterwards {
    // Runs last when the guard is declared first, after the fixture that installed the English
    // table has gone.
    ~KeysStandForThemselvesAfterwards() { installLocalizedStringTable({}); }
};

// The nine keys the bar answers to. The first test compares the bar's button count with nine, so a
// button added there needs its key here too.
const char* const everyButton[] = {"toolbar.new",      "toolbar.open", "toolbar.save", "toolbar.saveAs", "toolbar.pdf",
                                   "toolbar.closeTab", "toolbar.undo", "toolbar.redo", "toolbar.find"};

// The bar's parts of the fixture's workspace, over the fixture's own settings and localisation.
WorkflowShortcutBar::Components barParts(test::CommandFixture& f)
{
    // Matched by position, so the order must stay that of Components.
    return {f->tabs(), f->commands(),      f->documentSaves(), f->exporting(), f->editing(),
            f->find(), f->announcements(), f.defaults,         f.localization};
}

} // namespace

TEST(WorkflowShortcutBar, OnlyNewAndOpenStandWithoutATab)
{
    KeysStandForThemselvesAfterwards keys;
    test::CommandFixture f;
    WorkflowShortcutBar bar(barParts(f));
    ASSERT_EQ(bar.buttons().size(), 9);
    for (const char* key : everyButton) {
        // Wrapped in QByteArray to compare the characters; two plain const char pointers would be
        // compared by address.
        const bool free = QByteArray(key) == "toolbar.new" || QByteArray(key) == "toolbar.open";
        ASSERT_TRUE(bar.button(key)) << key;
        EXPECT_EQ(bar.button(key)->isEnabled(), free) << key;
    }
    // A disabled button does nothing when pressed.
    f->status().setStatusMessage(QStringLiteral("before"));
    // The marker text set just before survives, so the click never reached the find command.
    bar.button("toolbar.find")->click();
    EXPECT_EQ(f->status().statusMessage(), QStringLiteral("before"));

    // One new tab is enough to enable all nine, undo and redo included, though nothing has been
    // typed yet.
    bar.button("toolbar.new")->click();
    ASSERT_EQ(f->tabs().sessions().size(), 1);
    for (const char* key : everyButton)
        EXPECT_TRUE(bar.button(key)->isEnabled()) << key;

    bar.button("toolbar.open")->click();
    // One recorded request means the click asked for a file exactly once.
    EXPECT_EQ(f.dialogs.script.fileChoices.size(), 1);

    // Closing the last tab takes the bar back to its first state.
    bar.button("toolbar.closeTab")->click();
    EXPECT_TRUE(f->tabs().sessions().isEmpty());
    EXPECT_FALSE(bar.button("toolbar.save")->isEnabled());
}

TEST(WorkflowShortcutBar, EditingButtonsActOnTheActiveTab)
{
    KeysStandForThemselvesAfterwards keys;
    test::CommandFixture f;
    const QUuid id = f.openUntitled(QStringLiteral("one"));
    WorkflowShortcutBar bar(barParts(f));

    // The text a tab opens with is no undoable step, so this click only reports that there is
    // nothing to undo.
    bar.button("toolbar.undo")->click();
    EXPECT_EQ(f->status().statusMessage(), localizedString(QStringLiteral("status.nothingToUndo")));
    // One typed change gives undo a step to take back and redo the same step to restore.
    f.type(id, QStringLiteral("one two"));
    bar.button("toolbar.undo")->click();
    EXPECT_EQ(f->editorContent().documentText(id), QStringLiteral("one"));
    bar.button("toolbar.redo")->click();
    EXPECT_EQ(f->editorContent().documentText(id), QStringLiteral("one two"));

    bar.button("toolbar.find")->click();
    EXPECT_TRUE(f->tabs().activeSession().isFindVisible);
}

TEST(WorkflowShortcutBar, ThePdfButtonExportsInTheStandardLookWhateverThePreviewShows)
{
    KeysStandForThemselvesAfterwards keys;
    test::CommandFixture f;
    f.openUntitled(QStringLiteral("# Notes\n\nBody\n"));
    // A platform other than the standard look is chosen first, so the export has something to
    // disturb.
    f->publishing().setSelectedPlatform(PreviewPlatform::wechat);
    WorkflowShortcutBar bar(barParts(f));
    EXPECT_EQ(bar.button("toolbar.pdf")->toolTip(),
              f.localization.localizedFormat(QStringLiteral("help.exportAs"),
                                             {localizedString(QStringLiteral("export.pdf"))}));

    // The click gets as far as asking where to save, and that request allows the pdf suffix alone.
    bar.button("toolbar.pdf")->click();
    ASSERT_EQ(f.dialogs.script.saveLocationChoices.size(), 1);
    EXPECT_EQ(f.dialogs.script.saveLocationChoices.first().allowedSuffixes, QStringList{QStringLiteral("pdf")});
    // The choice of the preview is left as it was.
    EXPECT_EQ(f->publishing().selectedPlatform(), PreviewPlatform::wechat);
}

TEST(WorkflowShortcutBar, ANewThemeRecoloursTheRow)
{
    KeysStandForThemselvesAfterwards keys;
    test::CommandFixture f;
    WorkflowShortcutBar bar(barParts(f));
    const QString before = bar.button("toolbar.new")->styleSheet();
    // Both the bar's own sheet and a button's sheet are kept, since each must change with the
    // theme.
    const QString background = bar.styleSheet();
    f.defaults.set(QStringLiteral("interfaceTheme"), UserDefaultsValue(QStringLiteral("warmQuartz")));
    EXPECT_NE(bar.button("toolbar.new")->styleSheet(), before);
    EXPECT_NE(bar.styleSheet(), background);
}

} // namespace lumaroo
