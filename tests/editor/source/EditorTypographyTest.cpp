/*
 * Covers the numbers behind the editor's look and how they reach the view. The first tests call
 * the calculations for signature, line height and insets and compare them with hand-written
 * results. The later ones mostly open an editor through SourceEditorHarness, change its fields
 * with update and read back margins, layout, palette or grabbed pixels. The test of the live
 * insets feeds the calculation the measured viewport size, so window and scroll bar sizes need not
 * be known beforehand.
 */
#include "editor/source/EditorTypography.h"

#include "editor/source/EditorFont.h"
#include "editor/source/SourceEditorHarness.h"

#include <QFontInfo>
#include <QImage>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using test::SourceEditorHarness;

TEST(EditorTypography, TheSignatureNamesTheFontAndTwoDecimalsOfEachLength)
{
    MarkdownTextView::Fields fields;
    fields.editorFontChoice = EditorFontChoice::serif;
    fields.editorFontSize = 16;
    fields.editorLineHeight = 1.6;
    fields.editorParagraphSpacing = 8;
    EXPECT_EQ(editorTypographySignature(fields), QStringLiteral("serif|16.00|1.60|8.00"));
    MarkdownTextView::Fields nudged = fields;
    // 16.004 still prints as 16.00, and the theme has no place in the signature, so neither change
    // may alter it.
    nudged.editorFontSize = 16.004;
    nudged.interfaceTheme = InterfaceTheme::crystal;
    EXPECT_EQ(editorTypographySignature(nudged), editorTypographySignature(fields));
}

TEST(EditorTypography, LineHeightsRoundHalvesAwayFromZero)
{
    struct Case {
        qreal size;
        qreal multiple;
        qreal pixels;
    };
    // 15 x 1.7 is 25.5 and gives 26, 15 x 1.5 is 22.5 and gives 23; rounding halves to even would
    // give 22 for the second. 17 x 1.72 is 29.24 and goes down to 29.
    for (const Case& c :
         {Case{16, 1.6, 26}, Case{15, 1.7, 26}, Case{15, 1.5, 23}, Case{17, 1.72, 29}, Case{10, 1.0, 10}})
        EXPECT_EQ(editorLineHeightPixels(c.size, c.multiple), c.pixels) << c.size << " x " << c.multiple;
}

TEST(EditorTypography, InsetsFollowTheVisibleAreaAndTheModes)
{
    struct Case {
        qreal width;
        qreal height;
        qreal maxWidth;
        bool focus;
        bool typewriter;
        EditorContainerGeometry expected;
    };
    // In each row the container is the width less both side insets, as 800 - 2 x 54 = 692. A
    // maximum of 760 in 1000 leaves (1000 - 760) / 2 = 120 a side, while at 3000 the column grows
    // past the maximum to 1560. Typewriter mode puts the vertical inset at 0.34 of the height
    // within 128 to 220: 400 gives 136, 1000 would give 340 and stops at 220, 300 would give 102
    // and rises to 128.
    const Case cases[] = {
        {800, 400, 0, false, false, {24, 56, 752}},     {800, 400, 0, true, false, {54, 56, 692}},
        {800, 400, 0, false, true, {24, 136, 752}},     {800, 1000, 0, false, false, {24, 96, 752}},
        {800, 1000, 0, false, true, {24, 220, 752}},    {800, 300, 0, false, true, {24, 128, 752}},
        {1000, 600, 760, false, false, {120, 72, 760}}, {3000, 600, 760, false, false, {720, 72, 1560}},
        {700, 600, 760, true, false, {54, 72, 592}},
    };
    for (const Case& c : cases) {
        const EditorContainerGeometry geometry =
            editorContainerGeometry(c.width, c.height, c.maxWidth, c.focus, c.typewriter);
        EXPECT_NEAR(geometry.sideInset, c.expected.sideInset, 1e-9) << c.width << "x" << c.height;
        EXPECT_NEAR(geometry.verticalInset, c.expected.verticalInset, 1e-9) << c.width << "x" << c.height;
        EXPECT_NEAR(geometry.containerWidth, c.expected.containerWidth, 1e-9) << c.width << "x" << c.height;
    }
}

TEST(EditorTypography, TheEditorAppliesTypographyOnlyWhenItsSignatureChanges)
{
    SourceEditorHarness editor(QStringLiteral("text"));
    MarkdownNSTextView& view = editor.view();
    EXPECT_EQ(view.typography().lineHeight, editorLineHeightPixels(17, 1.72));
    EXPECT_EQ(view.typography().paragraphSpacing, 8);
    MarkdownTextView::Fields fields = editor.workspace.fields();
    // The harness has applied these same fields already, so the signature matches and nothing is
    // applied; a new size changes it, and 20 x 1.72 = 34.4 gives a line of 34.
    EXPECT_FALSE(applyTypography(view, false, fields));
    fields.editorFontSize = 20;
    EXPECT_TRUE(applyTypography(view, false, fields));
    EXPECT_EQ(view.typography().font.pixelSize(), 20);
    EXPECT_EQ(view.typography().lineHeight, 34);
}

TEST(EditorTypography, TheEditorsInsetsFollowItsSize)
{
    SourceEditorHarness editor(QStringLiteral("text"), QSize(1000, 400));
    // The scroll bar the first small layout showed goes away on a later turn.
    QCoreApplication::processEvents();
    const qreal height = editor.view().viewport()->height();
    // The viewport's width leaves out its margins, which hold part of the side inset, so they are
    // added back to get the width the geometry is worked out from.
    const qreal width = editor.view().viewport()->width() + editor.view().viewportMargins().left() +
                        editor.view().viewportMargins().right();
    const EditorContainerGeometry expected = editorContainerGeometry(width, height, 760, false, false);
    // The text column starts at the side inset and is as wide as the geometry says.
    EXPECT_NEAR(editor.view().viewportMargins().left() + editor.view().blockBoundingRect(0).left(), expected.sideInset,
                1);
    EXPECT_NEAR(editor.view().document()->firstBlock().layout()->lineAt(0).width(), expected.containerWidth, 1);
    EXPECT_NEAR(editor.view().typography().insets.left(), expected.sideInset, 1.0 / 64);
    EXPECT_NEAR(editor.view().typography().insets.top(), expected.verticalInset, 1.0 / 64);
    editor.update([](MarkdownTextView::Fields& fields) { fields.isTypewriterMode = true; });
    EXPECT_NEAR(editor.view().typography().insets.top(), std::clamp<qreal>(height * 0.34, 128, 220), 1.0 / 64);
}

TEST(EditorTypography, FontsResolveToInstalledFamiliesOrTheSystemFont)
{
    for (const EditorFontChoice choice : editorFontChoiceAllCases) {
        SCOPED_TRACE(editorFontChoiceRawValue(choice).toStdString());
        const QFont font = makeFont(choice, 19);
        EXPECT_EQ(font.pixelSize(), 19);
        EXPECT_EQ(font.weight(), QFont::Normal);
        const QStringList families = editorFontFamilies(choice);
        const QString resolved = QFontInfo(font).family();
        // Which families are installed differs by machine. The resolved name is compared only when
        // makeFont picked one from the list; a fallback to the system font has no name to expect
        // here.
        if (!families.isEmpty() && families.contains(font.family())) {
            EXPECT_EQ(resolved, font.family());
        }
    }
    // Monospaced offers no family list, so its fixed pitch has to come from another way of
    // choosing the font.
    EXPECT_TRUE(QFontInfo(makeFont(EditorFontChoice::monospaced, 14)).fixedPitch());
    EXPECT_TRUE(editorFontFamilies(EditorFontChoice::system).isEmpty());
    EXPECT_TRUE(editorFontFamilies(EditorFontChoice::monospaced).isEmpty());
}

QColor blend(const QColor& over, const QColor& under)
{
    // Source-over on an opaque ground: black at 0.25 over white gives 0.75 in each channel. The
    // result is opaque.
    const qreal a = over.alphaF();
    return QColor::fromRgbF(over.redF() * a + under.redF() * (1 - a), over.greenF() * a + under.greenF() * (1 - a),
                            over.blueF() * a + under.blueF() * (1 - a));
}

void expectColorNear(const QColor& actual, const QColor& expected, const char* what)
{
    EXPECT_NEAR(actual.red(), expected.red(), 3) << what << " " << actual.name().toStdString();
    EXPECT_NEAR(actual.green(), expected.green(), 3) << what << " " << actual.name().toStdString();
    EXPECT_NEAR(actual.blue(), expected.blue(), 3) << what << " " << actual.name().toStdString();
}

// Each theme paints its background, its selection over it and its own caret colour (not Qt's inverted pixels).
TEST(EditorTypography, EachThemePaintsBackgroundSelectionAndCaretInItsColours)
{
    for (const InterfaceTheme theme : interfaceThemeAllCases) {
        SCOPED_TRACE(interfaceThemeRawValue(theme).toStdString());
        // Eight spaces make a selection without glyphs, so a pixel in it shows the selection
        // colour alone.
        SourceEditorHarness editor(QStringLiteral("        \nsecond line"), QSize(600, 400),
                                   [theme](MarkdownTextView::Fields& fields) { fields.interfaceTheme = theme; });
        MarkdownNSTextView& view = editor.view();
        // A widget holds keyboard focus only in the active window, and the caret needs focus to be
        // drawn.
        QApplication::setActiveWindow(&editor.window);
        view.setFocus();
        const EditorThemeColors colors = editorThemeColors(theme, &editor.defaults);
        QColor opaqueBackground = colors.background;
        opaqueBackground.setAlpha(255);

        view.setSelectedRange(TextRange{10, 0});
        QImage shot = view.viewport()->grab().toImage();
        const QPoint empty(view.viewport()->width() - 30, view.viewport()->height() - 20);
        // A translucent background mixes with what lies behind it, so a fixed colour can be
        // expected only of an opaque one.
        if (colors.background.alpha() == 255)
            expectColorNear(shot.pixelColor(empty), colors.background, "background");
        const QRect caret = view.cursorRect();
        expectColorNear(shot.pixelColor(caret.left(), caret.center().y()), colors.caret, "caret");

        view.setSelectedRange(TextRange{0, 8});
        shot = view.viewport()->grab().toImage();
        const QRect selected = view.cursorRect();
        // The side inset and the text area show the same background, translucent or not.
        const QPoint inset(std::max(1, view.viewportMargins().left() / 2), empty.y());
        // The view's own grab includes the margins that the viewport's lacks, so the probe point
        // is shifted by the viewport's origin to hit the same spot.
        const QImage whole = view.grab().toImage();
        const QColor inText = whole.pixelColor(view.viewport()->geometry().topLeft() + empty);
        expectColorNear(whole.pixelColor(inset), inText, "inset");
        EXPECT_NEAR(whole.pixelColor(inset).alpha(), inText.alpha(), 2);
        const QColor selectionPixel = shot.pixelColor(selected.left() - 20, selected.center().y());
        if (colors.background.alpha() == 255)
            expectColorNear(selectionPixel, blend(colors.selection, colors.background), "selection");
        else
            EXPECT_NE(selectionPixel, shot.pixelColor(empty));
    }
}

TEST(EditorTypography, FocusModeFadesTheTextOnly)
{
    SourceEditorHarness editor(QStringLiteral("text"));
    EXPECT_EQ(editor.view().palette().color(QPalette::Text).alphaF(), 1.0f);
    editor.update([](MarkdownTextView::Fields& fields) { fields.isFocusMode = true; });
    EXPECT_NEAR(editor.view().palette().color(QPalette::Text).alphaF(), 0.94, 0.01);
    EXPECT_EQ(editor.view().palette().color(QPalette::Base).alpha(), 255);
    editor.update();
    EXPECT_EQ(editor.view().palette().color(QPalette::Text).alphaF(), 1.0f);
}

} // namespace
} // namespace lumaroo
