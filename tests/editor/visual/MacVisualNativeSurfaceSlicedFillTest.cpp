// A display too long to style at once: the view opens with all of its text and the blocks around the selection
// styled, the rest gets its styles in slices on later turns of the event loop, and input that comes meanwhile lands
// where it was typed with the display ending exactly as a whole fill would have styled it.

#include "VisualSurfaceHarness.h"

#include <QApplication>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// Sections with every kind of block, until the display is well past what is styled at once.
QString longSource()
{
    QString source;
    for (int k = 0; source.size() < MacVisualNativeSurface::styledAtOnceLimit * 2; ++k) {
        source += QStringLiteral("# Heading %1\n\nSome **bold** text and *slanted* words with `code`, paragraph %1 "
                                 "ends.\n\n- item one\n- [ ] task two\n\n> a quote %1\n\n| a | b |\n|---|---|\n"
                                 "| 1 | 2 |\n\n![picture %1](missing.png)\n\n")
                      .arg(k);
    }
    return source;
}

VisualAttributedString freshDisplay(const VisualSurfaceHarness& harness)
{
    VisualDisplayBuilder builder;
    return builder.buildWhole(harness.projection(), VisualDisplayPalette::fromPalette(harness.view().palette()),
                              harness.surface().appliedFontSize());
}

bool stylesSettle(const VisualSurfaceHarness& harness)
{
    return QTest::qWaitFor([&] { return harness.surface().styleBacklog().isEmpty(); }, 60'000);
}

// Whether the blocks around a display position already carry the styles a fresh build gives them.
bool styledAround(VisualSurfaceHarness& harness, qsizetype position)
{
    const ProjectionRange blocks = VisualDisplayBuilder::wholeBlocks(
        harness.projection(), ProjectionRange{std::max<qsizetype>(position - 50, 0), 100});
    VisualDisplayBuilder builder;
    const VisualAttributedString display =
        builder.build(harness.projection(), blocks, VisualDisplayPalette::fromPalette(harness.view().palette()),
                      harness.surface().appliedFontSize());
    bool differs = false;
    harness.view().withFormatChangesOnly(
        [&] { differs = VisualDisplayBuilder::restyleDocument(*harness.view().document(), display, blocks.location); });
    return !differs;
}

TEST(MacVisualNativeSurfaceSlicedFill, ALongDisplayOpensStyledAroundTheSelectionAndEndsStyledWhole)
{
    const QString source = longSource();
    const qsizetype caret = source.indexOf(QStringLiteral("paragraph 300 ends")) + 10;
    auto harness = VisualSurfaceHarness::make(source, 16, DocumentTextRange{caret, 0});
    MacVisualWorkspaceTextView& view = harness->view();

    EXPECT_EQ(view.rawText(), harness->projection().displayText.flat()) << "the text is whole from the start";
    ASSERT_FALSE(harness->surface().styleBacklog().isEmpty()) << "the display was short enough to style at once";
    EXPECT_TRUE(styledAround(*harness, view.selectedRange().location));
    EXPECT_TRUE(harness->surface().makeSurfaceContentSnapshot().isSettled());

    ASSERT_TRUE(stylesSettle(*harness));
    EXPECT_EQ(displayMismatches(*view.document(), freshDisplay(*harness)), QStringList());
    EXPECT_EQ(harness->surface().generation(), 0u) << "styling changed characters";
}

TEST(MacVisualNativeSurfaceSlicedFill, InputBeforeTheStylesArriveLandsWhereItWasTyped)
{
    const QString source = longSource();
    const qsizetype caret = source.indexOf(QStringLiteral("paragraph 300 ends")) + 10;
    auto harness = VisualSurfaceHarness::make(source, 16, DocumentTextRange{caret, 0});
    MacVisualWorkspaceTextView& view = harness->view();
    view.setFocus();
    ASSERT_FALSE(harness->surface().styleBacklog().isEmpty());

    // At the caret the view opened on, then far up in text still waiting for its styles.
    QTest::keyClicks(&view, QStringLiteral("xyz"));
    const qsizetype far = harness->projection().displayText.flat().indexOf(QStringLiteral("paragraph 2 ends"));
    view.setSelectedRange(TextRange{far, 0});
    EXPECT_TRUE(styledAround(*harness, far)) << "the caret's lines are styled before anything reads them";
    QTest::keyClicks(&view, QStringLiteral("abc"));
    // And a change from elsewhere at the very end, also still waiting.
    const qsizetype end = harness->projection().source.size();
    ASSERT_TRUE(
        harness->replaceSource(DocumentTextPatch{DocumentTextRange{end, 0}, QString(), QStringLiteral("Tail.\n")}));
    ASSERT_FALSE(harness->surface().styleBacklog().isEmpty()) << "the input came after the styles";

    QString expected = source;
    expected.insert(caret, QStringLiteral("xyz"));
    expected.insert(expected.indexOf(QStringLiteral("paragraph 2 ends")), QStringLiteral("abc"));
    expected += QStringLiteral("Tail.\n");
    EXPECT_EQ(harness->projection().source.flat(), expected);
    EXPECT_EQ(harness->errors, QStringList());
    ASSERT_TRUE(stylesSettle(*harness));
    EXPECT_EQ(view.rawText(), harness->projection().displayText.flat());
    EXPECT_EQ(displayMismatches(*view.document(), freshDisplay(*harness)), QStringList());
}

} // namespace
} // namespace lumaroo
