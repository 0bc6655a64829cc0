#include "VisualPieceModel.h"
#include "VisualSurfaceHarness.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QRandomGenerator>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

void replaceThroughTheView(QRandomGenerator& random, MacVisualWorkspaceTextView& view, TextRange range,
                           const QString& replacement)
{
    view.setSelectedRange(range);
    if (replacement.isEmpty()) {
        QTest::keyClick(&view, random.bounded(2) ? Qt::Key_Backspace : Qt::Key_Delete);
    } else if (replacement.size() == 1) {
        QTest::keyClicks(&view, replacement);
    } else if (random.bounded(2)) {
        QInputMethodEvent commit(QString(), {});
        commit.setCommitString(replacement);
        QApplication::sendEvent(&view, &commit);
    } else {
        // Pasted text goes in as Markdown source through the visual host, which this harness has none of; typed
        // keys are the other path by which several characters reach the view.
        QTest::keyClicks(&view, replacement);
    }
}

// Edits inside the words of a piece change the source exactly as the model says; edits across syntax the display
// hides are refused and change nothing.
TEST(MacVisualNativeSurfaceModel, EditsInsideWordsMapExactlyAndEditsAcrossHiddenSyntaxAreRefused)
{
    const QStringList replacements = {QString(), QStringLiteral("q"), QStringLiteral("new words"), QStringLiteral(" ")};
    for (int seed = 0; seed < 4; ++seed) {
        QRandomGenerator random(quint32(1000 + seed));
        PieceModel model = makeModel(random);
        auto harness = VisualSurfaceHarness::make(model.source());
        ASSERT_EQ(harness->view().rawText().toStdString(), model.display().toStdString());
        MacVisualWorkspaceTextView& view = harness->view();
        view.show();
        view.setFocus();
        for (int step = 0; step < 40; ++step) {
            const QString replacement = replacements.at(random.bounded(int(replacements.size())));
            const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
            if (random.bounded(3) != 0) {
                // Inside one piece of text, away from both its ends.
                const auto [index, from, to] = model.randomInnerRange(random);
                if (to == from && replacement.isEmpty())
                    continue; // a deletion key would take the character before or after the caret
                replaceThroughTheView(random, view, TextRange{model.displayStart(index) + from, to - from},
                                      replacement);
                model.replaceInText(index, from, to - from, replacement);
                ASSERT_EQ(harness->projection().source.flat().toStdString(), model.source().toStdString()) << where;
                ASSERT_EQ(view.rawText().toStdString(), model.display().toStdString()) << where;
            } else {
                // From inside the text before hidden syntax to inside the text after it.
                const std::optional<qsizetype> boundary = model.randomHiddenBoundary(random);
                if (!boundary)
                    continue;
                const QString before = view.rawText();
                const int refusedBefore = harness->refusedEdits;
                replaceThroughTheView(random, view, TextRange{*boundary - 1, 2}, replacement);
                ASSERT_EQ(view.rawText().toStdString(), before.toStdString()) << where;
                ASSERT_GT(harness->refusedEdits, refusedBefore) << where;
                ASSERT_EQ(harness->projection().source.flat().toStdString(), model.source().toStdString()) << where;
            }
        }
    }
}

} // namespace
} // namespace lumaroo
