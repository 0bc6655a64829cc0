/*
 * Checks how the result sheet shows an answer next to its original, as two text columns or as a
 * line diff. The fixture opens a document and finishes an action with a given answer; the tests
 * then change the session's text or status, or click a mode button, and read the widgets. Streamed
 * text reaches the column by frames and a diff is computed away from the main thread, so tests
 * must run the event loop before they read either result. Which face of the diff view is visible
 * tells whether that computation is done.
 */
#include "ui/ai/AIResultPreview.h"

#include "ai/text/AILocalizedText.h"
#include "platform/localization/Localization.h"
#include "ui/ai/AIDiffListModel.h"
#include "ui/ai/AIResultSheetFixture.h"
#include "ui/ai/AITextPreviewColumn.h"

#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using Status = AIResultState::Status;
using Mode = AIResultSheet::ResultPreviewMode;

// One line of the diff as the list displays it. An empty line is displayed as a single space, so
// that is what expected rows must contain for it.
struct Row {
    LineDiffKind kind;
    QString shown;
    bool operator==(const Row&) const = default;
};

// GoogleTest finds this through the namespace of Row and uses it in failure messages; the kind is
// printed as its number.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << int(row.kind) << ":" << row.shown.toStdString();
}

AITextPreviewColumn* resultColumn(const test::AIResultSheetFixture& f)
{
    return f.find<AITextPreviewColumn>("aiResultResultColumn");
}

void chooseMode(const test::AIResultSheetFixture& f, Mode mode)
{
    f.find<QToolButton>(mode == Mode::diff ? "ai.result.previewDiff" : "ai.result.previewSideBySide")->click();
}

// The face the diff view shows: the list, the too-large verdict or the progress indicator.
QString diffFace(const test::AIResultSheetFixture& f)
{
    for (const char* face : {"aiResultDiffList", "aiResultDiffTooLarge", "aiResultDiffProgress"}) {
        if (f.shows(face))
            return face;
    }
    // Empty while none of the three is visible, as in side-by-side mode.
    return {};
}

// Runs the event loop until the progress face is gone, for 30 seconds at most. Showing no face at
// all also ends the wait, so callers still check what is shown afterwards.
bool waitForDiffFace(const test::AIResultSheetFixture& f)
{
    return QTest::qWaitFor([&] { return diffFace(f) != "aiResultDiffProgress"; }, 30'000);
}

QList<Row> shownRows(const test::AIResultSheetFixture& f)
{
    QList<Row> rows;
    const QAbstractItemModel* model = f.find<QListView>("aiResultDiffList")->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        rows.append({LineDiffKind(index.data(AIDiffListModel::kindRole).toInt()), index.data().toString()});
    }
    return rows;
}

// The column replaces an empty answer with an ellipsis at once when the run is done. While
// streaming it gathers updates, and when the new text merely extends the old, it adds only the
// tail.
TEST(AIResultPreview, AnEmptyAnswerShowsAnEllipsisAndAStreamedOneAtMostOncePerFrame)
{
    test::AIResultSheetFixture f;
    f.open("Para one.\n");
    ASSERT_NE(f.finish(AITextAction::polish(), {0, 9}, "Better."), nullptr);
    const auto state = f.ai().session();
    EXPECT_EQ(f.find<AITextPreviewColumn>("aiResultOriginalColumn")->textView()->toPlainText(), "Para one.");
    EXPECT_EQ(resultColumn(f)->textView()->toPlainText(), "Better.");

    state->setText(QString());
    EXPECT_EQ(resultColumn(f)->textView()->toPlainText(), "\u2026");

    // Each element of a stream is the whole answer so far; the column lays out only what reached it by a frame.
    state->setStatus(Status::streaming);
    EXPECT_FALSE(f.shows("aiResultPreviewModeRow"));
    int changes = 0;
    int lastChangeAt = -1;
    // Records how often the document changes and where, which tells an append from a complete
    // replacement even though both end in the same text.
    QObject::connect(resultColumn(f)->textView()->document(), &QTextDocument::contentsChange, [&](int from, int, int) {
        ++changes;
        lastChangeAt = from;
    });
    QString answer;
    // The loop never returns to the event loop, so no frame can pass between the 200 updates and
    // the column still shows the ellipsis afterwards.
    for (int part = 0; part < 200; ++part) {
        answer += QStringLiteral("word%1 ").arg(part);
        state->setText(answer);
    }
    EXPECT_EQ(resultColumn(f)->textView()->toPlainText(), "\u2026") << "nothing before the frame";
    ASSERT_TRUE(QTest::qWaitFor([&] { return resultColumn(f)->text() == answer; }, 5'000));
    // Counts document changes, not updates: 200 texts may cost two changes at the most.
    EXPECT_LE(changes, 2);
    state->setText(answer + "more");
    ASSERT_TRUE(QTest::qWaitFor([&] { return resultColumn(f)->text() == answer + "more"; }, 5'000));
    EXPECT_EQ(resultColumn(f)->textView()->toPlainText(), answer + "more");
    EXPECT_EQ(lastChangeAt, answer.size()) << "appended to what was shown, not laid out again";
}

// A changed line is shown as a removal followed by an addition, so "two" becoming "TWO" gives two
// rows and counts once on both sides of the summary. Identical texts still list their lines, with
// both counts at 0.
TEST(AIResultPreview, DiffShowsRowsAndSummaryForTheAnswer)
{
    struct Case {
        const char* name;
        QString input;
        QString answer;
        QList<Row> rows;
        QStringList summary;
    } cases[] = {
        {"one middle line changed",
         "one\ntwo\nthree",
         "one\nTWO\nthree",
         {{LineDiffKind::same, "one"},
          {LineDiffKind::removed, "two"},
          {LineDiffKind::added, "TWO"},
          {LineDiffKind::same, "three"}},
         {"1", "1"}},
        {"identical, with an empty line",
         "one\n\nthree",
         "one\n\nthree",
         {{LineDiffKind::same, "one"}, {LineDiffKind::same, " "}, {LineDiffKind::same, "three"}},
         {"0", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::AIResultSheetFixture f;
        f.open(c.input);
        ASSERT_NE(f.finish(AITextAction::polish(), {0, c.input.size()}, c.answer), nullptr);
        EXPECT_TRUE(f.shows("aiResultPreviewModeRow"));
        EXPECT_TRUE(f.shows("aiResultSideBySide"));

        chooseMode(f, Mode::diff);
        EXPECT_EQ(f.sheet()->preview().previewMode(), Mode::diff);
        // Read straight after the click, before the event loop can deliver a result, so the
        // progress face must be showing.
        EXPECT_EQ(diffFace(f), "aiResultDiffProgress") << "computed away from the main thread";
        ASSERT_TRUE(waitForDiffFace(f));
        EXPECT_EQ(diffFace(f), "aiResultDiffList");
        EXPECT_EQ(shownRows(f), c.rows);
        EXPECT_EQ(f.find<QLabel>("aiResultDiffSummary")->text(), aiLocalizedFormat("ai.result.diffSummary", c.summary));
    }
}

TEST(AIResultPreview, TooLargeVerdictComesBackWithoutANewComputation)
{
    test::AIResultSheetFixture f;
    QString input;
    for (int line = 0; line < 1501; ++line)
        input += QStringLiteral("line %1\n").arg(line);
    // Drops the last line end, which leaves exactly 1501 lines and no empty one after them.
    input.chop(1);
    f.open(input);
    ASSERT_NE(f.finish(AITextAction::polish(), {0, input.size()}, "Short."), nullptr);
    const AIResultPreview& preview = f.sheet()->preview();

    chooseMode(f, Mode::diff);
    ASSERT_TRUE(waitForDiffFace(f));
    EXPECT_EQ(diffFace(f), "aiResultDiffTooLarge");
    EXPECT_EQ(f.find<QLabel>("aiResultDiffTooLarge")->text(), localizedString("ai.result.diffTooLarge"));
    EXPECT_EQ(preview.diffComputationCount(), 1);

    chooseMode(f, Mode::sideBySide);
    EXPECT_TRUE(f.shows("aiResultSideBySide"));
    chooseMode(f, Mode::diff);
    // There is no wait before this check: the verdict from the first visit is kept, and the
    // unchanged count proves that nothing was computed again.
    EXPECT_EQ(diffFace(f), "aiResultDiffTooLarge") << "at once";
    EXPECT_EQ(preview.diffComputationCount(), 1);
}

TEST(AIResultPreview, ARetryWithTheModeOnDiffShowsTheNewAnswersDiff)
{
    test::AIResultSheetFixture f;
    f.open("one\ntwo\nthree");
    AIResultSheet* sheet = f.finish(AITextAction::polish(), {0, 13}, "one\nfirst\nthree");
    ASSERT_NE(sheet, nullptr);
    chooseMode(f, Mode::diff);
    ASSERT_TRUE(waitForDiffFace(f));
    // Row 2 because the list reads "one", the removed "two", then the added line.
    ASSERT_EQ(shownRows(f).at(2), (Row{LineDiffKind::added, "first"}));

    // The model's answer is replaced before the click, since the retry is already streaming when
    // the click returns.
    f.onDevice->answer = "one\nsecond\nthree";
    f.find<QPushButton>("ai.action.retry")->click();
    ASSERT_EQ(f.ai().session()->status(), Status::streaming);
    EXPECT_TRUE(f.shows("aiResultSideBySide")) << "a streaming run shows side by side";
    EXPECT_FALSE(f.shows("aiResultPreviewModeRow"));

    ASSERT_TRUE(f.waitForStatus(Status::done));
    EXPECT_EQ(f.sheet(), sheet) << "a retry keeps the sheet";
    EXPECT_EQ(sheet->preview().previewMode(), Mode::diff) << "and its mode";
    ASSERT_TRUE(waitForDiffFace(f));
    // The new answer is compared with the original document and not with the previous answer, so
    // the removed line is "two" and "first" appears nowhere.
    EXPECT_EQ(shownRows(f), (QList<Row>{{LineDiffKind::same, "one"},
                                        {LineDiffKind::removed, "two"},
                                        {LineDiffKind::added, "second"},
                                        {LineDiffKind::same, "three"}}));
    EXPECT_EQ(sheet->preview().diffSourceText(), "one\nsecond\nthree");
    // One computation for each finished answer; the streaming phase in between has added none.
    EXPECT_EQ(sheet->preview().diffComputationCount(), 2);
}

} // namespace
} // namespace lumaroo
