// The visual editor of the built application as a person uses it: a file that starts with a byte order mark and
// ends its lines with CR LF is opened by name, switched to the visual editor with the mode button, typed into
// where the writer clicks and saved; an edit the visual editor cannot make sends the tab to the source editor;
// and the way back to the source editor keeps the line the writer was reading at the top.

#include "EndToEndSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace lumaroo {

namespace {

using namespace test;

const QByteArray byteOrderMark = "\xEF\xBB\xBF";
constexpr int noteCount = 60;

// Where things stand in the window at the size it opens with on the test's screen: the mode buttons at the top
// left of the editor column, under the formatting bar; the editors' text below them; the preview, shown beside
// the source editor, to the right. Beside the preview the formatting bar wraps onto a third line, so the button
// that leaves the source editor stands one line lower than the one that leaves the visual editor.
const QPoint sourceModeButton(316, 294);
const QPoint visualModeButton(408, 328);
const QRect editorText(282, 316, 600, 468);
const QRect previewText(960, 330, 240, 450);
const QRect statusMessage(112, 797, 230, 16);
// Left in the text of every line, so that a click there lands on that line; Home and End do the rest.
constexpr int clickColumn = 300;

// The fixture's lines as the source editor shows them; the file holds them with CR LF after each.
QStringList fixtureLines()
{
    QStringList lines{QStringLiteral("# Visual editing"),
                      QString(),
                      QStringLiteral("Plain words and **bold words** here."),
                      QString(),
                      QStringLiteral("- first item"),
                      QStringLiteral("- second item"),
                      QString(),
                      QStringLiteral("Notes to read through:"),
                      QString()};
    // Short enough never to wrap, many enough to scroll: every note is one line in either editor.
    for (int note = 1; note <= noteCount; ++note)
        lines.append(QStringLiteral("%1. Note %1 of the list.").arg(note));
    return lines;
}

QByteArray fileBytes(const QStringList& lines)
{
    QByteArray bytes = byteOrderMark;
    for (const QString& line : lines)
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}

// For a failure message: the bytes with their line ends shown.
std::string shown(const QByteArray& bytes)
{
    QByteArray text = bytes;
    text.replace("\r", "\\r").replace("\n", "\\n\n");
    return text.toStdString();
}

// A horizontal run of picture rows that hold text: one line of an editor.
struct TextRow {
    int top = 0;
    int bottom = 0;
    int middle() const { return (top + bottom) / 2; }
    int height() const { return bottom - top + 1; }
};

// The rows of `area` that hold ink, told apart from the background (the commonest colour). A caret is too thin
// to count as text.
QList<TextRow> textRows(const QImage& picture, const QRect& area)
{
    const QRgb background = commonestColour(picture, area, 2);
    QList<TextRow> rows;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int ink = 0;
        for (int x = area.left(); x <= area.right(); ++x)
            ink += std::abs(qGray(picture.pixel(x, y)) - qGray(background)) > 60 ? 1 : 0;
        if (ink < 3)
            continue;
        // The dot of an i or a descender stands a pixel or two apart from the rest of its line.
        if (rows.isEmpty() || y - rows.last().bottom > 3)
            rows.append(TextRow{y, y});
        rows.last().bottom = y;
    }
    return rows;
}

enum class Editor { source, visual };

class VisualEditorEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString unavailable = XdotoolDriver::unavailableReason();
        if (!unavailable.isEmpty())
            GTEST_SKIP() << unavailable.toStdString();
        answerTheFirstLaunchQuestion(e.root);
    }

    bool alive() const { return app && app->running(); }
    QString title() const { return e.x.windowName(window); }
    QPoint onScreen(const QPoint& inWindow) const { return frame.topLeft() + inWindow; }

    void launchWith(const QByteArray& bytes, const QString& logName)
    {
        ASSERT_TRUE(writeFile(e.fixturePath, bytes));
        app = std::make_unique<ApplicationProcess>(e.environment, QStringList{e.fixturePath}, logName);
        ASSERT_TRUE(app->process.waitForStarted());
        pid = app->process.processId();
        ASSERT_TRUE(XdotoolDriver::waitUntil([&] {
            window = windowTitled(e.x, pid, [](const QString& name) { return name == QLatin1String("fixture"); });
            return window != 0 || !alive();
        }));
        ASSERT_TRUE(alive()) << "the application ended at launch; see " << outputFolder().toStdString();
        ASSERT_NO_FATAL_FAILURE(declineTheFolderOffer(e.x, pid, window, QStringLiteral("visual")));
        e.x.focus(window);
        frame = e.x.windowGeometry(window);
        ASSERT_EQ(frame.size(), QSize(1280, 820)) << "the window did not open at the size whose layout this test "
                                                     "knows"
                                                  << keepScreen(QStringLiteral("visual-launch"));
    }

    // The window as it shows once nothing moves any more (but for the caret).
    QImage steadyPicture() const
    {
        QImage picture = XdotoolDriver::grab(window);
        int unchangedGrabs = 0;
        XdotoolDriver::waitUntil([&] {
            const QImage next = XdotoolDriver::grab(window);
            unchangedGrabs = differingPixels(picture, next, picture.rect()) < 200 ? unchangedGrabs + 1 : 0;
            picture = next;
            return unchangedGrabs >= 4;
        });
        return picture;
    }

    // The visual editor shows the tab alone; the source editor shares the window with the preview.
    static Editor shownEditor(const QImage& picture)
    {
        return textRows(picture, previewText).isEmpty() ? Editor::visual : Editor::source;
    }

    void waitForEditor(Editor editor, const QString& step) const
    {
        EXPECT_TRUE(XdotoolDriver::waitUntil([&] { return shownEditor(steadyPicture()) == editor; }))
            << "the tab never showed the " << (editor == Editor::visual ? "visual" : "source") << " editor ("
            << step.toStdString() << ")" << keepScreen(QStringLiteral("visual-") + step);
    }

    void switchTo(Editor editor, const QString& step)
    {
        ASSERT_TRUE(e.x.click(onScreen(editor == Editor::visual ? visualModeButton : sourceModeButton)));
        waitForEditor(editor, step);
    }

    // The visual editor shows no blank lines: heading, paragraph, the two items, the notes' heading, the notes.
    void enterTheVisualEditor(const QString& step)
    {
        ASSERT_NO_FATAL_FAILURE(switchTo(Editor::visual, step + QStringLiteral("-switch")));
        visualRows = shownLines();
        ASSERT_GE(visualRows.size(), 6) << keepScreen(QStringLiteral("visual-") + step + QStringLiteral("-rows"));
    }

    // The editor's lines of text as they show now, from the top.
    QList<TextRow> shownLines() const { return textRows(steadyPicture(), editorText); }

    void clickLine(const TextRow& row) const { ASSERT_TRUE(e.x.click(onScreen(QPoint(clickColumn, row.middle())))); }

    void saveAndExpect(const QByteArray& expected, const QString& step) const
    {
        ASSERT_TRUE(e.x.key(QStringLiteral("ctrl+s")));
        EXPECT_TRUE(XdotoolDriver::waitUntil([&] { return readFile(e.fixturePath) == expected; }))
            << "after " << step.toStdString() << ", on disk:\n"
            << shown(readFile(e.fixturePath)) << "\nexpected:\n"
            << shown(expected) << keepScreen(QStringLiteral("visual-") + step);
        EXPECT_TRUE(XdotoolDriver::waitUntil([&] { return title() == QLatin1String("fixture"); }))
            << "title after saving: " << title().toStdString();
    }

    void keep(const QImage& picture, const QString& name) const
    {
        const QString path = outputFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
        EXPECT_TRUE(picture.save(path, "PNG")) << path.toStdString();
    }

    void end()
    {
        app->process.terminate();
        EXPECT_TRUE(app->process.waitForFinished(XdotoolDriver::patienceMilliseconds));
        EXPECT_EQ(app->process.exitStatus(), QProcess::NormalExit);
    }

    EndToEnd e;
    std::unique_ptr<ApplicationProcess> app;
    qint64 pid = 0;
    qulonglong window = 0;
    QRect frame;
    QList<TextRow> visualRows;
};

TEST_F(VisualEditorEndToEnd, TypingPlainBoldAndListItemTextSavesTheSourceWithItsByteOrderMarkAndLineEnds)
{
    QStringList lines = fixtureLines();
    ASSERT_NO_FATAL_FAILURE(launchWith(fileBytes(lines), QStringLiteral("visual-editor-typing.log")));
    ASSERT_NO_FATAL_FAILURE(enterTheVisualEditor(QStringLiteral("typing")));

    // Words at the end of the second item; the list below the paragraph changes nothing above it.
    ASSERT_NO_FATAL_FAILURE(clickLine(visualRows[3]));
    ASSERT_TRUE(e.x.key(QStringLiteral("End")));
    ASSERT_TRUE(e.x.type(QStringLiteral(" and more")));
    lines[5] += QStringLiteral(" and more");

    // Plain words at the end of the paragraph, then words inside the bold run: the caret stands after
    // "Plain words and bold", the markers around it hidden.
    ASSERT_NO_FATAL_FAILURE(clickLine(visualRows[1]));
    ASSERT_TRUE(e.x.key(QStringLiteral("End")));
    ASSERT_TRUE(e.x.type(QStringLiteral(" Typed plain.")));
    ASSERT_TRUE(e.x.key(QStringLiteral("Home") + QStringLiteral(" Right").repeated(20)));
    ASSERT_TRUE(e.x.type(QStringLiteral(" and strong")));
    // And a bold run made of words already there: the first word selected, then Ctrl+B.
    ASSERT_TRUE(
        e.x.key(QStringLiteral("Home") + QStringLiteral(" shift+Right").repeated(5) + QStringLiteral(" ctrl+b")));
    lines[2] = QStringLiteral("**Plain** words and **bold and strong words** here. Typed plain.");

    ASSERT_TRUE(XdotoolDriver::waitUntil([&] { return title() == QLatin1String("fixture *"); }))
        << "the typing never marked the document unsaved; title: " << title().toStdString()
        << keepScreen(QStringLiteral("visual-typing"));
    const QImage typed = steadyPicture();
    keep(typed, QStringLiteral("visual-editor-typed"));
    EXPECT_EQ(shownEditor(typed), Editor::visual)
        << "the typing left the visual editor" << keepScreen(QStringLiteral("visual-typing-left"));
    ASSERT_NO_FATAL_FAILURE(saveAndExpect(fileBytes(lines), QStringLiteral("typing-save")));
    end();
}

TEST_F(VisualEditorEndToEnd, ReturnAtTheEndOfAListItemStartsTheNextItem)
{
    QStringList lines = fixtureLines();
    ASSERT_NO_FATAL_FAILURE(launchWith(fileBytes(lines), QStringLiteral("visual-editor-list.log")));
    ASSERT_NO_FATAL_FAILURE(enterTheVisualEditor(QStringLiteral("list")));

    // Typed at once, as a writer does: nothing of it may be lost while the list grows.
    ASSERT_NO_FATAL_FAILURE(clickLine(visualRows[3]));
    ASSERT_TRUE(e.x.key(QStringLiteral("End Return")));
    ASSERT_TRUE(e.x.type(QStringLiteral("third item")));
    lines.insert(6, QStringLiteral("- third item"));
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] { return title() == QLatin1String("fixture *"); }))
        << "title: " << title().toStdString() << keepScreen(QStringLiteral("visual-list"));
    EXPECT_EQ(shownEditor(steadyPicture()), Editor::visual)
        << "the new item sent the tab to the source editor" << keepScreen(QStringLiteral("visual-list-left"));
    ASSERT_NO_FATAL_FAILURE(saveAndExpect(fileBytes(lines), QStringLiteral("list-save")));
    end();
}

TEST_F(VisualEditorEndToEnd, AMiddleClickPastesTheSelectionAsMarkdownWhereItLands)
{
    QStringList lines = fixtureLines();
    ASSERT_NO_FATAL_FAILURE(launchWith(fileBytes(lines), QStringLiteral("visual-editor-selection-paste.log")));
    ASSERT_NO_FATAL_FAILURE(enterTheVisualEditor(QStringLiteral("selection-paste")));

    // Text selected in another program: this process owns the X selection, and answers the application's request
    // for it while it waits below.
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_TRUE(clipboard->supportsSelection());
    const QString selected = QStringLiteral(" and *pasted* words");
    clipboard->setText(selected, QClipboard::Selection);
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] { return clipboard->ownsSelection(); }));

    // A middle click right of the paragraph's last word puts the text in at the end of that line, as Markdown.
    const int pastRightEnd = clickColumn + 450;
    ASSERT_TRUE(e.x.click(onScreen(QPoint(pastRightEnd, visualRows[1].middle())), 2));
    lines[2] += selected;
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] { return title() == QLatin1String("fixture *"); }))
        << "the middle click never reached the document; title: " << title().toStdString()
        << keepScreen(QStringLiteral("visual-selection-paste"));
    const QImage pasted = steadyPicture();
    keep(pasted, QStringLiteral("visual-editor-selection-paste"));
    EXPECT_EQ(shownEditor(pasted), Editor::visual)
        << "the paste left the visual editor" << keepScreen(QStringLiteral("visual-selection-paste-left"));
    ASSERT_NO_FATAL_FAILURE(saveAndExpect(fileBytes(lines), QStringLiteral("selection-paste-save")));
    end();
}

TEST_F(VisualEditorEndToEnd, AnEditAcrossHiddenSyntaxGoesToTheSourceEditorWhichTakesTheNextKeys)
{
    QStringList lines = fixtureLines();
    const QByteArray original = fileBytes(lines);
    ASSERT_NO_FATAL_FAILURE(launchWith(original, QStringLiteral("visual-editor-fallback.log")));
    ASSERT_NO_FATAL_FAILURE(enterTheVisualEditor(QStringLiteral("fallback")));
    const QImage before = steadyPicture();

    // "d bo" of "Plain words and **bold": the selection runs over the hidden "**", and Backspace would take it.
    ASSERT_NO_FATAL_FAILURE(clickLine(visualRows[1]));
    ASSERT_TRUE(e.x.key(QStringLiteral("Home") + QStringLiteral(" Right").repeated(14) +
                        QStringLiteral(" shift+Right").repeated(4)));
    ASSERT_TRUE(e.x.key(QStringLiteral("BackSpace")));
    waitForEditor(Editor::source, QStringLiteral("fallback"));
    const QImage fallback = steadyPicture();
    keep(fallback, QStringLiteral("visual-editor-source-fallback"));
    // The status bar tells why: its message is another than before the edit.
    EXPECT_GT(differingPixels(before, fallback, statusMessage), 20)
        << "the status bar says nothing new" << keepScreen(QStringLiteral("visual-fallback-status"));
    EXPECT_EQ(readFile(e.fixturePath), original);
    EXPECT_EQ(title(), QLatin1String("fixture"));

    // The keys go on to the source editor: at its start stands the heading's "#", which the visual editor hides.
    ASSERT_TRUE(e.x.key(QStringLiteral("ctrl+Home")));
    ASSERT_TRUE(e.x.type(QStringLiteral("X")));
    lines[0].prepend(u'X');
    ASSERT_NO_FATAL_FAILURE(saveAndExpect(fileBytes(lines), QStringLiteral("fallback-typing")));
    end();
}

TEST_F(VisualEditorEndToEnd, BackInTheSourceEditorTheLineReadInTheVisualEditorIsAtTheTop)
{
    QStringList lines = fixtureLines();
    ASSERT_NO_FATAL_FAILURE(launchWith(fileBytes(lines), QStringLiteral("visual-editor-top-line.log")));
    ASSERT_NO_FATAL_FAILURE(enterTheVisualEditor(QStringLiteral("top-line")));

    // Down the notes with the wheel, a mark at the end of the line at the top of the visual editor; back in
    // the source editor a mark at the end of the line at its top: both marks end the same line.
    ASSERT_TRUE(e.x.scroll(onScreen(editorText.center()), 10));
    const QList<TextRow> scrolled = shownLines();
    ASSERT_FALSE(scrolled.isEmpty()) << keepScreen(QStringLiteral("visual-scrolled"));
    ASSERT_NO_FATAL_FAILURE(clickLine(scrolled.first()));
    ASSERT_TRUE(e.x.key(QStringLiteral("End")));
    ASSERT_TRUE(e.x.type(QStringLiteral("@")));
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] { return title() == QLatin1String("fixture *"); }))
        << "the mark never reached the document; title: " << title().toStdString()
        << keepScreen(QStringLiteral("visual-top-mark"));
    keep(steadyPicture(), QStringLiteral("visual-editor-top-line"));

    ASSERT_NO_FATAL_FAILURE(switchTo(Editor::source, QStringLiteral("back-to-source")));
    const QImage sourceTop = steadyPicture();
    keep(sourceTop, QStringLiteral("visual-editor-back-to-source"));
    const QList<TextRow> sourceRows = textRows(sourceTop, editorText);
    ASSERT_FALSE(sourceRows.isEmpty()) << keepScreen(QStringLiteral("visual-source-top"));
    ASSERT_NO_FATAL_FAILURE(clickLine(sourceRows.first()));
    ASSERT_TRUE(e.x.key(QStringLiteral("End")));
    ASSERT_TRUE(e.x.type(QStringLiteral("^")));
    ASSERT_TRUE(e.x.key(QStringLiteral("ctrl+s")));
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] {
        return title() == QLatin1String("fixture") && readFile(e.fixturePath).contains('^');
    })) << "title after saving: "
        << title().toStdString() << keepScreen(QStringLiteral("visual-top-save"));

    const QByteArray saved = readFile(e.fixturePath);
    const QList<QByteArray> savedLines = saved.mid(byteOrderMark.size()).split('\n');
    qsizetype marked = -1;
    for (qsizetype index = 0; index < savedLines.size(); ++index) {
        if (savedLines[index].contains('@'))
            marked = index;
    }
    ASSERT_GE(marked, 9) << "the mark typed at the top of the visual editor is not after a note:\n" << shown(saved);
    lines[marked] += QStringLiteral("@^");
    EXPECT_EQ(saved, fileBytes(lines)) << "the line at the top of the source editor ends with ^, the one at the "
                                          "top of the visual editor with @:\n"
                                       << shown(saved);
    end();
}

} // namespace

} // namespace lumaroo
