/*
 * Runs a whole SidebarView on a workspace fixture and checks that its outline, recent files,
 * header colours and panel follow the workspace. State goes in through the workspace objects:
 * tabs, recent files, cached outline items and defaults. The view has to react without being told,
 * and its rows, labels or rendered pixels are then read back. Several tests hold on to row
 * pointers or persistent indexes across a change, to tell rows updated in place from rows made
 * again. Presses travel the other way, from a row to the active tab or its selection request.
 */
#include "ui/sidebar/SidebarView.h"

#include "support/TemporaryDirectory.h"
#include "ui/sidebar/DocumentRow.h"
#include "ui/sidebar/OutlineListModel.h"
#include "ui/sidebar/OutlineListView.h"
#include "ui/sidebar/SidebarHeader.h"
#include "ui/sidebar/SidebarSectionTitle.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/OpeningFiles.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// view is declared last because it is built on references into w and has to be destroyed before
// it.
struct ViewFixture {
    test::TemporaryDirectory root;
    test::WorkspaceFixture w;
    std::unique_ptr<SidebarView> view;

    // Tabs, recent files and outline are emptied before the view is built, so it starts from a
    // known state and later rows come only from what a test sets.
    ViewFixture()
    {
        w.tabs().setSessions({});
        w.tabs().setActiveSessionID(std::nullopt);
        w.saving().setRecentFiles({});
        w.derivedState().setCachedOutlineItems({});
        view = std::make_unique<SidebarView>(
            SidebarView::Components{w.tabs(), w.projects(), w.commands(), w.derivedState(), w.saving(), w.find(),
                                    w.announcements(), w.documentOperations(), w.defaults, w.localization});
        view->resize(280, 900);
    }

    QUrl file(const QString& name) { return test::writeFile(root, name, "# Title\n\ntext\n"); }

    // Replaces the whole list rather than adding to it, and fills in only the URL of each entry.
    void setRecentFiles(const QList<QUrl>& urls)
    {
        QList<RecentMarkdownFile> files;
        for (const QUrl& url : urls) {
            RecentMarkdownFile file;
            file.url = url;
            files.append(file);
        }
        w.saving().setRecentFiles(files);
    }

    // The outline's rows by their place in the list: a row made again leaves its old place invalid.
    QList<QPersistentModelIndex> outlineRows() const
    {
        // A persistent index follows its row through changes of the model and turns invalid when
        // the row is removed or the model is reset. Equal lists before and after a change
        // therefore mean that the rows were kept.
        QList<QPersistentModelIndex> rows;
        const OutlineListModel& model = *view->outlineView()->outlineModel();
        for (int row = 0; row < model.rowCount(); ++row)
            rows.append(model.index(row));
        return rows;
    }

    void clickOutlineRow(int row) const
    {
        OutlineListView& outline = *view->outlineView();
        // Item views take their mouse events on the viewport, and visualRect() is in viewport
        // coordinates, so the click must be sent there and not to the view.
        QTest::mouseClick(outline.viewport(), Qt::LeftButton, {},
                          outline.visualRect(outline.model()->index(row, 0)).center());
    }

    // Copies the values as they are now. The copy does not follow later changes, so it has to be
    // taken again after each step.
    QList<DocumentRow::Values> recentValues() const
    {
        QList<DocumentRow::Values> values;
        for (const DocumentRow* row : view->recentRows())
            values.append(row->values());
        return values;
    }

    void type(const QString& text)
    {
        // Needs an active tab, since the ID is dereferenced unchecked. The text is added at the
        // end, so headings before it keep their positions.
        ASSERT_TRUE(w.editorContent().updateSession(*w.tabs().activeSessionID(), [&](DocumentSession& s) {
            s.editingState.replaceMaterializedText(s.text() + text, {0, 0}, DocumentEditOrigin::source);
        }));
    }
};

// The top colour drawn over the bottom one.
QColor over(const QColor& top, const QColor& bottom)
{
    // Source-over blending for colours that are not premultiplied. The bottom contributes only
    // what the top lets through: alpha 0.5 over 0.4 gives 0.5 + 0.4 × 0.5 = 0.7. The channels are
    // divided by that result, so at least one of the two colours must not be fully transparent.
    const double alpha = top.alphaF() + bottom.alphaF() * (1 - top.alphaF());
    const auto channel = [&](double t, double b) {
        return (t * top.alphaF() + b * bottom.alphaF() * (1 - top.alphaF())) / alpha;
    };
    QColor color;
    color.setRgbF(float(channel(top.redF(), bottom.redF())), float(channel(top.greenF(), bottom.greenF())),
                  float(channel(top.blueF(), bottom.blueF())), float(alpha));
    return color;
}

QUrl spelledWith(const QString& path)
{
    // The path goes in as it stands, so parts such as "./" and "sub/../" remain in the URL.
    return QUrl::fromLocalFile(path);
}

} // namespace

TEST(SidebarView, EmptyListsSayWhyInMuted)
{
    ViewFixture f;
    const QColor muted = f.view->sidebarPalette().muted;
    EXPECT_FALSE(f.view->noHeadingsLabel()->isHidden());
    EXPECT_EQ(f.view->noHeadingsLabel()->text(), QStringLiteral("sidebar.noHeadings"));
    EXPECT_EQ(f.view->noHeadingsLabel()->palette().color(QPalette::WindowText), muted);
    EXPECT_FALSE(f.view->noRecentLabel()->isHidden());
    EXPECT_EQ(f.view->noRecentLabel()->text(), QStringLiteral("sidebar.noRecent"));
    EXPECT_EQ(f.view->noRecentLabel()->palette().color(QPalette::WindowText), muted);
    EXPECT_EQ(f.view->outlineTitle()->title(), QStringLiteral("sidebar.outline"));
    EXPECT_EQ(f.view->outlineTitle()->symbolName(), QStringLiteral("list.bullet.indent"));
    EXPECT_EQ(f.view->recentTitle()->title(), QStringLiteral("sidebar.recent"));
    EXPECT_EQ(f.view->recentTitle()->symbolName(), QStringLiteral("clock"));

    // A theme change recolours the texts: the light themes' muted differs from the dark ones'.
    f.w.defaults.set(QStringLiteral("interfaceTheme"), QStringLiteral("arcticFrost"));
    // Setting the preference is enough: the view picks up the new theme from the defaults without
    // a call to it.
    EXPECT_EQ(f.view->interfaceTheme(), InterfaceTheme::arcticFrost);
    EXPECT_EQ(f.view->noRecentLabel()->palette().color(QPalette::WindowText), colorFromHex(QStringLiteral("#7B858E")));

    f.setRecentFiles({f.file(QStringLiteral("a.md"))});
    EXPECT_TRUE(f.view->noRecentLabel()->isHidden());
    EXPECT_EQ(f.view->recentRows().size(), 1);
    // The outline is set directly, with no tab open, so the label and the row depend on the cached
    // items alone.
    f.w.derivedState().setCachedOutlineItems({{1, QStringLiteral("Title"), 0}});
    EXPECT_TRUE(f.view->noHeadingsLabel()->isHidden());
    EXPECT_EQ(f.outlineRows().size(), 1);
}

TEST(SidebarView, RecentRowsNameTheFileAndItsFolder)
{
    ViewFixture f;
    test::EnglishTexts english(f.w.localization);
    const QUrl report = f.file(QStringLiteral("Work/report.final.md"));
    // A name made up of nothing but the suffix: removing it would leave an empty title, so the row
    // shows the whole name. In the other file only the last suffix goes, and report.final remains.
    const QUrl hidden = f.file(QStringLiteral("Work/.md"));
    f.setRecentFiles({report, hidden});

    ASSERT_EQ(f.view->recentRows().size(), 2);
    const QList<DocumentRow::Values> values = f.recentValues();
    EXPECT_EQ(values[0].title, QStringLiteral("report.final"));
    EXPECT_EQ(values[0].subtitle, f.root.filePath(QStringLiteral("Work")));
    EXPECT_EQ(values[1].title, QStringLiteral(".md"));
    // Unlike the title, the tool tip uses the file name with its suffix.
    EXPECT_EQ(f.view->recentRows()[0]->toolTip(), QStringLiteral("Open report.final.md again"));
    EXPECT_FALSE(values[0].isActive || values[0].isDirty);
}

TEST(SidebarView, RecentRowIsActiveThroughOtherSpellingsOfItsPath)
{
    ViewFixture f;
    const QUrl a = f.file(QStringLiteral("Book/a.md"));
    const QUrl b = f.file(QStringLiteral("Book/b.md"));
    // The spellings lead to the same files only once they are cleaned: Book/sub/../b.md becomes
    // Book/b.md. No folder named sub is created, so the match cannot depend on its being there.
    f.setRecentFiles({spelledWith(f.root.filePath(QStringLiteral("Book/./a.md"))),
                      spelledWith(f.root.filePath(QStringLiteral("Book/sub/../b.md")))});

    // Opening puts the file into the recents under its own spelling; the test's spellings go back in.
    ASSERT_TRUE(f.w.documentOperations().openDocument(b));
    f.setRecentFiles({spelledWith(f.root.filePath(QStringLiteral("Book/./a.md"))),
                      spelledWith(f.root.filePath(QStringLiteral("Book/sub/../b.md")))});
    QList<DocumentRow::Values> values = f.recentValues();
    // The size is asserted before the rows are indexed, here and below, because an index past the
    // end of a QList is an error.
    ASSERT_EQ(values.size(), 2);
    EXPECT_FALSE(values[0].isActive);
    EXPECT_TRUE(values[1].isActive);

    ASSERT_TRUE(f.w.documentOperations().openDocument(a));
    f.setRecentFiles({spelledWith(f.root.filePath(QStringLiteral("Book/./a.md"))),
                      spelledWith(f.root.filePath(QStringLiteral("Book/sub/../b.md")))});
    values = f.recentValues();
    ASSERT_EQ(values.size(), 2);
    EXPECT_TRUE(values[0].isActive);
    EXPECT_FALSE(values[1].isActive);

    // An untitled active tab makes no row active.
    f.w.commands().newDocumentCommand();
    // The draft has no file URL that a recent entry could match, although both files were opened
    // before.
    for (const DocumentRow::Values& v : f.recentValues())
        EXPECT_FALSE(v.isActive);
}

TEST(SidebarView, AFileOpenInACleanAndADirtyTabIsShownDirty)
{
    ViewFixture f;
    const QUrl a = f.file(QStringLiteral("a.md"));
    const QUrl other = f.file(QStringLiteral("other.md"));
    // Two sessions share one URL and only the second has unsaved input. The active tab is a third
    // one, so the dirty row must be found by looking through all tabs, not just the active one or
    // the first match.
    DocumentSession clean(QStringLiteral("a"), a);
    DocumentSession dirty(QStringLiteral("a"), a);
    dirty.hasPendingEditorInput = true;
    DocumentSession unrelated(QStringLiteral("o"), other);
    f.w.tabs().setSessions({clean, dirty, unrelated});
    f.w.tabs().setActiveSessionID(unrelated.id);
    f.setRecentFiles({a, other});

    QList<DocumentRow::Values> values = f.recentValues();
    ASSERT_EQ(values.size(), 2);
    EXPECT_TRUE(values[0].isDirty);
    EXPECT_FALSE(values[0].isActive);
    EXPECT_FALSE(values[1].isDirty);
    EXPECT_TRUE(values[1].isActive);

    // The clean tab alone is clean.
    f.w.tabs().setSessions({clean, unrelated});
    // Only the sessions were replaced, and the existing row must lose its mark from that alone.
    // The active ID still names a session in the new list.
    EXPECT_FALSE(f.recentValues()[0].isDirty);
}

TEST(SidebarView, AKeystrokeMarksRowsWithoutMakingThemAgain)
{
    ViewFixture f;
    const QUrl a = f.file(QStringLiteral("a.md"));
    const QUrl b = f.file(QStringLiteral("b.md"));
    ASSERT_TRUE(f.w.documentOperations().openDocument(b));
    // a is opened last so that it is the active tab and receives the typing. The recent list is
    // set only afterwards because opening a file changes it.
    ASSERT_TRUE(f.w.documentOperations().openDocument(a));
    f.setRecentFiles({a, b});
    f.w.derivedState().setCachedOutlineItems({{1, QStringLiteral("Title"), 0}, {2, QStringLiteral("Part"), 10}});
    // Taken before the changes and compared by identity later: equal values in a new row widget
    // would not pass.
    const QList<DocumentRow*> recentRows = f.view->recentRows();
    const QList<QPersistentModelIndex> outlineRows = f.outlineRows();
    ASSERT_EQ(recentRows.size(), 2);
    ASSERT_EQ(outlineRows.size(), 2);
    ASSERT_FALSE(recentRows[0]->values().isDirty);

    f.type(QStringLiteral("more"));
    EXPECT_EQ(f.view->recentRows(), recentRows);
    EXPECT_EQ(f.outlineRows(), outlineRows);
    EXPECT_TRUE(recentRows[0]->values().isDirty);
    EXPECT_FALSE(recentRows[1]->values().isDirty);

    // The caret moving past the second heading makes it the active one, in place.
    ASSERT_TRUE(f.w.editorContent().updateSession(*f.w.tabs().activeSessionID(), [](DocumentSession& s) {
        // The caret at 12 lies past the heading at 10, so that one is active rather than the
        // heading at 0. The last heading at or before the caret counts.
        s.selectedTextRange = {12, 0};
    }));
    EXPECT_EQ(f.outlineRows(), outlineRows);
    EXPECT_FALSE(outlineRows[0].data(OutlineListModel::IsActiveRole).toBool());
    EXPECT_TRUE(outlineRows[1].data(OutlineListModel::IsActiveRole).toBool());

    // The same outline published again keeps its rows; a changed one is made anew.
    f.w.derivedState().setCachedOutlineItems({{1, QStringLiteral("Title"), 0}, {2, QStringLiteral("Part"), 10}});
    EXPECT_EQ(f.outlineRows(), outlineRows);
    f.w.derivedState().setCachedOutlineItems({{1, QStringLiteral("Title"), 0}});
    ASSERT_EQ(f.outlineRows().size(), 1);
    // With the heading at 10 gone, the caret at 12 belongs to the one at 0.
    EXPECT_TRUE(f.outlineRows()[0].data(OutlineListModel::IsActiveRole).toBool());
}

// Typing above the headings moves every one of them: the rows there are show the moved headings, so a long
// document's outline is not made again at each refresh, and a press jumps to where its heading is now.
TEST(SidebarView, MovedHeadingsKeepTheirRowsAndJumpToWhereTheyAreNow)
{
    ViewFixture f;
    const QUrl a =
        test::writeFile(f.root, QStringLiteral("a.md"), "# Title\n\ntext\n## Part\n\nmore\n## End\n\nlast words\n");
    // The locations below match this text: "# Title", a blank line and "text" take 14 characters
    // with their line breaks, so Part starts at 14, and the next 14 put End at 28.
    ASSERT_TRUE(f.w.documentOperations().openDocument(a));
    f.w.derivedState().setCachedOutlineItems(
        {{1, QStringLiteral("Title"), 0}, {2, QStringLiteral("Part"), 14}, {2, QStringLiteral("End"), 28}});
    const QList<QPersistentModelIndex> rows = f.outlineRows();
    ASSERT_EQ(rows.size(), 3);

    // Each heading moves by 2, as if two characters had been typed above it. The third also
    // changes its title and level, which must not cost it its row either.
    f.w.derivedState().setCachedOutlineItems(
        {{1, QStringLiteral("Title"), 2}, {2, QStringLiteral("Part"), 16}, {3, QStringLiteral("Ends"), 30}});
    // Objects given to deleteLater() go only when this event is delivered. Sending it now makes
    // sure that a row merely waiting for deletion does not pass as kept.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(f.outlineRows().size(), 3);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Validity is checked before the comparison, so a lost row is reported as such with its
        // place in the list.
        ASSERT_TRUE(rows[i].isValid()) << i;
        EXPECT_EQ(f.outlineRows()[i], rows[i]) << i;
    }
    EXPECT_EQ(rows[1].data(OutlineListModel::LocationRole).toLongLong(), 16);
    EXPECT_EQ(rows[2].data().toString(), QStringLiteral("Ends"));
    EXPECT_EQ(rows[2].data(OutlineListModel::LevelRole).toInt(), 3);
    EXPECT_EQ(rows[2].data(Qt::AccessibleTextRole).toString(), QStringLiteral("Ends"));

    f.clickOutlineRow(1);
    const DocumentSession session = f.w.tabs().activeSession();
    ASSERT_TRUE(session.selectionRequest.has_value());
    // The jump goes to 16, where Part is now, not to 14, where it was when the row was made.
    EXPECT_EQ(session.selectionRequest->range.location, 16);

    // Fewer headings: the first rows stay, the others go.
    f.w.derivedState().setCachedOutlineItems({{1, QStringLiteral("Title"), 2}});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(f.outlineRows().size(), 1);
    // The row that stays is the same one as at the start, while the indexes of the two removed
    // rows have turned invalid.
    EXPECT_EQ(f.outlineRows()[0], rows[0]);
    EXPECT_FALSE(rows[1].isValid());
    EXPECT_FALSE(rows[2].isValid());
}

// A long document's outline appears whole at once: rows that waited for a later turn to show themselves would
// each lay out the whole column again then, which for thousands of headings holds the window for seconds.
TEST(SidebarView, ANewOutlineShowsEveryRowAtOnce)
{
    ViewFixture f;
    f.view->show();
    // Lets the shown but still empty view finish its first layout, so that what follows measures
    // only the arrival of the outline.
    QCoreApplication::processEvents();
    QList<OutlineItem> items;
    for (int i = 0; i < 400; ++i)
        items.append({2, QStringLiteral("Chapter %1").arg(i), i * 40});
    // No events are processed between this call and the checks, so rows or sizes put off to a
    // later turn would be counted as hidden.
    f.w.derivedState().setCachedOutlineItems(items);
    ASSERT_EQ(f.outlineRows().size(), items.size());
    // Every row is shown when the list is: the list asks at once for the room of all of them.
    const OutlineListView& outline = *f.view->outlineView();
    // A row counts as shown when the list is visible and the row lies wholly within the height the
    // list asks for. With that height granted, the list has no need to scroll its own rows.
    const auto rowShown = [&](const QPersistentModelIndex& row) {
        const QRect rect = outline.visualRect(row);
        return outline.isVisible() && rect.top() >= 0 && rect.bottom() < outline.sizeHint().height();
    };
    // Counts the failures so that a broken layout gives one number instead of up to 400 messages.
    int hidden = 0;
    for (const QPersistentModelIndex& row : f.outlineRows())
        hidden += rowShown(row) ? 0 : 1;
    EXPECT_EQ(hidden, 0);

    // More headings later join the rows there are, shown at once too.
    items.append({3, QStringLiteral("Appendix"), 20'000});
    f.w.derivedState().setCachedOutlineItems(items);
    ASSERT_EQ(f.outlineRows().size(), items.size());
    // The last row is the new one; the first is checked as well because growing the list must not
    // scroll it out at the top.
    EXPECT_TRUE(rowShown(f.outlineRows().last()));
    EXPECT_TRUE(rowShown(f.outlineRows().first()));
}

TEST(SidebarView, PressingARowActsThroughTheWorkspace)
{
    ViewFixture f;
    const QUrl a = f.file(QStringLiteral("a.md"));
    const QUrl b = f.file(QStringLiteral("b.md"));
    ASSERT_TRUE(f.w.documentOperations().openDocument(a));
    f.setRecentFiles({a, b});
    ASSERT_EQ(f.view->recentRows().size(), 2);

    // Opening changes the recent list, which may replace the very row that was pressed.
    QPointer<DocumentRow> pressed = f.view->recentRows()[1];
    // The press must survive the loss of its own row. The QPointer would turn null if the row were
    // deleted, whereas a plain pointer would dangle.
    pressed->click();
    test::finishBackgroundWork();
    EXPECT_EQ(test::activeFileName(f.w.tabs()), QStringLiteral("b.md"));
    // Runs the deletions left over from the change of the recent list before the outline is
    // pressed, so a late effect of them would still show up here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    f.w.derivedState().setCachedOutlineItems({{1, QStringLiteral("Title"), 0}, {2, QStringLiteral("Part"), 9}});
    ASSERT_EQ(f.outlineRows().size(), 2);
    f.clickOutlineRow(1);
    const DocumentSession active = f.w.tabs().activeSession();
    ASSERT_TRUE(active.selectionRequest);
    // Pressing an outline row does not move the caret directly in this check: it leaves a
    // selection request on the active session, at the heading's location.
    EXPECT_EQ(active.selectionRequest->range.location, 9);
}

TEST(SidebarView, PaintsThePanelAndItsEdgeInTheThemeColours)
{
    ViewFixture f;
    f.w.defaults.set(QStringLiteral("interfaceTheme"), QStringLiteral("crystal"));
    f.w.defaults.set(QStringLiteral("crystalOpacityScale"), 1.2);
    // Asks for the background directly with the scale at 1.2, at which crystal's white is expected
    // at 0.36. The opaque sapphireNight colour below is the same whatever the scale.
    const QColor glass = SidebarView::panelBackground(InterfaceTheme::crystal, f.w.defaults);
    EXPECT_EQ(glass.rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(glass.alphaF(), 0.36, 0.005);
    EXPECT_EQ(SidebarView::panelBackground(InterfaceTheme::sapphireNight, f.w.defaults),
              colorFromHex(QStringLiteral("#171D2A")));
    EXPECT_EQ(f.view->sidebarPalette().highlight, colorFromHex(QStringLiteral("#D8F1FC"), 0.92));

    // Taller than the fixture's 900, so that the lowest part of the column holds no section and
    // the samples there meet the panel alone.
    f.view->resize(280, 1400);
    f.view->show();
    QCoreApplication::processEvents();
    QImage image(f.view->size(), QImage::Format_ARGB32_Premultiplied);
    // Starts from full transparency, so the alpha read back is what the view painted and nothing
    // else.
    image.fill(Qt::transparent);
    // Passing only DrawChildren leaves out the window background, which the default flags would
    // paint underneath and which would hide how translucent the panel is.
    f.view->render(&image, {}, {}, QWidget::DrawChildren);
    // Low in the column, below every section, only the panel shows.
    const QColor panel = image.pixelColor(40, image.height() - 20);
    // The panel's own opacity comes on top of the background's, so the two are multiplied.
    EXPECT_NEAR(panel.alphaF(), 0.36 * SidebarView::panelOpacity, 0.01);
    // Not exactly 255, as a translucent white can lose a little to rounding in premultiplied
    // pixels.
    EXPECT_GE(panel.red(), 250);
    // The edge keeps its column beside the scrolling column, whose scroll bar would otherwise cover it.
    const QColor edge = image.pixelColor(image.width() - 1, image.height() - 20);
    // The border is blended over the panel colour as sampled, not as computed, so rounding in the
    // panel does not add to the error at the edge.
    const QColor expected = over(interfaceThemeBorderColor(InterfaceTheme::crystal), panel);
    EXPECT_NEAR(edge.alphaF(), expected.alphaF(), 0.01);
    EXPECT_NEAR(edge.red(), expected.red(), 3);
    EXPECT_NEAR(edge.green(), expected.green(), 3);
    EXPECT_NEAR(edge.blue(), expected.blue(), 3);
}

} // namespace lumaroo
