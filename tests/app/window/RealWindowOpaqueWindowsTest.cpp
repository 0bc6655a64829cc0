// What the X server really shows of the window's questions, pop-ups and palettes under a window manager with no
// compositor: a window nobody painted stays black there (a widget grab would paint it and hide that), and a
// palette drawn see-through lets the editor's text run through its rows. Every check grabs the screen.

#include "app/dialogs/QtDialogs.h"
#include "app/palette/CommandPaletteView.h"
#include "app/window/MainWindow.h"
#include "editor/source/MarkdownNSTextView.h"
#include "support/AppFixture.h"
#include "support/KeptPictures.h"
#include "ui/content/ContentView.h"
#include "ui/content/MainWindowSheets.h"
#include "ui/palette/SlashCommandPalette.h"
#include "ui/palette/SlashCommandRow.h"
#include "ui/pane/EditorPane.h"
#include "ui/sheets/TableEditorSheet.h"
#include "ui/shortcuts/MarkdownShortcutBar.h"
#include "ui/shortcuts/ShortcutButton.h"
#include "workspace/core/WorkspaceSheets.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace lumaroo {
namespace {

using test::AppFixture;

// A window drawn by nobody is one colour from edge to edge; a painted dialog has text and buttons on it.
constexpr double mostlyOneColour = 0.97;

QImage screenArea(const QRect& global)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen->grabWindow(0, global.x(), global.y(), global.width(), global.height()).toImage();
}

// The share of the area's pixels that have its most common colour.
double dominantShare(const QImage& image)
{
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    }
    int most = 0;
    for (const auto& [colour, count] : counts)
        most = std::max(most, count);
    const int all = image.width() * image.height();
    return all == 0 ? 1.0 : double(most) / all;
}

QRect globalRect(const QWidget* widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// Waits until the X server has mapped and exposed the window and shows something on it, then keeps a picture of
// the screen; the share of its one most common colour, in [0, 1].
double shownShare(QWidget* window, const QString& picture)
{
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window)) << picture.toStdString();
    AppFixture::waitFor([&] { return dominantShare(screenArea(globalRect(window))) < mostlyOneColour; }, 3000);
    test::keepScreenPicture(picture);
    return dominantShare(screenArea(globalRect(window)));
}

template <typename T> T* visibleTopLevel(const std::function<bool(T*)>& wanted = {})
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* typed = qobject_cast<T*>(widget);
        if (typed && typed->isVisible() && (!wanted || wanted(typed)))
            return typed;
    }
    return nullptr;
}

// Answers the next message box the application shows (its button `index`) after looking at it on the screen.
void lookAtNextBoxThenAnswer(const QString& picture, double* share, int index = 0,
                             const std::function<bool(QMessageBox*)>& wanted = {})
{
    QTimer::singleShot(0, [=] {
        QMessageBox* box = nullptr;
        AppFixture::waitFor([&] { return (box = visibleTopLevel<QMessageBox>(wanted)) != nullptr; });
        if (!box) {
            ADD_FAILURE() << "no message box came up for " << picture.toStdString();
            return;
        }
        *share = shownShare(box, picture);
        QAbstractButton* button = box->buttons().value(index);
        if (button)
            button->click();
        else
            box->reject();
    });
}

// A document whose text fills the editor, dark on light, with an empty line now and then to type "/" on: whatever
// a palette lets through shows up on its rows.
QByteArray crowdedText()
{
    QByteArray text;
    for (int line = 0; line < 60; ++line)
        text += (line % 10 == 9 ? QByteArray() : QByteArray(160, 'W')) + '\n';
    return text;
}

// The right end of a row, where its title and description never reach: it shows the palette's own fill alone.
QRect emptyEndOf(const QWidget* row)
{
    const QRect whole = globalRect(row);
    return QRect(whole.right() - whole.width() / 4, whole.top() + 2, whole.width() / 4 - 4, whole.height() - 4);
}

// The least uniform empty end among the rows on screen, that is the row where most of what lies beneath shows.
template <typename Row> double plainestRow(const QList<Row*>& rows)
{
    double least = 1;
    for (Row* row : rows) {
        if (row->isVisible() && row->visibleRegion().boundingRect().contains(row->rect()))
            least = std::min(least, dominantShare(screenArea(emptyEndOf(row))));
    }
    return least;
}

const std::array lightThemes{InterfaceTheme::arcticFrost, InterfaceTheme::warmQuartz, InterfaceTheme::crystal};

} // namespace

TEST(RealWindowOpaqueWindows, TheSavePanelsReplaceQuestionIsPainted)
{
    AppFixture f;
    f.openFile(QStringLiteral("note.md"), "text\n");
    const QString existing = f.folder.path() + QStringLiteral("/taken.md");
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept\n");
    }
    QtDialogs dialogs([&] { return static_cast<QWidget*>(&f.window()); });
    Dialogs::SaveLocationChoice choice;
    choice.title = QStringLiteral("Save");
    choice.startingFolder = QUrl::fromLocalFile(f.folder.path());
    choice.proposedName = QStringLiteral("note.md");
    choice.allowedSuffixes = {QStringLiteral("md")};

    double share = 1;
    QTimer::singleShot(0, [&] {
        QFileDialog* panel = nullptr;
        AppFixture::waitFor([&] { return (panel = visibleTopLevel<QFileDialog>()) != nullptr; });
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
        // The name typed as a person types it (the completer offers the file on the way), then Return; answering
        // "replace" chooses the file.
        auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->clear();
        QTest::keyClicks(name, QStringLiteral("taken.md"));
        lookAtNextBoxThenAnswer(QStringLiteral("opaque-save-replace-question.png"), &share, 0);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : name, Qt::Key_Return);
    });
    const std::optional<QUrl> chosen = dialogs.chooseSaveLocation(choice);
    EXPECT_LT(share, mostlyOneColour);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->toLocalFile(), existing);
}

TEST(RealWindowOpaqueWindows, TheSecondOfTwoStackedQuestionsIsPainted)
{
    AppFixture f;
    f.openFile(QStringLiteral("note.md"), "text\n");
    QtDialogs dialogs([&] { return static_cast<QWidget*>(&f.window()); });
    Dialogs::Alert first;
    first.message = QStringLiteral("First question");
    first.buttons = {QStringLiteral("OK"), QStringLiteral("Cancel")};
    Dialogs::Alert second;
    second.message = QStringLiteral("Second question");
    second.informativeText = QStringLiteral("Asked while the first is still up.");
    second.buttons = {QStringLiteral("Yes"), QStringLiteral("No")};

    double firstShare = 1;
    double secondShare = 1;
    int secondAnswer = -1;
    QTimer::singleShot(0, [&] {
        QMessageBox* up = nullptr;
        AppFixture::waitFor([&] { return (up = visibleTopLevel<QMessageBox>()) != nullptr; });
        ASSERT_NE(up, nullptr);
        firstShare = shownShare(up, QStringLiteral("opaque-first-question.png"));
        lookAtNextBoxThenAnswer(QStringLiteral("opaque-second-question.png"), &secondShare, 0,
                                [up](QMessageBox* box) { return box != up; });
        secondAnswer = dialogs.runAlert(second);
        up->buttons().value(0)->click();
    });
    EXPECT_EQ(dialogs.runAlert(first), 0);
    EXPECT_EQ(secondAnswer, 0);
    EXPECT_LT(firstShare, mostlyOneColour);
    EXPECT_LT(secondShare, mostlyOneColour);
}

TEST(RealWindowOpaqueWindows, TheTableEditorsAlignmentPopUpIsPainted)
{
    AppFixture f;
    f.openFile(QStringLiteral("Table.md"), "| a | b |\n| --- | --- |\n| 1 | 2 |\n");
    MarkdownNSTextView* view = f.editorView();
    ASSERT_NE(view, nullptr);
    view->setFocus();
    view->setSelectedRange(TextRange{2, 0}, true);
    ShortcutButton* button = f.content().editorPane()->markdownShortcutBar()->button(QStringLiteral("slash.table"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    auto* sheet =
        qobject_cast<TableEditorSheet*>(f.content().sheets()->presentedSheet(&MainWindowSheetMakers::tableEditor));
    ASSERT_NE(sheet, nullptr);
    EXPECT_LT(shownShare(sheet, QStringLiteral("opaque-table-editor.png")), mostlyOneColour);
    auto* picker = sheet->findChild<QComboBox*>(QStringLiteral("tableEditorAlignment"));
    ASSERT_NE(picker, nullptr);
    picker->showPopup();
    QWidget* popUp = picker->view()->window();
    ASSERT_TRUE(AppFixture::waitFor([&] { return popUp->isVisible(); }));
    EXPECT_LT(shownShare(popUp, QStringLiteral("opaque-table-alignment-pop-up.png")), mostlyOneColour);
    picker->hidePopup();
}

TEST(RealWindowOpaqueWindows, TheSlashPaletteHidesTheEditorsTextInEveryLightTheme)
{
    AppFixture f;
    f.openFile(QStringLiteral("crowded.md"), crowdedText());
    qsizetype emptyLine = 0;
    for (InterfaceTheme theme : lightThemes) {
        const QString name = interfaceThemeRawValue(theme);
        f.chooseInterfaceTheme(theme);
        MarkdownNSTextView* view = f.editorView();
        ASSERT_NE(view, nullptr);
        view->activateWindow();
        view->setFocus(Qt::MouseFocusReason);
        // "/" opens the list on an empty line; the next theme takes the next one.
        emptyLine = view->rawText().indexOf(QStringLiteral("\n\n"), emptyLine) + 1;
        ASSERT_GT(emptyLine, 0);
        view->setSelectedRange(TextRange{emptyLine, 0});
        f.typeKeys(QStringLiteral("/"));
        SlashCommandPalette& palette = *f.content().slashPalette();
        ASSERT_TRUE(AppFixture::waitFor([&] { return palette.isVisible(); })) << name.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(palette.window()));
        // The highlighted row has a fill of its own.
        QList<SlashCommandRow*> rows;
        for (SlashCommandRow* row : palette.rows()) {
            if (!row->isHighlighted())
                rows.append(row);
        }
        AppFixture::waitFor([&] { return plainestRow(rows) > 0.99; }, 3000);
        test::keepScreenPicture(QStringLiteral("opaque-slash-palette-%1.png").arg(name));
        for (SlashCommandRow* row : rows) {
            EXPECT_GT(dominantShare(screenArea(emptyEndOf(row))), 0.99)
                << name.toStdString() << ": the text beneath shows through " << row->title().toStdString();
        }
        QTest::keyClick(view, Qt::Key_Escape);
        ASSERT_TRUE(AppFixture::waitFor([&] { return !palette.isVisible(); }));
    }
}

TEST(RealWindowOpaqueWindows, TheCommandPaletteHidesTheEditorsTextInEveryLightTheme)
{
    AppFixture f;
    f.openFile(QStringLiteral("crowded.md"), crowdedText());
    for (InterfaceTheme theme : lightThemes) {
        const QString name = interfaceThemeRawValue(theme);
        f.chooseInterfaceTheme(theme);
        f.sheets().setIsCommandPaletteVisible(true);
        CommandPaletteView* palette = nullptr;
        ASSERT_TRUE(AppFixture::waitFor([&] {
            palette = f.content().findChild<CommandPaletteView*>();
            return palette && palette->isVisible() && !palette->rowButtons().isEmpty();
        })) << name.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(palette->window()));
        // The rows are made anew whenever the workspace changes: they are asked for each time.
        AppFixture::waitFor([&] { return plainestRow(palette->rowButtons()) > 0.99; }, 3000);
        test::keepScreenPicture(QStringLiteral("opaque-command-palette-%1.png").arg(name));
        for (QPushButton* row : palette->rowButtons()) {
            if (!row->visibleRegion().boundingRect().contains(row->rect()))
                continue; // scrolled out of the list
            EXPECT_GT(dominantShare(screenArea(emptyEndOf(row))), 0.99)
                << name.toStdString() << ": the text beneath shows through " << row->text().toStdString();
        }
        palette->dismiss();
        ASSERT_TRUE(AppFixture::waitFor([&] { return !f.content().findChild<CommandPaletteView*>(); }));
    }
}

// The glass theme asks for a see-through window; with no compositor to blend it, the X server would show black
// wherever the window is clear, so it stays opaque.
TEST(RealWindowOpaqueWindows, TheGlassThemeKeepsTheWindowOpaqueWithoutACompositor)
{
    AppFixture f;
    f.openFile(QStringLiteral("note.md"), "text\n");
    f.chooseInterfaceTheme(InterfaceTheme::crystal);
    MainWindow& window = f.window();
    EXPECT_FALSE(window.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(window.testAttribute(Qt::WA_NoSystemBackground));
    EXPECT_LT(shownShare(&window, QStringLiteral("opaque-glass-theme-window.png")), mostlyOneColour);
    // Back to an opaque theme, the window fills its own background again.
    f.chooseInterfaceTheme(InterfaceTheme::arcticFrost);
    EXPECT_FALSE(window.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(window.testAttribute(Qt::WA_NoSystemBackground));
}

} // namespace lumaroo
