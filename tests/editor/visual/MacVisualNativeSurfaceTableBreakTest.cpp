// Compositions that start beside a table: the line breaks that give them a paragraph of their own, kept when the
// composition commits text and taken back when it commits nothing, unless the text moved on meanwhile.

#include "VisualSurfaceHarness.h"

#include <QApplication>
#include <QInputMethodEvent>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>

// Readable failures: texts as UTF-8.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace lumaroo {

// GoogleTest looks PrintTo up by argument-dependent lookup, so this overload stands directly in
// lumaroo; inside the unnamed namespace below it would not be found and a failing range would
// print as raw bytes.
static void PrintTo(const TextRange& range, std::ostream* out)
{
    *out << "{" << range.location << ", " << range.length << "}";
}

namespace {

// Displayed as "Para above\n\n<table>\n\nPara below\n".
const QString tableDocument = QStringLiteral("Para above\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nPara below\n");

// One helper covers the three stages of a composition: ("zi", "") shows or updates a pre-edit,
// ("", "字") commits text, and ("", "") cancels. sendEvent delivers synchronously, so the view has
// handled the event when this returns; only work the surface puts off still needs a turn of the
// event loop.
void sendInputMethod(QWidget& view, const QString& preedit, const QString& commit)
{
    QInputMethodEvent event(preedit, {});
    event.setCommitString(commit);
    QApplication::sendEvent(&view, &event);
}

// A harness over `source` that is ready for compositions. The view is shown and focused, and the
// event loop runs once, so that leftover show and focus events are handled here and cannot mix
// with the first pre-edit or with the deferred removal of breaks that the tests time exactly.
std::shared_ptr<VisualSurfaceHarness> composingHarness(const QString& source)
{
    auto harness = VisualSurfaceHarness::make(source);
    harness->composes = true;
    harness->view().show();
    harness->view().setFocus();
    QApplication::processEvents();
    return harness;
}

// Finds the first table by scanning display positions, where a whole table takes one position. In
// tableDocument "Para above" fills 0 to 9 and two line breaks fill 10 and 11, so the result is 12.
// It gives -1 when there is no table, which callers that need exact positions rule out with an
// assertion.
qsizetype tableIndex(const VisualSurfaceHarness& harness)
{
    for (qsizetype i = 0; i < harness.view().textLength(); ++i) {
        if (harness.surface().isTableAttachment(i))
            return i;
    }
    return -1;
}

QString sourceOf(const VisualSurfaceHarness& harness)
{
    return harness.projection().source.flat();
}

// One starting selection and what a composition there must lead to. Positions are display offsets
// from the table's index before the composition, so a break put in front of the table does not
// shift the base they are counted from.
struct BreakCase {
    const char* name;
    // Negative values lie before the table: -9 from index 12 is position 3, between "Par" and "a
    // above".
    qsizetype caretFromTable;
    bool selectsTable = false;
    // Where the pre-edit shows, from the table, and the breaks recorded for it (none: no break).
    qsizetype preeditFromTable;
    // The range covers the inserted line breaks themselves, not the place they were asked for. {1,
    // 2} means two breaks now fill positions 13 and 14.
    std::optional<TextRange> breakFromTable;
    // The source once "字" is committed.
    QString committed;
};

// The number of breaks depends on what already surrounds the caret. Right after the table, at 13,
// two are added and the pre-edit goes to 15, with the old two breaks following it. On the blank
// line, at 14, one is enough to reach the same 15. Before the table one break goes in behind the
// pre-edit, which stays at 12 while the table moves to 13.
const BreakCase breakCases[] = {
    {"caret right after the table", 1, false, 3, TextRange{1, 2},
     QStringLiteral("Para above\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n字\n\nPara below\n")},
    {"table selected, reached from below", 0, true, 3, TextRange{1, 2},
     QStringLiteral("Para above\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n字\n\nPara below\n")},
    {"caret right before the table", 0, false, 0, TextRange{0, 1},
     QStringLiteral("Para above\n\n字\n| a | b |\n|---|---|\n| 1 | 2 |\n\nPara below\n")},
    {"caret on the blank line below the table", 2, false, 3, TextRange{2, 1},
     QStringLiteral("Para above\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n字\nPara below\n")},
    {"caret inside a paragraph", -9, false, -9, std::nullopt,
     QStringLiteral("Par字a above\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nPara below\n")},
};

} // namespace

// Runs each case through pre-edit and commit. The breaks must be in the source while the pre-edit
// is still showing, and the commit must keep them and clear the record, so that nothing takes them
// back later.
TEST(MacVisualNativeSurfaceTableBreak, ACompositionBesideATableGetsBreaksThatStayWhenItCommitsText)
{
    for (const BreakCase& c : breakCases) {
        SCOPED_TRACE(c.name);
        auto harness = composingHarness(tableDocument);
        MacVisualWorkspaceTextView& view = harness->view();
        const qsizetype table = tableIndex(*harness);
        ASSERT_EQ(table, 12);
        view.setSelectedRange({table + c.caretFromTable, c.selectsTable ? 1 : 0});

        sendInputMethod(view, QStringLiteral("zi"), QString());
        ASSERT_TRUE(view.hasMarkedText());
        EXPECT_EQ(view.markedText()->location, table + c.preeditFromTable);
        const std::optional<MacVisualNativeSurface::PreparedTableBreak>& prepared =
            harness->surface().preparedTableBreak;
        ASSERT_EQ(prepared.has_value(), c.breakFromTable.has_value());
        if (prepared) {
            EXPECT_EQ(prepared->range, (TextRange{table + c.breakFromTable->location, c.breakFromTable->length}));
            // The record keeps the source as it stood with the breaks in it. It has to match the
            // current projection here, since a later difference tells that the text has moved on.
            EXPECT_EQ(prepared->source, harness->projection().source);
            EXPECT_EQ(view.rawText().mid(prepared->range.location, prepared->range.length),
                      QString(prepared->range.length, u'\n'));
        }

        sendInputMethod(view, QString(), QStringLiteral("字"));
        QApplication::processEvents();
        EXPECT_FALSE(view.hasMarkedText());
        EXPECT_FALSE(harness->surface().preparedTableBreak.has_value());
        EXPECT_EQ(sourceOf(*harness), c.committed);
        EXPECT_EQ(view.rawText(), harness->projection().displayText.flat());
        // The caret ends behind the one committed character: in the first case 12 + 3 + 1 = 16.
        EXPECT_EQ(view.selectedRange(), (TextRange{table + c.preeditFromTable + 1, 0}));
        EXPECT_TRUE(harness->errors.isEmpty()) << harness->errors.join(", ").toStdString();
        EXPECT_EQ(harness->surface().nativeDepth(), 0);
    }
}

// Runs the same cases but commits nothing. Source, display and table must come back exactly, even
// after the pre-edit has changed once, so the removal has to take out the added breaks and no
// others.
TEST(MacVisualNativeSurfaceTableBreak, ACancelledCompositionLeavesTheSourceExactlyAsItWas)
{
    for (const BreakCase& c : breakCases) {
        SCOPED_TRACE(c.name);
        auto harness = composingHarness(tableDocument);
        MacVisualWorkspaceTextView& view = harness->view();
        const qsizetype table = tableIndex(*harness);
        ASSERT_EQ(table, 12);
        const QString shownBefore = view.rawText();
        view.setSelectedRange({table + c.caretFromTable, c.selectsTable ? 1 : 0});

        sendInputMethod(view, QStringLiteral("zi"), QString());
        sendInputMethod(view, QStringLiteral("zhi"), QString());
        ASSERT_TRUE(view.hasMarkedText());
        sendInputMethod(view, QString(), QString());
        EXPECT_FALSE(view.hasMarkedText());
        // The record is already gone here although the breaks are still in the text, so the
        // pending removal cannot depend on this field.
        EXPECT_FALSE(harness->surface().preparedTableBreak.has_value());
        // The breaks go on the next turn of the event loop, as an edit of their own.
        QApplication::processEvents();

        EXPECT_EQ(sourceOf(*harness), tableDocument);
        EXPECT_EQ(view.rawText(), shownBefore);
        EXPECT_EQ(view.rawText(), harness->projection().displayText.flat());
        EXPECT_FALSE(harness->hasPendingEdit());
        EXPECT_FALSE(harness->surface().bypassesTablePolicy);
        EXPECT_TRUE(harness->errors.isEmpty()) << harness->errors.join(", ").toStdString();
        EXPECT_EQ(harness->surface().nativeDepth(), 0);
        // The table is still whole and the caret is back where the composition was asked for.
        EXPECT_TRUE(harness->surface().isTableAttachment(table));
        // The caret is compared only where breaks were added at a plain caret. For the selected
        // table the case checks the text and the table, not which selection comes back.
        if (c.breakFromTable && !c.selectsTable) {
            EXPECT_EQ(view.selectedRange(), (TextRange{table + c.caretFromTable, 0}));
        }
    }
}

// Uses the gap between a cancel and the turn of the event loop that would remove the breaks. Each
// case changes one thing in that gap, the source or the selection, and either is enough to make
// the removal stand down and leave the breaks as ordinary text.
TEST(MacVisualNativeSurfaceTableBreak, BreaksThatCanNoLongerBeVouchedForStay)
{
    struct Case {
        const char* name;
        std::function<void(VisualSurfaceHarness&)> inBetween;
    };
    const Case cases[] = {
        {"the source changed elsewhere",
         [](VisualSurfaceHarness& harness) {
             const qsizetype below = harness.projection().source.flat().indexOf(QStringLiteral("below"));
             ASSERT_TRUE(harness.replaceSource(
                 DocumentTextPatch{{below, 5}, QStringLiteral("below"), QStringLiteral("under")}));
         }},
        {"the caret moved",
         [](VisualSurfaceHarness& harness) {
             harness.view().setSelectedRange({2, 0});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto harness = composingHarness(tableDocument);
        MacVisualWorkspaceTextView& view = harness->view();
        const qsizetype table = tableIndex(*harness);
        view.setSelectedRange({table + 1, 0});
        sendInputMethod(view, QStringLiteral("zi"), QString());
        ASSERT_TRUE(harness->surface().preparedTableBreak.has_value());
        sendInputMethod(view, QString(), QString());

        c.inBetween(*harness);
        const QString sourceBefore = sourceOf(*harness);
        // Shows that the breaks are still there before the event loop runs: two original ones and
        // two added ones give four in a row. Without this check the test could pass on a source
        // that had no breaks left to keep.
        ASSERT_TRUE(sourceBefore.contains(QStringLiteral("| 1 | 2 |\n\n\n\nPara")));
        QApplication::processEvents();

        EXPECT_EQ(sourceOf(*harness), sourceBefore);
        EXPECT_EQ(view.rawText(), harness->projection().displayText.flat());
        EXPECT_FALSE(harness->surface().bypassesTablePolicy);
    }
}

// The harness refuses the edit that would place the breaks. The composition must then end at once,
// with no marked text, no record and the caret still at 13, because going on would show a pre-edit
// in a place that has no paragraph for it.
TEST(MacVisualNativeSurfaceTableBreak, ABreakThatCannotBePlacedDropsThePreeditAndChangesNothing)
{
    auto harness = composingHarness(tableDocument);
    MacVisualWorkspaceTextView& view = harness->view();
    const qsizetype table = tableIndex(*harness);
    view.setSelectedRange({table + 1, 0});
    harness->refusesEverything = true;

    sendInputMethod(view, QStringLiteral("zi"), QString());

    EXPECT_FALSE(view.hasMarkedText());
    EXPECT_FALSE(harness->hasComposition());
    EXPECT_FALSE(harness->surface().preparedTableBreak.has_value());
    EXPECT_EQ(view.rawText(), harness->surface().displayBaseline());
    EXPECT_EQ(sourceOf(*harness), tableDocument);
    EXPECT_EQ(view.selectedRange(), (TextRange{table + 1, 0}));
    EXPECT_EQ(harness->surface().nativeDepth(), 0);
}

// Covers two situations in which a composition beside the table must not add breaks: input
// switched off for the surface, and a pre-edit that is already showing.
TEST(MacVisualNativeSurfaceTableBreak, NoBreakWhileTheViewTakesNoInputOrAPreeditIsShown)
{
    auto harness = composingHarness(tableDocument);
    MacVisualWorkspaceTextView& view = harness->view();
    const qsizetype table = tableIndex(*harness);

    // Route input off: the surface adds nothing (the view refuses the composition itself).
    view.setSelectedRange({table + 1, 0});
    harness->surface().routeInputEnabled = false;
    // The result is true although nothing was inserted: having no break to add does not count as a
    // failure to place one.
    EXPECT_TRUE(harness->surface().prepareTableBreakForComposition(QStringLiteral("zi")));
    EXPECT_EQ(view.rawText(), harness->surface().displayBaseline());
    harness->surface().routeInputEnabled = true;

    // A pre-edit that moves on within one composition adds nothing more.
    sendInputMethod(view, QStringLiteral("zi"), QString());
    const QString withBreaks = view.rawText();
    sendInputMethod(view, QStringLiteral("zhi"), QString());
    sendInputMethod(view, QStringLiteral("zhid"), QString());
    EXPECT_EQ(view.rawText(), withBreaks);
    // Still the two breaks of the first pre-edit, at 13 and 14. Adding more with each update would
    // lengthen the range or move it.
    EXPECT_EQ(harness->surface().preparedTableBreak->range, (TextRange{table + 1, 2}));
}

} // namespace lumaroo
