/*
 * Drives the real visual text view through seeded pseudo-random steps and checks after each one
 * that its text and objects agree with the projection. The starting Markdown names pictures the
 * test has written to a temporary folder, beside names that have no file there. A step either
 * disturbs the display without editing or presses keys around an object, and the harness's applied
 * and refused counters then decide which further checks run. The plain text comparison has to come
 * before objectMismatches, which indexes the view's text with positions taken from the projection.
 */
#include "VisualSurfaceHarness.h"

#include "editor/visual/VisualDisplayAttributes.h"
#include "editor/visual/images/MacVisualImagePresentation.h"
#include "images/ImageTestFiles.h"
#include "support/TemporaryDirectory.h"

#include <QApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// A document dense with images that exist, images that do not, and tables, between plain paragraphs.
QString attachmentDocument(QRandomGenerator& random)
{
    // Each piece ends in a blank line so that the next one starts a new Markdown block. The %1 is
    // a picture's file name in some pieces and mere text in the table and the numbered line; the
    // names beginning with "missing" match no file the test writes.
    const QStringList pieces = {
        QStringLiteral("Plain words before ![a picture](%1.png) and after.\n\n"),
        QStringLiteral("![](missing-%1.png)\n\n"),
        QStringLiteral("| head | other |\n|---|---|\n| %1 | cell |\n\n"),
        QStringLiteral("Two ![one](%1.png)![two](missing.png) side by side.\n\n"),
        QStringLiteral("Just text number %1 here.\n\n"),
        QStringLiteral("- item with ![icon](%1.png)\n\n"),
    };
    QString document;
    // The number is 8, 16, 24 or 32, the same four sides the test writes as files, so "%1.png"
    // resolves to an existing picture: a draw of 2 gives 8 + 8 * 2 = 24 and "24.png". Changing one
    // set means changing the other.
    for (int i = 0; i < 14; ++i)
        document += pieces.at(random.bounded(int(pieces.size()))).arg(8 + 8 * random.bounded(4));
    return document;
}

// Every object character of the view stands where its projection run does, with the run's record.
QStringList objectMismatches(const VisualSurfaceHarness& harness)
{
    // Mismatches are collected instead of stopping at the first, so a failure lists each misplaced
    // object at once. An empty list means agreement.
    QStringList mismatches;
    const MacVisualNativeSurface& surface = harness.surface();
    const QString& text = harness.view().rawText();
    for (const MarkdownVisualProjection::Run& run :
         harness.projection().runsIntersecting({0, harness.projection().displayUTF16Count})) {
        if (!run.isAttachment())
            continue;
        // A run's display position is used directly as an index into the view's text, so this
        // holds only while the view shows the projection's display text.
        const qsizetype at = run.displayRange.location;
        if (text.at(at) != QChar::ObjectReplacementCharacter)
            mismatches.append(QStringLiteral("no object at %1").arg(at));
        else if (run.image ? !surface.isImageAttachment(at) : !surface.isTableAttachment(at))
            mismatches.append(QStringLiteral("wrong object at %1").arg(at));
    }
    return mismatches;
}

// Random edits next to and over images and tables through the real view, with thumbnails arriving at random moments,
// font sizes and contexts changing and the view scrolling: the view keeps showing exactly the projection, each
// object where its run is, and only edits move the generation.
TEST(MacVisualAttachmentRandom, EditsAroundImagesAndTablesKeepEveryObjectInPlace)
{
    test::TemporaryDirectory folder;
    // The sides give four different picture sizes, from 24 by 16 for side 8 to 96 by 64 for side
    // 32, so an arriving thumbnail can change the height of its line by different amounts.
    for (const int side : {8, 16, 24, 32}) {
        QFile file(folder.filePath(QStringLiteral("%1.png").arg(side)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ImageTestFiles::pngBytes(side * 3, side * 2));
    }
    const int seeds = environmentCount("LUMAROO_VISUAL_FUZZ_SEEDS", 4);
    const int steps = environmentCount("LUMAROO_VISUAL_FUZZ_STEPS", 40);
    int appliedEdits = 0;
    int refusedEdits = 0;
    for (int seed = 0; seed < seeds; ++seed) {
        // The seed alone fixes the document and the sequence of draws: seed 0 starts the generator
        // at 5 and seed 1 at 4104. The seed and step in a failure message therefore tell where to
        // look again.
        QRandomGenerator random(quint32(4099 * seed + 5));
        auto harness = VisualSurfaceHarness::make(attachmentDocument(random));
        MacVisualNativeSurface& surface = harness->surface();
        MacVisualWorkspaceTextView& view = harness->view();
        // The trailing slash makes the URL name a directory. Without it, resolving "8.png" against
        // the URL would replace the folder's own name instead of adding to it. The context stays
        // alive across the steps because one of them raises its revision.
        MacVisualImageResourceContext context{QUrl::fromLocalFile(folder.path() + u'/'), {}, 0};
        surface.setImageResourceContext(context);
        view.resize(500, 300);
        view.show();
        view.setFocus();
        VisualDisplayBuilder builder;
        for (int step = 0; step < steps; ++step) {
            const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
            const quint64 generation = surface.generation();
            const int applied = harness->appliedEdits;
            const int refused = harness->refusedEdits;
            // Held as a value, so it still has the old text after the step has changed the view.
            const QString before = view.rawText();
            // Draws 0 to 3 each take one non-editing case, and 4 to 7 all fall to the default, so
            // about half the steps try an edit.
            switch (random.bounded(8)) {
            case 0:
                // Waiting comes first so that the finished thumbnails have their refreshes queued
                // when the event loop runs.
                surface.imagePresentation().waitForJobs();
                QApplication::processEvents();
                break;
            case 1:
                surface.setRequestedFontSize(12 + random.bounded(15));
                break;
            case 2:
                context.resourceRevision += 1;
                surface.setImageResourceContext(context);
                break;
            case 3:
                // The upper bound of bounded is exclusive, hence the + 1: the very end can be
                // reached, and a view with nothing to scroll draws from 1 and gets 0.
                view.verticalScrollBar()->setValue(random.bounded(view.verticalScrollBar()->maximum() + 1));
                QApplication::processEvents();
                break;
            default: {
                // Next to or over an object: the character before it, after it, or a range across it.
                const QString& text = view.rawText();
                QList<qsizetype> objects;
                for (qsizetype i = 0; i < text.size(); ++i) {
                    if (text.at(i) == QChar::ObjectReplacementCharacter)
                        objects.append(i);
                }
                // With no object left, this leaves the switch only; the checks below still run for
                // the step.
                if (objects.isEmpty())
                    break;
                const qsizetype object = objects.at(random.bounded(int(objects.size())));
                const int shape = random.bounded(4);
                if (shape == 0)
                    view.setSelectedRange(TextRange{object, 0});
                else if (shape == 1)
                    view.setSelectedRange(TextRange{object + 1, 0});
                else if (shape == 2)
                    view.setSelectedRange(TextRange{std::max<qsizetype>(object - 2, 0), 0});
                else
                    view.setSelectedRange(TextRange{std::max<qsizetype>(object - 1, 0),
                                                    std::min<qsizetype>(3, text.size() - object + 1)});
                if (random.bounded(2))
                    QTest::keyClick(&view, random.bounded(2) ? Qt::Key_Backspace : Qt::Key_Delete);
                else
                    QTest::keyClicks(&view, QStringLiteral("x"));
                break;
            }
            }
            // The assertions stop the whole test at the first failure, since later steps would
            // build on a state already known to be wrong.
            ASSERT_EQ(view.rawText().toStdString(), harness->projection().displayText.flat().toStdString()) << where;
            ASSERT_TRUE(surface.makeSurfaceContentSnapshot().isSettled()) << where;
            const QStringList objects = objectMismatches(*harness);
            ASSERT_TRUE(objects.isEmpty()) << where << ": " << objects.join(", ").toStdString();
            // This covers the non-editing steps as well as refused keys: a thumbnail, a font size,
            // a new context or a scroll may change how things look, but not the characters or
            // their generation.
            if (harness->appliedEdits == applied) {
                ASSERT_EQ(surface.generation(), generation) << where << ": no edit, no character change";
                ASSERT_EQ(view.rawText(), before) << where;
            }
            // A refused edit must also leave the formats as a whole new build at the current font
            // size would make them.
            if (harness->refusedEdits > refused && harness->appliedEdits == applied) {
                const QStringList formats = displayMismatches(
                    *view.document(),
                    builder.buildWhole(harness->projection(), VisualDisplayPalette::fromPalette(view.palette()),
                                       surface.appliedFontSize()));
                ASSERT_TRUE(formats.isEmpty()) << where << ": " << formats.join(", ").toStdString();
            }
        }
        // Every format still equals a fresh build once the thumbnails have all arrived.
        surface.imagePresentation().waitForJobs();
        QApplication::processEvents();
        EXPECT_TRUE(
            displayMismatches(*view.document(), builder.buildWhole(harness->projection(),
                                                                   VisualDisplayPalette::fromPalette(view.palette()),
                                                                   surface.appliedFontSize()))
                .isEmpty());
        appliedEdits += harness->appliedEdits;
        refusedEdits += harness->refusedEdits;
    }
    // Both kinds of edit happened: the run checked something.
    EXPECT_GT(appliedEdits, 0);
    EXPECT_GT(refusedEdits, 0);
}

} // namespace
} // namespace lumaroo
