/*
 * Drives the project search section through its widgets and checks both what it shows and what it
 * stores in the workspace. The fixture writes files into a temporary folder, builds the section
 * over the workspace's projects, and leaves the project closed until a test opens it. Typed text
 * goes from a field into the projects object, the search runs as background work, and the hits
 * come back as row buttons, a count or an empty label. Results are therefore read after the
 * background work has been finished. The last test measures the snippet layout without a section.
 */
#include "ui/sidebar/ProjectSearchSection.h"

#include "editor/source/PasteFriendlyTextField.h"
#include "support/TemporaryDirectory.h"
#include "ui/sidebar/ProjectSearchResultRow.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/OpeningFiles.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using Files = QList<std::pair<QString, QByteArray>>;

// A project folder in a temporary folder beside a workspace shown with the section, in English.
struct SearchFixture {
    // Members are destroyed in reverse order, so the section, declared last, goes before the
    // workspace it was built on, and the temporary folder goes last of all.
    test::TemporaryDirectory root;
    test::WorkspaceFixture w;
    // Set up before the section is built, since the tests compare its labels with literal English
    // strings.
    test::EnglishTexts english{w.localization};
    QUrl folder;
    std::unique_ptr<ProjectSearchSection> section;

    // Writes the files but does not open the folder, so a test can also look at the section in a
    // workspace without a project.
    explicit SearchFixture(const Files& files = {})
    {
        folder = test::makeFolder(root, QStringLiteral("Book"));
        for (const auto& [name, bytes] : files)
            test::writeFile(root, QStringLiteral("Book/") + name, bytes);
        section = std::make_unique<ProjectSearchSection>(w.projects(), w.announcements(), w.defaults, w.localization);
        section->resize(260, 600);
        section->show();
    }

    void openProject()
    {
        // ASSERT leaves only this helper when it fails: the failure is recorded, but the calling
        // test goes on.
        ASSERT_TRUE(w.documentOperations().openProject(folder));
        test::finishBackgroundWork();
    }

    // Typed key by key, as the user does; every key restarts the search.
    void type(QWidget* field, const QString& text)
    {
        QTest::keyClicks(field, text);
        // The background work is finished once, after the last key, so the caller sees the hits of
        // the whole text and not those of a prefix.
        test::finishBackgroundWork();
    }

    // isHidden tells whether the widget itself was hidden, whereas isVisible would also depend on
    // its parents being on screen.
    bool shown(QWidget* widget) const { return !widget->isHidden(); }
    QString format(const char* key, const QVariantList& arguments) const
    {
        return w.localization.localizedFormat(QString::fromLatin1(key), arguments);
    }

    // Row texts in listed order, such as "a.md:1" for a hit in the first line of a.md, so one
    // comparison checks files, line numbers and order.
    QStringList rowTexts() const
    {
        QStringList texts;
        for (QAbstractButton* row : section->resultRows())
            texts.append(row->text());
        return texts;
    }
};

SearchOptions optionsOf(SearchFixture& f)
{
    return f.w.projects().projectSearchOptions();
}

// The order is that of the SearchOptions values: match case, whole word, regular expression.
// {true, false, false} therefore means that only "Aa" is pressed.
QList<bool> checkedToggles(const ProjectSearchSection& section)
{
    QList<bool> checked;
    for (QToolButton* toggle : section.optionToggles())
        checked.append(toggle->isChecked());
    return checked;
}

} // namespace

TEST(ProjectSearchSection, WithoutAProjectOnlyTheTogglesWork)
{
    SearchFixture f;
    ProjectSearchSection& s = *f.section;

    EXPECT_FALSE(s.queryField()->isEnabled());
    EXPECT_FALSE(s.replaceField()->isEnabled());
    EXPECT_FALSE(s.previewButton()->isEnabled());
    EXPECT_TRUE(f.shown(s.emptyResultsLabel()));
    EXPECT_EQ(s.emptyResultsLabel()->text(), QStringLiteral("No project folder is open"));
    EXPECT_FALSE(f.shown(s.resultCountLabel()));
    EXPECT_TRUE(s.resultRows().isEmpty());
    EXPECT_EQ(s.queryField()->placeholderText(), QStringLiteral("Search in project"));
    EXPECT_EQ(s.queryField()->toolTip(), QStringLiteral("Search every Markdown file of the project"));
    EXPECT_EQ(s.replaceField()->placeholderText(), QStringLiteral("Replace with"));

    QStringList labels;
    for (QToolButton* toggle : s.optionToggles()) {
        EXPECT_TRUE(toggle->isEnabled());
        EXPECT_TRUE(toggle->isCheckable());
        labels.append(toggle->text());
    }
    EXPECT_EQ(labels, (QStringList{"Aa", "W", ".*"}));
    // The option reaches the workspace even though there is no project to search.
    s.optionToggles()[2]->click();
    EXPECT_TRUE(optionsOf(f).regex);
}

TEST(ProjectSearchSection, AnEmptyQueryShowsNothingAndAQueryOfSpacesAllowsTheReplaceThatThenExplainsItself)
{
    SearchFixture f(Files{{"a.md", "some text\n"}});
    f.openProject();
    ProjectSearchSection& s = *f.section;

    EXPECT_TRUE(s.queryField()->isEnabled());
    EXPECT_FALSE(s.replaceField()->isEnabled());
    EXPECT_FALSE(s.previewButton()->isEnabled());
    EXPECT_FALSE(f.shown(s.emptyResultsLabel()));
    EXPECT_FALSE(f.shown(s.resultCountLabel()));
    EXPECT_TRUE(s.resultRows().isEmpty());

    // The file holds single spaces but no three in a row, so this query finds nothing. It still
    // counts as a query: it is stored untrimmed and enables the replace controls.
    f.type(s.queryField(), QStringLiteral("   "));

    EXPECT_EQ(f.w.projects().projectSearchQuery(), QStringLiteral("   "));
    EXPECT_TRUE(s.replaceField()->isEnabled());
    EXPECT_TRUE(s.previewButton()->isEnabled());
    EXPECT_TRUE(f.shown(s.emptyResultsLabel()));
    EXPECT_EQ(s.emptyResultsLabel()->text(), QStringLiteral("No matches in this project"));
    EXPECT_FALSE(f.shown(s.resultCountLabel()));

    // The button is enabled, so the refusal has to come from the click: a status message, with no
    // alert opened.
    s.previewButton()->click();
    EXPECT_EQ(f.w.status().statusMessage(), QStringLiteral("Type what to replace in the project search first"));
    EXPECT_TRUE(f.w.dialogs.alerts.isEmpty());
}

TEST(ProjectSearchSection, TypingKeepsTheFieldsTextAndCursorAndSearchesAtEveryKey)
{
    SearchFixture f(Files{{"a.md", "alpha\nalpine\nbeta\n"}});
    f.openProject();
    ProjectSearchSection& s = *f.section;

    f.type(s.queryField(), QStringLiteral("alp"));
    EXPECT_EQ(s.queryField()->text(), QStringLiteral("alp"));
    EXPECT_EQ(s.queryField()->cursorPosition(), 3);
    EXPECT_EQ(f.rowTexts(), (QStringList{"a.md:1", "a.md:2"}));

    // Back in the middle of the query: the cursor stays where the user put it.
    s.queryField()->setCursorPosition(2);
    // With the cursor between "al" and "p", the key gives "alhp" and the cursor moves from 2 to 3.
    // If the field were filled again from the stored query with the cursor put at the end, it
    // would be at 4.
    f.type(s.queryField(), QStringLiteral("h"));
    EXPECT_EQ(s.queryField()->text(), QStringLiteral("alhp"));
    EXPECT_EQ(s.queryField()->cursorPosition(), 3);
    EXPECT_EQ(f.w.projects().projectSearchQuery(), QStringLiteral("alhp"));
    EXPECT_TRUE(s.resultRows().isEmpty());
    EXPECT_EQ(s.emptyResultsLabel()->text(), QStringLiteral("No matches in this project"));

    // A query set elsewhere shows in the field.
    f.w.projects().setProjectSearchQuery(QStringLiteral("beta"));
    test::finishBackgroundWork();
    EXPECT_EQ(s.queryField()->text(), QStringLiteral("beta"));
    EXPECT_EQ(f.rowTexts(), (QStringList{"a.md:3"}));
}

TEST(ProjectSearchSection, WholeWordKeepsTheOtherOptionsAndSearchesAgain)
{
    SearchFixture f(Files{{"a.md", "cat here\nconcat there\nCat upper\n"}});
    f.openProject();
    ProjectSearchSection& s = *f.section;
    // Set through the workspace and not by a click, so the next check shows that the toggles
    // follow a change made elsewhere.
    f.w.projects().setProjectSearchOptions({true, false, false});
    EXPECT_EQ(checkedToggles(s), (QList<bool>{true, false, false}));
    f.type(s.queryField(), QStringLiteral("cat"));
    EXPECT_EQ(f.rowTexts(), (QStringList{"a.md:1", "a.md:2"}));

    s.optionToggles()[1]->click();
    test::finishBackgroundWork();

    // Match case must still be on: a toggle that wrote only its own option would give {false,
    // true, false} and bring "Cat" back.
    EXPECT_EQ(optionsOf(f), (SearchOptions{true, true, false}));
    EXPECT_EQ(checkedToggles(s), (QList<bool>{true, true, false}));
    EXPECT_EQ(f.rowTexts(), (QStringList{"a.md:1"}));
    EXPECT_EQ(s.resultCountLabel()->text(), f.format("projectSearch.resultCount", {1}));
}

TEST(ProjectSearchSection, ThirtyHitsAreCountedAllAndTheFirstTwelveListed)
{
    SearchFixture f(Files{{"notes.md", QByteArray("a needle\n").repeated(30)}});
    f.openProject();
    ProjectSearchSection& s = *f.section;

    f.type(s.queryField(), QStringLiteral("needle"));

    // The workspace keeps all 30 hits; the limit applies to the rows the section lists, so the
    // count label must not be taken from the number of rows.
    ASSERT_EQ(f.w.projects().projectSearchResults().size(), 30);
    EXPECT_TRUE(f.shown(s.resultCountLabel()));
    EXPECT_EQ(s.resultCountLabel()->text(), QStringLiteral("30 matches"));
    QStringList expected;
    // One hit per line makes the row number equal to the line number, so this also proves that the
    // first hits are the ones kept.
    for (int line = 1; line <= ProjectSearchSection::maximumListedResults; ++line)
        expected.append(QStringLiteral("notes.md:%1").arg(line));
    EXPECT_EQ(f.rowTexts(), expected);
    EXPECT_FALSE(f.shown(s.emptyResultsLabel()));

    // Fewer hits take rows away; none leave no count.
    f.type(s.queryField(), QStringLiteral("x"));
    EXPECT_TRUE(s.resultRows().isEmpty());
    EXPECT_FALSE(f.shown(s.resultCountLabel()));
}

TEST(ProjectSearchSection, AHitOpensItsFileWithTheMatchSelected)
{
    SearchFixture f(
        Files{{"guide.md", "one\ntwo\nthree\nfour\nfive\nsix\nthe needle line\n"}, {"other.md", "nothing\n"}});
    f.openProject();
    ProjectSearchSection& s = *f.section;
    f.type(s.queryField(), QStringLiteral("needle"));
    ASSERT_EQ(s.resultRows().size(), 1);
    QAbstractButton* row = s.resultRows().first();
    EXPECT_EQ(row->text(), QStringLiteral("guide.md:7"));
    // The row keeps the file's extension, while the help and the status message use the title
    // without it.
    EXPECT_EQ(row->toolTip(), QStringLiteral("Open guide at line 7"));

    row->click();

    EXPECT_EQ(test::activeFileName(f.w.tabs()), QStringLiteral("guide.md"));
    const DocumentSession session = f.w.tabs().activeSession();
    // The six lines before take 28 characters with their line breaks and "the " takes 4 more, so
    // the match starts at 32 and is 6 long.
    const qint64 location = session.text().indexOf(QStringLiteral("needle"));
    // An assertion and not an expectation, because the next line dereferences the optional.
    ASSERT_TRUE(session.selectionRequest);
    EXPECT_EQ(session.selectionRequest->range, (DocumentTextRange{location, 6}));
    EXPECT_EQ(f.w.status().statusMessage(), QStringLiteral("Opened guide at line 7"));
}

TEST(ProjectSearchSection, TheReplacementIsOnlyStoredAndThePreviewAsksBeforeChangingAnything)
{
    SearchFixture f(Files{{"a.md", "cat\n"}});
    f.openProject();
    ProjectSearchSection& s = *f.section;
    f.type(s.queryField(), QStringLiteral("cat"));
    // The buttons themselves are kept, not their texts, so the later comparison fails if equal
    // rows are built anew.
    const QList<QAbstractButton*> rows = s.resultRows();
    ASSERT_EQ(rows.size(), 1);

    f.type(s.replaceField(), QStringLiteral("dog"));
    EXPECT_EQ(f.w.projects().projectReplaceText(), QStringLiteral("dog"));
    EXPECT_FALSE(f.w.projects().runningProjectSearch());
    // The same hits keep their rows.
    EXPECT_EQ(s.resultRows(), rows);

    // The answer is queued before the click, because the alert is counted right after it.
    f.w.dialogs.alertAnswers = {1};
    s.previewButton()->click();
    EXPECT_EQ(f.w.dialogs.alerts.size(), 1);
    // Read from disk, so that a change written past the open tabs would show as well.
    QFile file(f.root.filePath(QStringLiteral("Book/a.md")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("cat\n"));
}

// The lines are computed from text, font and width alone, so no row has to be built or shown.
TEST(ProjectSearchResultRow, ASnippetTakesAtMostTwoLines)
{
    const QFont font = QApplication::font();
    struct Case {
        QString snippet;
        int width;
        qsizetype lines;
        bool elided;
    };
    // The cases are a text that fits, words that can wrap but need more than two lines, and 400
    // letters with no space to break at, which must still be cut to the width.
    const Case cases[] = {
        {QStringLiteral("short"), 200, 1, false},
        {QStringLiteral("word ").repeated(12).trimmed(), 120, 2, true},
        {QStringLiteral("x").repeated(400), 80, 2, true},
    };
    for (const Case& c : cases) {
        const QStringList lines = ProjectSearchResultRow::snippetLines(c.snippet, font, c.width);
        EXPECT_EQ(lines.size(), c.lines) << c.snippet.toStdString();
        // Either form of the ellipsis counts, since the one used can depend on the font.
        const bool elided = lines.last().endsWith(QChar(0x2026)) || lines.last().endsWith(QStringLiteral("..."));
        EXPECT_EQ(elided, c.elided) << c.snippet.toStdString();
        for (const QString& line : lines)
            EXPECT_LE(QFontMetrics(font).horizontalAdvance(line), c.width) << line.toStdString();
    }
    // Only the last suffix is dropped, so "a.b.md" becomes "a.b". A name that is nothing but a
    // suffix stays whole, as its title would otherwise be empty.
    EXPECT_EQ(ProjectSearchResultRow::fileTitle(QUrl::fromLocalFile("/p/guide.md")), QStringLiteral("guide"));
    EXPECT_EQ(ProjectSearchResultRow::fileTitle(QUrl::fromLocalFile("/p/a.b.md")), QStringLiteral("a.b"));
    EXPECT_EQ(ProjectSearchResultRow::fileTitle(QUrl::fromLocalFile("/p/.md")), QStringLiteral(".md"));
}

} // namespace lumaroo
