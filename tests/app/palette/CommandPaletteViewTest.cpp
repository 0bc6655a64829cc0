/*
 * Drives the command palette through its own widgets: which rows it offers, how a query narrows
 * them, and which inputs run a command or close it. The fixture builds one palette over a test
 * workspace and marks it visible. That flag lives in the workspace's sheets rather than in the
 * widget, so tests read it there and set it to true again after each closing. Titles come from a
 * string table installed outside the fixture, which is why the fixture empties it first and a test
 * that fills it empties it at its end.
 */
#include "app/palette/CommandPaletteView.h"

#include "platform/localization/Localization.h"
#include "workspace/commands/WorkspaceCommand.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/support/CommandFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// The palette over a workspace whose image panels are installed (faked), so that only publishing and
// the build decide what is offered.
struct PaletteFixture {
    // Declared before the palette, which is built from its parts. Members are destroyed in reverse
    // order, so the palette goes first.
    test::CommandFixture w;
    std::unique_ptr<CommandPaletteView> palette;
    int insertImagePanels = 0;
    explicit PaletteFixture(const QString& label = QString()) : w(label)
    {
        // With an empty table a title shows as its bare key, such as command.focusMode, and the
        // queries below rely on that.
        installLocalizedStringTable({});
        w->commands().services().showInsertImageDialog = [] {};
        w->commands().services().insertImageFromOpenPanel = [this] { ++insertImagePanels; };
        w->commands().services().presentImageAuthorization = [](const QUuid&) { return ImageAuthorizationAttempt{}; };
        // Starts as true so that a later false proves that something closed the palette.
        w->sheets().setIsCommandPaletteVisible(true);
        palette = std::make_unique<CommandPaletteView>(w->commands(), w->sheets(), w->announcements(), w.defaults,
                                                       w.localization);
        palette->resize(900, 700);
    }
    QStringList ids() const
    {
        QStringList ids;
        for (const WorkspaceCommand& command : palette->shownCommands())
            ids.append(command.id());
        return ids;
    }
};

} // namespace

TEST(CommandPaletteView, RowsFollowPublishingAndTheBuild)
{
    struct Case {
        bool publishing;
        QString label;
        int rows;
    };
    // A build label costs one row, 35 to 34 and 51 to 50, and that row is
    // set-default-markdown-app. Publishing adds 16 rows while wechat is selected.
    for (const Case& c : {Case{false, {}, 35}, Case{false, QStringLiteral("beta"), 34}, Case{true, {}, 51},
                          Case{true, QStringLiteral("beta"), 50}}) {
        PaletteFixture f(c.label);
        // The palette already exists when these settings change, so the counts also show that its
        // list follows them.
        f.w.preferences->setShowsChinesePlatforms(true);
        f.w.preferences->setPublishingEnabled(c.publishing);
        f.w->publishing().setSelectedPlatform(PreviewPlatform::wechat);
        EXPECT_EQ(f.palette->shownCommands().size(), c.rows) << c.publishing << c.label.toStdString();
        EXPECT_EQ(f.palette->rowButtons().size(), c.rows);
        EXPECT_EQ(f.ids().contains(QStringLiteral("set-default-markdown-app")), c.label.isEmpty());
        if (c.publishing && c.label.isEmpty()) {
            // Away from wechat the ten publishing themes go.
            f.w->publishing().setSelectedPlatform(PreviewPlatform::zhihu);
            EXPECT_EQ(f.palette->shownCommands().size(), 41);
        }
    }
}

TEST(CommandPaletteView, QueriesMatchDisplayedTitlesIgnoringCaseAndUntrimmed)
{
    PaletteFixture f;
    // Must come after the fixture, whose constructor empties the table.
    installLocalizedStringTable({{QStringLiteral("command.save"), QStringLiteral("Save document")},
                                 {QStringLiteral("command.newDocument"), QStringLiteral("new document")},
                                 {QStringLiteral("command.open"), QStringLiteral("Open")}});
    f.palette->setQuery(QStringLiteral("DOCUMENT"));
    // The rows keep palette order, so new comes before save whatever the order of the table above.
    EXPECT_EQ(f.ids(), (QStringList{"new", "save"}));
    EXPECT_EQ(f.palette->rowButtons().first()->text(), QStringLiteral("new document"));

    // A single space: exactly the titles with a space (every other title is a bare key).
    f.palette->setQuery(QStringLiteral(" "));
    // Trimming the query would leave nothing to match on, and the list would no longer be these
    // two.
    EXPECT_EQ(f.ids(), (QStringList{"new", "save"}));

    // No match: Return keeps the palette open with its query.
    f.palette->setQuery(QStringLiteral("zzz"));
    EXPECT_TRUE(f.ids().isEmpty());
    QTest::keyClick(f.palette->searchField(), Qt::Key_Return);
    EXPECT_TRUE(f.w->sheets().isCommandPaletteVisible());
    EXPECT_EQ(f.palette->query(), QStringLiteral("zzz"));
    // The table outlives the fixture, so it is emptied for the tests that follow.
    installLocalizedStringTable({});
}

TEST(CommandPaletteView, ReturnRunsTheFirstRowAndCloses)
{
    PaletteFixture f;
    f.w.openUntitled(QStringLiteral("text"));
    f.palette->setQuery(QStringLiteral("command.")); // every plain title, in palette order
    ASSERT_EQ(f.ids().first(), QStringLiteral("new"));
    // Counted after the untitled document was opened, so the one extra tab below can only come
    // from the command.
    const qsizetype tabs = f.w->tabs().sessions().size();
    QTest::keyClick(f.palette->searchField(), Qt::Key_Return);
    EXPECT_EQ(f.w->tabs().sessions().size(), tabs + 1) << "the first match runs, a new document";
    EXPECT_FALSE(f.w->sheets().isCommandPaletteVisible());

    // A click on a row runs that row.
    f.w->sheets().setIsCommandPaletteVisible(true);
    f.palette->setQuery(QStringLiteral("command.focusMode"));
    ASSERT_EQ(f.palette->rowButtons().size(), 1);
    f.palette->rowButtons().first()->click();
    EXPECT_TRUE(f.w->sheets().isFocusMode());
    EXPECT_FALSE(f.w->sheets().isCommandPaletteVisible());
}

TEST(CommandPaletteView, EscapeBackdropAndCloseButtonCloseWithoutRunning)
{
    PaletteFixture f;
    f.palette->show();
    const qsizetype tabs = f.w->tabs().sessions().size();

    QTest::keyClick(f.palette->searchField(), Qt::Key_Escape);
    EXPECT_FALSE(f.w->sheets().isCommandPaletteVisible());

    f.w->sheets().setIsCommandPaletteVisible(true);
    // A point near the corner of the 900 by 700 palette, outside the card.
    QTest::mouseClick(f.palette.get(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(f.w->sheets().isCommandPaletteVisible());

    f.w->sheets().setIsCommandPaletteVisible(true);
    // The event goes to the palette itself, not to the card, so the palette has to tell by
    // position that the card was hit.
    QTest::mouseClick(f.palette.get(), Qt::LeftButton, {}, f.palette->card()->geometry().center());
    EXPECT_TRUE(f.w->sheets().isCommandPaletteVisible()) << "a click on the card is not on the backdrop";
    f.palette->closeButton()->click();
    EXPECT_FALSE(f.w->sheets().isCommandPaletteVisible());
    // None of the closings ran a row. The first row would have opened a document and changed this
    // count.
    EXPECT_EQ(f.w->tabs().sessions().size(), tabs);

    // The host makes a new palette for every showing: it starts empty.
    f.palette->setQuery(QStringLiteral("abc"));
    // Built over the same workspace while the first palette still holds abc, which shows that the
    // query belongs to the view and not to the sheets.
    CommandPaletteView reopened(f.w->commands(), f.w->sheets(), f.w->announcements(), f.w.defaults, f.w.localization);
    EXPECT_TRUE(reopened.query().isEmpty());
    EXPECT_EQ(reopened.card()->width(), CommandPaletteView::cardWidth);
}

} // namespace lumaroo
