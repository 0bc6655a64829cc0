/*
 * Drives the slash command list with synthetic mouse, key and input method events and reads the
 * results from the workspace's sheets, tabs and status. PaletteFixture opens an untitled tab,
 * marks the list as visible and shows a palette over that workspace. The colour tests work in two
 * ways: they compare the computed palette colours exactly, after blending see-through fills over
 * the page, and they render single rows into images and look for expected colours within a
 * tolerance.
 */
#include "ui/palette/SlashCommandPalette.h"

#include "platform/localization/Localization.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/AppLanguage.h"
#include "workspace/core/WorkspaceLanguage.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/support/CommandFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

namespace lumaroo {

namespace {

// The fixture's localisation installs the English table; later suites expect keys to stand for themselves.
struct KeysStandForThemselvesAfterwards {
    ~KeysStandForThemselvesAfterwards() { installLocalizedStringTable({}); }
};

// A shown list over a workspace with one untitled tab whose caret stands after a typed "/".
struct PaletteFixture {
    // Members are destroyed in reverse order, so being first means the string table is cleared
    // only after the palette and the command fixture are gone.
    KeysStandForThemselvesAfterwards keys;
    test::CommandFixture f;
    std::unique_ptr<SlashCommandPalette> palette;

    explicit PaletteFixture(const QString& text = QStringLiteral("/"))
    {
        const QUuid id = f.openUntitled(text);
        f.type(id, text);
        f->sheets().setIsSlashCommandVisible(true);
        palette = std::make_unique<SlashCommandPalette>(f->sheets(), f->formatting(), f->commands(), f->announcements(),
                                                        f.defaults, f.localization);
        // No layout holds the palette here, so it gets its size by hand: the fixed width and the
        // height it asks for.
        palette->resize(SlashCommandPalette::paletteWidth, palette->sizeHint().height());
        palette->show();
        // Mouse events and rendering need a window that is really up. This is an EXPECT because
        // the ASSERT macros return from the function, which a constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(palette.get()));
    }

    // Collects all highlighted rows instead of stopping at the first, so comparing with a list of
    // one also proves that the previous row lost its highlight.
    QList<int> highlightedRows() const
    {
        QList<int> rows;
        for (SlashCommandRow* row : palette->rows()) {
            if (row->isHighlighted())
                rows.append(row->index());
        }
        return rows;
    }
};

// Includes alpha, and compares colours as 8-bit channels, so a colour given as floats equals the
// same colour given as hex digits.
QString hex(const QColor& color)
{
    return color.name(QColor::HexArgb);
}

QColor white(double alpha)
{
    return QColor::fromRgbF(1, 1, 1, float(alpha));
}

// A see-through fill as it shows over the theme's bare page; the list lies over the editor's text.
QColor overPage(const QColor& fill, InterfaceTheme theme, const UserDefaults& defaults)
{
    const QColor page = interfaceThemeEditorBackgroundColor(theme, defaults);
    // Each channel is fill * a + page * (1 - a). White at 0.58 over a page channel of 0.5 gives
    // 0.58 + 0.21 = 0.79. The result is opaque, and an opaque fill comes back unchanged because
    // the page's share is then zero.
    const float a = fill.alphaF();
    return QColor::fromRgbF(fill.redF() * a + page.redF() * (1 - a), fill.greenF() * a + page.greenF() * (1 - a),
                            fill.blueF() * a + page.blueF() * (1 - a));
}

// How far two colours lie apart in their worst channel.
int distance(const QColor& a, const QColor& b)
{
    // Differences of 6, 0 and 4 in red, green and blue give 6. Alpha is not compared.
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// The pixel of the area nearest to the colour, as far from it as it is.
int nearest(const QImage& image, const QRect& area, const QColor& color)
{
    // 255 is the largest distance there is, so it is also the answer for an empty area. QRect's
    // right() and bottom() are the last pixels inside, hence the <= in both loops. The area must
    // lie within the image.
    int best = 255;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::min(best, distance(image.pixelColor(x, y), color));
    }
    return best;
}

} // namespace

TEST(SlashCommandPalette, ListsTheEightCommandsWithTheirTextsAndNeverTakesTheKeyboard)
{
    PaletteFixture p;
    SlashCommandPalette& palette = *p.palette;
    EXPECT_EQ(palette.width(), 320);
    EXPECT_EQ(palette.heading()->text(), localizedString(QStringLiteral("command.quickInsertMenu")));
    EXPECT_EQ(palette.hint()->text(), localizedString(QStringLiteral("command.slashPaletteHint")));
    ASSERT_EQ(palette.rows().size(), 8);
    for (SlashCommand command : slashCommandAllCases) {
        SlashCommandRow* row = palette.row(command);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->command(), command);
        EXPECT_EQ(row->title(), slashCommandTitle(command));
        EXPECT_EQ(row->detail(), slashCommandDetail(command));
        EXPECT_EQ(row->toolTip(),
                  p.f.localization.localizedFormat(QStringLiteral("help.insertCommand"), {slashCommandTitle(command)}));
    }

    // The rows, heading and hint are all laid out at their full height, in order, inside the card.
    int previousBottom = -1;
    for (SlashCommandRow* row : palette.rows()) {
        EXPECT_EQ(row->height(), row->sizeHint().height()) << row->objectName().toStdString();
        // bottom() is the last pixel line of a row, so a greater y means that the rows do not
        // overlap. Starting from -1 lets the first row stand at 0.
        EXPECT_GT(row->y(), previousBottom);
        previousBottom = row->geometry().bottom();
    }
    EXPECT_GT(palette.hint()->y(), previousBottom);
    // With the hint's last line at height - 8, seven pixel lines stay free below it.
    EXPECT_LE(palette.hint()->geometry().bottom(), palette.height() - 8);

    // The caret must stay in the editor while the list is up. The children are checked too,
    // because a single one that accepts focus could take it on a click.
    EXPECT_EQ(palette.focusPolicy(), Qt::NoFocus);
    for (QWidget* child : palette.findChildren<QWidget*>())
        EXPECT_EQ(child->focusPolicy(), Qt::NoFocus) << child->objectName().toStdString();

    // Another language: the texts follow without the list being made again.
    p.f->language().adoptAppLanguage(AppLanguage::zhHans);
    QCoreApplication::processEvents();
    EXPECT_EQ(palette.heading()->text(), QStringLiteral("快速插入"));
    EXPECT_EQ(palette.row(SlashCommand::heading1)->title(), QStringLiteral("一级标题"));
    EXPECT_EQ(palette.row(SlashCommand::heading1)->toolTip(), QStringLiteral("插入一级标题"));
    p.f->language().adoptAppLanguage(AppLanguage::system);
}

TEST(SlashCommandPalette, TheHighlightFollowsTheWorkspaceAndThePointer)
{
    PaletteFixture p;
    EXPECT_EQ(p.highlightedRows(), QList<int>{0});
    // The highlight is read straight after the change, with no event loop turn, so the rows must
    // follow the index synchronously.
    p.f->sheets().setSlashCommandSelectionIndex(5);
    EXPECT_EQ(p.highlightedRows(), QList<int>{5});

    // The pointer moving over a row asks for it (two steps: it moves even if it rested there); leaving it
    // changes nothing.
    QTest::mouseMove(p.palette->row(SlashCommand::quote), QPoint(30, 8));
    QTest::mouseMove(p.palette->row(SlashCommand::quote), QPoint(40, 10));
    // Pointer moves may be delivered later through the event loop, so this waits for the index
    // instead of reading it once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.f->sheets().slashCommandSelectionIndex() == 3; }));
    EXPECT_EQ(p.highlightedRows(), QList<int>{3});
    QTest::mouseMove(p.palette->heading(), QPoint(10, 5));
    QCoreApplication::processEvents();
    EXPECT_EQ(p.f->sheets().slashCommandSelectionIndex(), 3);
    EXPECT_EQ(p.f->tabs().activeSession().text(), QStringLiteral("/")) << "hovering inserts nothing";
}

TEST(SlashCommandPalette, AClickInsertsTheRowsCommandInPlaceOfTheSlash)
{
    // The line before the slash shows that only the slash is replaced: "intro\n/" becomes
    // "intro\n- [ ] ".
    PaletteFixture p(QStringLiteral("intro\n/"));
    QTest::mouseClick(p.palette->row(SlashCommand::taskList), Qt::LeftButton);
    EXPECT_EQ(p.f->tabs().activeSession().text(), QStringLiteral("intro\n- [ ] "));
    EXPECT_FALSE(p.f->sheets().isSlashCommandVisible());
    EXPECT_EQ(p.f->status().statusMessage(), p.f.localization.localizedFormat(QStringLiteral("status.insertedCommand"),
                                                                     {slashCommandTitle(SlashCommand::taskList)}));
}

TEST(SlashCommandPalette, AnyOtherKeyTypedTextOrClickElsewhereClosesTheListAndStillArrives)
{
    PaletteFixture p;
    // A separate window that has nothing to do with the palette. The list has to notice input that
    // goes to other widgets and still let it through.
    QLineEdit field;
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    // Each case below closes the list, so it is opened again for the next one. The 0 is the place
    // of the slash in the one-character document.
    const auto reopen = [&p] { p.f->sheets().showSlashCommands({*p.f->tabs().activeSessionID(), 0}); };

    // Its own four keys, from either Return key, and a modifier pressed alone leave it open, wherever they go.
    for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Shift})
        QTest::keyClick(&field, key);
    // Enter on the numeric keypad arrives with KeypadModifier. It must count as the plain key,
    // unlike the arrow with Shift below, which closes the list.
    QTest::keyClick(&field, Qt::Key_Enter, Qt::KeypadModifier);
    // The list is not reopened between the keys above, so one check covers them all: if one of
    // them had closed it, it would still be closed here.
    EXPECT_TRUE(p.f->sheets().isSlashCommandVisible());
    // A click inside the list is a choice from it.
    QTest::mouseClick(p.palette->heading(), Qt::LeftButton);
    EXPECT_TRUE(p.f->sheets().isSlashCommandVisible());

    struct Case {
        const char* name;
        std::function<void()> act;
        QString typed; // what reached the field meanwhile
    };
    const Case cases[] = {
        {"a letter", [&] { QTest::keyClick(&field, Qt::Key_A, Qt::NoModifier); }, QStringLiteral("a")},
        {"an arrow with shift", [&] { QTest::keyClick(&field, Qt::Key_Up, Qt::ShiftModifier); }, QString()},
        {"left", [&] { QTest::keyClick(&field, Qt::Key_Left); }, QString()},
        {"a shortcut", [&] { QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier); }, QString()},
        {"an input method's commit",
         [&] {
             // An input method delivers its text without a key press, so handling key events alone
             // would miss it.
             QInputMethodEvent commit;
             commit.setCommitString(QStringLiteral("\u4e2d"));
             QApplication::sendEvent(&field, &commit);
         },
         QStringLiteral("\u4e2d")},
        {"a click elsewhere", [&] { QTest::mouseClick(&field, Qt::LeftButton); }, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The field is cleared before the list opens, so act() is the only thing that happens
        // while it is open.
        field.clear();
        reopen();
        ASSERT_TRUE(p.f->sheets().isSlashCommandVisible());
        c.act();
        EXPECT_FALSE(p.f->sheets().isSlashCommandVisible());
        EXPECT_FALSE(p.f->sheets().slashCommandOrigin());
        EXPECT_EQ(field.text(), c.typed) << "the key does what it always does";
    }
    // What was typed went to the field alone, and closing the list this way leaves the slash in
    // the document.
    EXPECT_EQ(p.f->tabs().activeSession().text(), QStringLiteral("/"));
}

TEST(SlashCommandPalette, TheImageRowStandsDisabledUntilTheWorkspaceCanOpenTheImageDialog)
{
    PaletteFixture p;
    SlashCommandRow* image = p.palette->row(SlashCommand::image);
    // The fixture's workspace has no showInsertImageDialog callback at this point, and the row
    // reflects that.
    EXPECT_FALSE(image->isEnabled());
    QTest::mouseClick(image, Qt::LeftButton);
    EXPECT_EQ(p.f->tabs().activeSession().text(), QStringLiteral("/"));
    EXPECT_TRUE(p.f->sheets().isSlashCommandVisible()) << "nothing was inserted, so the list stays";

    int dialogs = 0;
    p.f->commands().services().showInsertImageDialog = [&dialogs] { ++dialogs; };
    // The callback is a plain assignment to the services, so hiding and showing the palette gives
    // the row its occasion to look at them again.
    p.palette->hide();
    p.palette->show();
    ASSERT_TRUE(image->isEnabled()) << "looked at again when the list opens";
    QTest::mouseClick(image, Qt::LeftButton);
    EXPECT_EQ(dialogs, 1);
    // The slash is removed even though the callback here inserts nothing, which leaves the
    // document empty.
    EXPECT_EQ(p.f->tabs().activeSession().text(), QString());
    EXPECT_FALSE(p.f->sheets().isSlashCommandVisible());
}

TEST(SlashCommandPalette, ColoursFollowTheThemeTable)
{
    // Declared before the command fixture so that the table is cleared after it, as in
    // PaletteFixture.
    KeysStandForThemselvesAfterwards keys;
    test::CommandFixture f;
    struct Case {
        InterfaceTheme theme;
        // fill is the see-through value from the table, not what the palette should report. It is
        // blended over the page before the comparison.
        QColor fill, muted, rowText, strong, highlight, shadow;
    };
    // These two are the shadows: black at 0.34 for the dark themes and at 0.16 for the light ones.
    const QColor dark = QColor::fromRgbF(0, 0, 0, 0.34f);
    const QColor light = QColor::fromRgbF(0, 0, 0, 0.16f);
    const Case cases[] = {
        {InterfaceTheme::obsidianJade, QColor("#30332D"), QColor("#C8C6BD"), QColor("#F2F1EC"), QColor("#06433A"),
         QColor("#DDF8EF"), dark},
        {InterfaceTheme::arcticFrost, white(0.78), QColor("#64707A"), QColor("#24272A"), QColor("#0F3B68"),
         QColor("#DCEEFF"), light},
        {InterfaceTheme::sapphireNight, QColor("#232B3D"), QColor("#C8C6BD"), QColor("#F2F1EC"), QColor("#082F3A"),
         QColor("#CFF4FF"), dark},
        {InterfaceTheme::warmQuartz, white(0.74), QColor("#64707A"), QColor("#24272A"), QColor("#5E2633"),
         QColor("#FFE3EA"), light},
        {InterfaceTheme::crystal, white(0.58), QColor("#64707A"), QColor("#24272A"), QColor("#0C435E"),
         QColor::fromRgbF(0xD8 / 255.0f, 0xF1 / 255.0f, 0xFC / 255.0f, 0.92f), light},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(interfaceThemeRawValue(c.theme).toStdString());
        const SlashCommandPaletteColors colors = SlashCommandPaletteColors::of(c.theme, f.defaults);
        EXPECT_EQ(hex(colors.fill), hex(overPage(c.fill, c.theme, f.defaults)));
        EXPECT_EQ(colors.fill.alpha(), 255) << "the editor's text would show through the rows";
        EXPECT_EQ(hex(colors.rows.muted), hex(c.muted));
        EXPECT_EQ(hex(colors.rows.rowText), hex(c.rowText));
        EXPECT_EQ(hex(colors.rows.strong), hex(c.strong));
        EXPECT_EQ(hex(colors.rows.highlight), hex(c.highlight));
        EXPECT_EQ(hex(colors.shadow), hex(c.shadow));
        EXPECT_EQ(hex(colors.border), hex(interfaceThemeBorderColor(c.theme)));
    }

    // The crystal fill follows the opacity preference and the theme while the list is up.
    f.defaults.set(QStringLiteral("interfaceTheme"), UserDefaultsValue(QStringLiteral("crystal")));
    // Built after the theme is stored and never shown: the colours must be right from construction
    // and follow later changes without a repaint.
    SlashCommandPalette palette(f->sheets(), f->formatting(), f->commands(), f->announcements(), f.defaults,
                                f.localization);
    EXPECT_EQ(hex(palette.colors().fill), hex(overPage(white(0.58), InterfaceTheme::crystal, f.defaults)));
    f.defaults.set(QStringLiteral("crystalOpacityScale"), UserDefaultsValue(1.2));
    // The expected opacity comes from crystalOpacity() itself, so this checks that the palette
    // picks up the new scale, not how the scale is worked out.
    EXPECT_EQ(hex(palette.colors().fill),
              hex(overPage(white(crystalOpacity(0.58, f.defaults)), InterfaceTheme::crystal, f.defaults)));
    f.defaults.set(QStringLiteral("interfaceTheme"), UserDefaultsValue(QStringLiteral("obsidianJade")));
    // This fill is opaque, so the page adds nothing and no blending is needed.
    EXPECT_EQ(hex(palette.colors().fill), hex(QColor("#30332D")));
}

TEST(SlashCommandPalette, ArcticFrostDrawsTheHighlightedRowInItsDeepBlueOnPaleBlue)
{
    PaletteFixture p;
    p.f.defaults.set(QStringLiteral("interfaceTheme"), UserDefaultsValue(QStringLiteral("arcticFrost")));
    p.f->sheets().setSlashCommandSelectionIndex(1);
    // Lets pending updates from the theme and selection changes run before the row is rendered.
    QCoreApplication::processEvents();
    SlashCommandRow* row = p.palette->row(SlashCommand::heading2);
    QImage image(row->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    // Only what the row paints itself: no window background behind it.
    row->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);

    // Four pixels from the right edge at half height lies beyond the text, so the pixel shows the
    // bare highlight.
    EXPECT_EQ(image.pixelColor(row->width() - 4, row->height() / 2).name(), QStringLiteral("#dceeff"));
    const QColor deep("#0F3B68");
    // The areas are in the row's own coordinates. The description is measured from the bottom edge
    // and must stay clear of the title, whose deep pixels would break the last check on it.
    const QRect symbol(10, 8, 22, 18);
    const QRect title(42, 8, 60, 14);
    const QRect detail(42, row->height() - 20, 120, 12);
    // Smoothed glyph edges mix with the highlight, so one pixel within 6 of the colour in the area
    // is enough.
    EXPECT_LE(nearest(image, symbol, deep), 6) << "the symbol in the deep colour";
    EXPECT_LE(nearest(image, title, deep), 6) << "the title in the deep colour";
    // The description is the deep colour at 0.82 over the highlight: never darker than that blend.
    const QColor blend(qRound(0.82 * 0x0F + 0.18 * 0xDC), qRound(0.82 * 0x3B + 0.18 * 0xEE),
                       qRound(0.82 * 0x68 + 0.18 * 0xFF));
    // The blend works out to (52, 91, 131). Red, for example, is 0.82 * 15 + 0.18 * 220 = 51.9,
    // rounded to 52.
    EXPECT_LE(nearest(image, detail, blend), 6) << "the description at 0.82";
    // The blend lies 37 from the deep colour in red, its worst channel, so a limit of 20 tells the
    // two apart and leaves room for smoothing.
    EXPECT_GT(nearest(image, detail, deep), 20) << "the description is lighter than the title";

    // A row that is not highlighted has no fill of its own: the card shows through.
    SlashCommandRow* other = p.palette->row(SlashCommand::quote);
    QImage plain(other->size(), QImage::Format_ARGB32);
    // Red is none of the row's expected colours, so a pixel that is still pure red was not painted
    // by the row.
    plain.fill(Qt::red);
    other->render(&plain, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(plain.pixelColor(other->width() - 4, other->height() / 2).name(), QStringLiteral("#ff0000"));
    EXPECT_LE(nearest(plain, QRect(42, 8, 60, 14), QColor("#24272A")), 6) << "the title in the row colour";
}

} // namespace lumaroo
