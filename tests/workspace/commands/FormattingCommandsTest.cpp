/*
 * Runs the formatting commands, the article title search and the table sheet against a real
 * workspace fixture, and checks the text, the selection and the status line they leave behind.
 * Most tests are tables of cases: the helpers put one document into the workspace as its sole,
 * active tab, a command runs, and the helpers read the result back. A range is a location and a
 * length, so a length of 0 is a caret. The title search is also compared with a slower search on
 * random texts. The table tests go through two steps, a request that opens the sheet and a result
 * applied to that request.
 */
#include "markdown/render/MarkdownLinkNormalizer.h"
#include "markdown/syntax/CodeFenceScanner.h"
#include "markdown/syntax/FrontMatter.h"
#include "markdown/syntax/MarkdownLineSyntax.h"
#include "platform/localization/Localization.h"
#include "workspace/commands/MarkdownFormatting.h"
#include "workspace/commands/SlashCommand.h"
#include "workspace/commands/WorkspaceFormatting.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <gtest/gtest.h>

#include <random>

namespace lumaroo {

namespace {

using Format = WorkspaceFormatting::FormatCommand;

// Replaces whatever tabs the workspace had. The selection is set before the tab is handed over
// because the list gets a copy, which later changes to the local tab would not reach.
void open(test::WorkspaceFixture& w, const QString& text, DocumentTextRange selection = {})
{
    DocumentSession tab(text);
    tab.selectedTextRange = selection;
    w.tabs().setSessions({tab});
    w.tabs().setActiveSessionID(tab.id);
}

QString text(test::WorkspaceFixture& w)
{
    return w.tabs().activeSession().text();
}

DocumentTextRange selection(test::WorkspaceFixture& w)
{
    return w.tabs().activeSession().selectedTextRange;
}

// Put into the status line before a command runs. Finding it there afterwards shows that the
// command reported nothing.
const QString untouched = QStringLiteral("untouched");

} // namespace

TEST(FormattingCommands, FormatCommandsWrapUnwrapAndSelect)
{
    const QString doi = QStringLiteral("doi:10.1000/182");
    // The destination comes from the normalizer itself, so the case checks that the command uses
    // it and not how a DOI is resolved. With no suggestion the question mark makes the comparison
    // fail instead of reading an empty optional.
    const QString doiLink =
        "[" + doi + "](" + MarkdownLinkNormalizer::suggestedLinkDestination(doi).value_or("?") + ")";
    struct Case {
        const char* name;
        QString text;
        DocumentTextRange selection;
        Format kind;
        QString expected;
        DocumentTextRange selectionAfter;
        const char* status; // nullptr: the status stays as it was
    };
    const Case cases[] = {
        {"bold takes the word around the caret",
         "hello world",
         {2, 0},
         Format::bold,
         "**hello** world",
         {2, 5},
         "status.formattedInline"},
        {"bold again removes the markers around it",
         "**hello** world",
         {2, 5},
         Format::bold,
         "hello world",
         {0, 5},
         "status.formattedInline"},
        {"bold between two spaces", "a  b", {2, 0}, Format::bold, "a **** b", {4, 0}, "status.formattedInline"},
        {"italic takes one marker off each side inside",
         "**bold**",
         {0, 8},
         Format::italic,
         "*bold*",
         {0, 6},
         "status.formattedInline"},
        {"strikethrough", "gone", {0, 4}, Format::strikethrough, "~~gone~~", {2, 4}, "status.formattedInline"},
        {"inline code over two lines is a fence",
         "a\nb",
         {0, 3},
         Format::inlineCode,
         "```\na\nb\n```",
         {11, 0},
         nullptr},
        {"inline code on a word", "x y", {0, 1}, Format::inlineCode, "`x` y", {1, 1}, "status.formattedInline"},
        {"inline code with nothing to wrap", "a ", {2, 0}, Format::inlineCode, "a ``", {3, 0}, nullptr},
        {"link with a placeholder destination",
         "see the notes",
         {0, 13},
         Format::link,
         "[see the notes](https://)",
         {16, 8},
         "status.insertedLink"},
        {"link to a recognised identifier",
         doi,
         {0, doi.size()},
         Format::link,
         doiLink,
         {doiLink.size(), 0},
         "status.insertedLink"},
        {"link around nothing",
         "",
         {0, 0},
         Format::link,
         "[" + localizedString("snippet.linkText") + "](https://)",
         {localizedString("snippet.linkText").size() + 3, 8},
         "status.insertedLink"},
        {"quote goes through the line command",
         "a\n> b",
         {0, 5},
         Format::quote,
         "> a\n> b",
         {0, 7},
         "status.insertedCommand"},
    };
    for (const Case& c : cases) {
        // A new workspace for each case, so neither text, status nor undo steps carry over from
        // the case before.
        test::WorkspaceFixture w;
        open(w, c.text, c.selection);
        w.status().setStatusMessage(untouched);
        w.formatting().applyFormatCommand(c.kind, true);
        EXPECT_EQ(text(w), c.expected) << c.name;
        EXPECT_EQ(selection(w), c.selectionAfter) << c.name;
        // Three kinds of expectation: no key means the earlier status is still there, the line
        // command's message has the title of the quote command filled in, and the others are plain
        // localized strings.
        const QString status = !c.status ? untouched
                               : QLatin1String(c.status) == "status.insertedCommand"
                                   ? w.localization.localizedFormat(c.status, {slashCommandTitle(SlashCommand::quote)})
                                   : localizedString(c.status);
        EXPECT_EQ(w.status().statusMessage(), status) << c.name;
    }
}

TEST(FormattingCommands, FormatCommandNeedsAnOpenDocument)
{
    test::WorkspaceFixture w;
    // Without sessions there is nothing to format, so the command has to stop with a message
    // instead of reaching for an active document.
    w.tabs().setSessions({});
    w.formatting().applyFormatCommand(Format::bold, true);
    EXPECT_EQ(w.status().statusMessage(), localizedString("status.noOpenDocument"));
}

// Line commands work on whole lines even when the selection touches just part of them, and
// afterwards select the rewritten lines or place the caret behind what they added.
TEST(FormattingCommands, LineCommandsRewriteTheSelectedLines)
{
    struct Case {
        const char* name;
        QString text;
        DocumentTextRange selection;
        SlashCommand command;
        QString expected;
        DocumentTextRange selectionAfter;
    };
    // The selection {3, 3} in "x\nab\ncd\nz" covers "b", the break and "c", so both lines become
    // headings. They start at 2 and measure 5 + 1 + 5 = 11. The task list skips the blank line,
    // giving 7 + 1 + 1 + 7 = 16. On an empty line the marker is still written and the caret goes
    // behind it, ready for typing.
    const Case cases[] = {
        {"heading 1 on the empty last line", "a\n", {2, 0}, SlashCommand::heading1, "a\n# ", {4, 0}},
        {"heading 2 over the touched lines only",
         "x\nab\ncd\nz",
         {3, 3},
         SlashCommand::heading2,
         "x\n## ab\n## cd\nz",
         {2, 11}},
        {"code block around a line", "a\nb", {0, 1}, SlashCommand::codeBlock, "```\na\n```\nb", {9, 0}},
        {"task list", "a\n\nb", {0, 4}, SlashCommand::taskList, "- [ ] a\n\n- [ ] b", {0, 16}},
    };
    for (const Case& c : cases) {
        test::WorkspaceFixture w;
        open(w, c.text, c.selection);
        // The command is given the same text and selection that the open tab holds, so it starts
        // from a current view of the document.
        w.formatting().applySlashCommandToSelection(c.command, c.text, c.selection);
        EXPECT_EQ(text(w), c.expected) << c.name;
        EXPECT_EQ(selection(w), c.selectionAfter) << c.name;
        EXPECT_EQ(w.status().statusMessage(),
                  w.localization.localizedFormat("status.insertedCommand", {slashCommandTitle(c.command)}))
            << c.name;
    }
}

// Padding adds a line break only on a side where the target range does not already meet a line
// break or an end of the document.
TEST(FormattingCommands, PaddingSetsASnippetOnItsOwnLine)
{
    test::WorkspaceFixture w;
    open(w, "ab\ncd");
    // The range belongs to the snippet's own text, not to the document, so it has to move when a
    // break is put in front of the snippet.
    const MarkdownSnippetInsertion snippet{"X", DocumentTextRange{0, 1}};
    // With the flag off the snippet comes back as it was, even in the middle of a line.
    EXPECT_EQ(w.formatting().padSnippetWithNewlines(snippet, false, {1, 0}), snippet);
    // Position 1 lies between "a" and "b", so both sides need a break, and the snippet's selection
    // moves from 0 to 1.
    EXPECT_EQ(w.formatting().padSnippetWithNewlines(snippet, true, {1, 0}),
              (MarkdownSnippetInsertion{"\nX\n", DocumentTextRange{1, 1}}));
    // Position 3 is the start of "cd". The break before it is already there, so just the one
    // behind is added and the selection stays.
    EXPECT_EQ(w.formatting().padSnippetWithNewlines(snippet, true, {3, 0}),
              (MarkdownSnippetInsertion{"X\n", DocumentTextRange{0, 1}}));
    EXPECT_EQ(w.formatting().padSnippetWithNewlines(snippet, true, {0, 2}), snippet)
        << "a whole line needs no padding";
    // Position 5 is the end of the document, where no break is needed behind the snippet.
    EXPECT_EQ(w.formatting().padSnippetWithNewlines(snippet, true, {5, 0}),
              (MarkdownSnippetInsertion{"\nX", DocumentTextRange{1, 1}}));
}

TEST(FormattingCommands, ShortcutBarListsAndRules)
{
    struct Case {
        const char* name;
        QString text;
        DocumentTextRange selection;
        // A pointer to the member function lets one loop run commands that take no arguments and
        // differ only in name.
        void (WorkspaceFormatting::*command)();
        QString expected;
        DocumentTextRange selectionAfter;
        const char* status;
    };
    // Lists replace an existing task marker instead of stacking on it: "- [ ] x" becomes "1. x".
    // Bullets come off only the line the caret is in. A rule needs a blank line before it, since
    // "---" directly under text would make that text a heading. The caret ends behind the rule: in
    // "ab" split at 1, "a", two breaks, "---" and two breaks make 8, just before "b".
    const Case cases[] = {
        {"bullets over two lines",
         "a\nb",
         {0, 3},
         &WorkspaceFormatting::formatBulletList,
         "- a\n- b",
         {0, 7},
         "status.formattedList"},
        {"bullets taken off",
         "- a\n- b",
         {1, 0},
         &WorkspaceFormatting::formatBulletList,
         "a\n- b",
         {0, 1},
         "status.formattedList"},
        {"a bullet on an empty document",
         "",
         {0, 0},
         &WorkspaceFormatting::formatBulletList,
         "- ",
         {2, 0},
         "status.formattedList"},
        {"numbers over a task and a line",
         "- [ ] x\ny",
         {0, 9},
         &WorkspaceFormatting::formatOrderedList,
         "1. x\n2. y",
         {0, 9},
         "status.formattedOrderedList"},
        {"a number on the empty last line",
         "a\n",
         {2, 0},
         &WorkspaceFormatting::formatOrderedList,
         "a\n1. ",
         {5, 0},
         "status.formattedOrderedList"},
        {"rule at the end of a line",
         "text",
         {4, 0},
         &WorkspaceFormatting::insertHorizontalRule,
         "text\n\n---\n",
         {10, 0},
         "status.insertedHorizontalRule"},
        {"rule on an empty line between paragraphs",
         "a\n\nb",
         {2, 0},
         &WorkspaceFormatting::insertHorizontalRule,
         "a\n\n---\n\nb",
         {7, 0},
         "status.insertedHorizontalRule"},
        {"rule in the middle of a line",
         "ab",
         {1, 0},
         &WorkspaceFormatting::insertHorizontalRule,
         "a\n\n---\n\nb",
         {8, 0},
         "status.insertedHorizontalRule"},
    };
    for (const Case& c : cases) {
        test::WorkspaceFixture w;
        open(w, c.text, c.selection);
        (w.formatting().*(c.command))();
        EXPECT_EQ(text(w), c.expected) << c.name;
        EXPECT_EQ(selection(w), c.selectionAfter) << c.name;
        EXPECT_EQ(w.status().statusMessage(), localizedString(c.status)) << c.name;
    }
}

// The title is the text of the first level-one heading outside fences, front matter and indented
// code. An empty result can mean no heading or a heading without text, and a bare marker ends the
// search, so a later heading is not used in its place.
TEST(FormattingCommands, TheArticleTitleIsTheFirstLevelOneHeadingOfTheBody)
{
    struct Case {
        const char* name;
        QString text;
        QString title;
    };
    // The cases sit on the borders of the rule: three spaces of indent are allowed and four are
    // code, a fence is closed only by its own kind of mark, and backticks inside a line open none.
    // Line ends other than "\n" also start a new line. The text of 100,000 characters puts the
    // heading far from the start, where a search that gives up early would miss it.
    const Case cases[] = {
        {"inside a fence it is code", "```\n# Code\n```\n# Real", "Real"},
        {"indented by four spaces it is code", "    # Indented\n\n# Real", "Real"},
        {"indented by three spaces", "   # Three", "Three"},
        {"a level-2 heading is passed over", "## Sub\n# Main\n# Later", "Main"},
        {"inside the front matter it is metadata", "---\n# In: x\n---\nbody", ""},
        {"after the front matter", "---\ntitle: x\n---\n# After", "After"},
        {"no space after the marker", "#NoSpace", ""},
        {"the marker alone is an empty title", "#\n# Later", ""},
        {"the marker and a space", "# \n\nBody", ""},
        {"closing marks stay", "# Title #", "Title #"},
        {"a title after a line separator", QStringLiteral("x\u2028# Sep"), "Sep"},
        {"no heading", "plain", ""},
        {"a marker inside a line is no heading", "text # Not\n# Real", "Real"},
        {"inline code does not open a fence", "a ``` b\n# Real", "Real"},
        {"a fence opened after inline code", "`x` and\n```\n# Code\n```\n# Real", "Real"},
        {"white space other than spaces before the marker", QStringLiteral("\u3000# Wide"), "Wide"},
        {"a tiled fence closed by its own kind", "~~~\n```\n# Code\n~~~\n# Real", "Real"},
        {"after a carriage return alone", "x\r# CR", "CR"},
        {"after a next-line character", QStringLiteral("x\u0085# NEL"), "NEL"},
        {"after a long text without one", QString(100'000, u'x') + "\n## Sub\n`a`\n# Far", "Far"},
    };
    for (const Case& c : cases) {
        test::WorkspaceFixture w;
        open(w, c.text);
        EXPECT_EQ(w.formatting().articleTitle(), c.title) << c.name;
    }
    test::WorkspaceFixture w;
    // With no document open the title is empty.
    w.tabs().setSessions({});
    EXPECT_EQ(w.formatting().articleTitle(), "");
}

// The title found line by line, every line examined, as the search was first written.
QString referenceArticleTitle(const QString& text)
{
    const auto isTerminator = [](QChar c) {
        return c == u'\n' || c == u'\r' || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029);
    };
    // Lines that start before the end of the front matter are passed over and do not touch the
    // fence state, so marks inside the metadata cannot open a fence for the body.
    const std::optional<FrontMatter> frontMatter = parseFrontMatter(text);
    const qsizetype bodyStart = frontMatter ? frontMatter->range.end() : 0;
    // Lives across the lines of the whole body, because whether a line is code depends on the
    // fences before it.
    CodeFenceState fence;
    qsizetype position = 0;
    // The text does not change, so this test only keeps an empty text out. The loop ends by
    // finding a heading or at the break below.
    while (!text.isEmpty()) {
        qsizetype contentsEnd = position;
        while (contentsEnd < text.size() && !isTerminator(text[contentsEnd]))
            ++contentsEnd;
        // The line end belongs to the line, and "\r\n" counts as one end of two characters: for
        // "a\r\nb" the contents end at 1 and the next line starts at 3.
        qsizetype end = contentsEnd;
        if (end < text.size())
            end += (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? 2 : 1;
        if (position >= bodyStart) {
            const QStringView contents = QStringView(text).mid(position, contentsEnd - position);
            // Spaces and tabs come off here, and the later trimmed() calls also remove other white
            // space, such as an ideographic space before the marker.
            QStringView trimmed = contents;
            while (!trimmed.isEmpty() && (trimmed.front() == u' ' || trimmed.front() == u'\t'))
                trimmed = trimmed.mid(1);
            while (!trimmed.isEmpty() && (trimmed.back() == u' ' || trimmed.back() == u'\t'))
                trimmed.chop(1);
            // Measured on the untrimmed line, as trimming would hide the indent.
            const int indent = leadingIndentWidth(contents);
            bool isCode = false;
            // A line indented by four or more cannot open a fence, but once a fence is open its
            // lines go to the scanner whatever their indent.
            if (fence.isOpen() || indent < 4) {
                // Read before the scan, which may close the fence. The closing line itself is
                // still code.
                const bool wasOpen = fence.isOpen();
                // The scan has to stand first: with wasOpen in front, the short circuit would skip
                // it inside a fence and the fence would never close.
                isCode = scanCodeFenceLine(trimmed.trimmed(), fence) || wasOpen;
            }
            const std::optional<ATXHeading> heading = parseATXHeadingLine(trimmed.trimmed());
            // After trimming, "#" and "# " are both the bare marker, which counts as a title
            // without text and ends the search with an empty string.
            if (!isCode && indent <= 3 && (trimmed.trimmed() == u"#" || (heading && heading->level == 1)))
                return contents.trimmed() == u"#" ? QString() : MarkdownFormatting::headingLevelOfLine(contents);
        }
        // Stops once the last line has been examined. An empty line after a final break is not
        // visited, and could hold no heading.
        if (end <= position || end >= text.size())
            break;
        position = end;
    }
    return {};
}

// Texts made of the pieces that open, close and hide headings and fences, with every kind of line end.
TEST(FormattingCommands, TheArticleTitleMatchesALineByLineSearchOnMixedTexts)
{
    // The pieces are joined without separators, so they also merge into new syntax: "#" followed
    // by "# T" gives "## T", a level-two heading. The plain line break is listed three times to be
    // drawn more often and leave more pieces at the start of a line.
    const QStringList pieces = {"# T",
                                "## S",
                                "```",
                                "~~~",
                                "````",
                                "    ```",
                                "   # Three",
                                "    # Four",
                                QStringLiteral("\u3000# W"),
                                "`x`",
                                "a # b",
                                "#",
                                "# ",
                                "\t# Tab",
                                "---",
                                "title: x",
                                " ",
                                "\f# F",
                                "text",
                                "#NoSpace",
                                "~~~~",
                                "\n",
                                "\n",
                                "\n",
                                "\r\n",
                                "\r",
                                QStringLiteral("\u2028"),
                                QStringLiteral("\u0085"),
                                "# Done #"};
    // The fixed seed gives the same texts on each run, so a failing text comes up again. The
    // engine is used directly with a remainder, because the standard distributions may give
    // different numbers on different libraries.
    std::mt19937 random(7);
    test::WorkspaceFixture w;
    int titled = 0;
    for (int round = 0; round < 600; ++round) {
        QString text;
        // From 1 to 24 pieces, so the text is never empty.
        const int count = 1 + int(random() % 24);
        for (int i = 0; i < count; ++i)
            text += pieces[int(random() % pieces.size())];
        open(w, text);
        const QString expected = referenceArticleTitle(text);
        titled += expected.isEmpty() ? 0 : 1;
        // Stops at the first difference and prints the text on one line, with "|" for each "\n".
        ASSERT_EQ(w.formatting().articleTitle(), expected) << QString(text).replace(u'\n', u'|').toStdString();
    }
    // Guards the test itself: if nearly all texts had no title, two searches that find nothing
    // would agree as well.
    EXPECT_GT(titled, 100);
}

// Setting the title edits the heading the title search finds, or inserts one at the start of the
// body when there is none. A selection behind the edit moves by the change in length, and one
// before it stays.
TEST(FormattingCommands, SettingTheTitleRewritesOrInsertsTheHeading)
{
    struct Case {
        const char* name;
        QString text;
        DocumentTextRange selection;
        QString title;
        QString expected;
        DocumentTextRange selectionAfter;
    };
    // Inserting "# New\n\n" adds 7 characters, so a caret at 2 moves to 9. " Newer " is trimmed
    // and is two characters longer than "Old", so 13 becomes 15. Front matter without a final
    // break gets one first, or the heading would join its closing line. The last two cases belong
    // together: the marker left by clearing holds the place, so the next title is written there
    // and not at the top.
    const Case cases[] = {
        {"inserted before the body", "Body", {2, 0}, "New", "# New\n\nBody", {9, 0}},
        {"rewritten in place", "intro\n# Old\nrest", {13, 1}, " Newer ", "intro\n# Newer\nrest", {15, 1}},
        {"a selection before the heading stays", "intro\n# Old\nrest", {1, 2}, "N", "intro\n# N\nrest", {1, 2}},
        {"after front matter ending without a break", "---\na: b\n---", {0, 0}, "T", "---\na: b\n---\n# T\n\n", {0, 0}},
        {"after front matter with a break",
         "---\na: b\n---\nBody",
         {14, 0},
         "T",
         "---\na: b\n---\n# T\n\nBody",
         {19, 0}},
        {"clearing keeps the marker where the title stood",
         "intro\n# Old\n\nrest",
         {0, 0},
         "",
         "intro\n# \n\nrest",
         {0, 0}},
        {"typing after clearing writes in the same place",
         "intro\n# \n\nrest",
         {0, 0},
         "N",
         "intro\n# N\n\nrest",
         {0, 0}},
    };
    for (const Case& c : cases) {
        test::WorkspaceFixture w;
        open(w, c.text, c.selection);
        w.formatting().setArticleTitle(c.title);
        EXPECT_EQ(text(w), c.expected) << c.name;
        EXPECT_EQ(selection(w), c.selectionAfter) << c.name;
        EXPECT_EQ(w.status().statusMessage(), localizedString("status.updatedArticleTitle")) << c.name;
    }
}

TEST(FormattingCommands, AnUnchangedTitleChangesNothing)
{
    // The three ways to be unchanged: the same text, no title where there is no heading, and an
    // empty title where a bare marker stands.
    const std::pair<QString, QString> cases[] = {{"# Same\n\nBody", "Same"}, {"Body", ""}, {"# \nBody", ""}};
    for (const auto& [document, title] : cases) {
        test::WorkspaceFixture w;
        open(w, document);
        w.status().setStatusMessage(untouched);
        w.formatting().setArticleTitle(title);
        EXPECT_EQ(text(w), document);
        EXPECT_EQ(w.status().statusMessage(), untouched) << document.toStdString();
        // An undo step for an edit that changed nothing would make the user's next undo appear to
        // do nothing.
        EXPECT_FALSE(w.editing().canUndo(w.tabs().activeSession().id));
    }
}

TEST(FormattingCommands, TheTableButtonOpensTheTableAroundTheCaretOrANewOne)
{
    test::WorkspaceFixture w;
    // The caret is in plain text, so the request is for a new table: three empty columns, two
    // empty rows and no range to replace.
    open(w, "intro\n", {2, 0});
    w.formatting().requestTableEditor();
    ASSERT_TRUE(w.sheets().tableEditorRequest());
    EXPECT_FALSE(w.sheets().tableEditorRequest()->replaceRange);
    EXPECT_EQ(w.sheets().tableEditorRequest()->model.headers, QStringList({"", "", ""}));
    EXPECT_EQ(w.sheets().tableEditorRequest()->model.alignments.size(), 3);
    EXPECT_EQ(w.sheets().tableEditorRequest()->model.rows, (QList<QStringList>{{"", "", ""}, {"", "", ""}}));
    EXPECT_TRUE(w.sheets().tableEditorOrigin());
    // Kept to show that the next request gets an id of its own, by which a result can be told from
    // one for an earlier request.
    const QUuid first = w.sheets().tableEditorRequest()->id;

    const QString table = "| a | b |\n| --- | --- |\n| 1 | 2 |";
    // The table starts at 3, after "x" and two breaks, and the caret at 5 is inside its header
    // row.
    open(w, "x\n\n" + table + "\n\ny", {5, 0});
    w.formatting().requestTableEditor();
    ASSERT_TRUE(w.sheets().tableEditorRequest());
    EXPECT_NE(w.sheets().tableEditorRequest()->id, first);
    EXPECT_EQ(w.sheets().tableEditorRequest()->model.headers, QStringList({"a", "b"}));
    ASSERT_TRUE(w.sheets().tableEditorRequest()->replaceRange);
    EXPECT_EQ(w.sheets().tableEditorRequest()->replaceRange->location, 3);

    MarkdownTableModel edited = w.sheets().tableEditorRequest()->model;
    edited.rows[0][0] = "9";
    w.formatting().applyTableEditorResult(*w.sheets().tableEditorRequest(), edited);
    // The expected table is written by the model itself, so the test checks the place of the
    // replacement and not the layout of columns. The text around the table must be unchanged.
    EXPECT_EQ(text(w), "x\n\n" + edited.markdown() + "\n\ny");
    EXPECT_FALSE(w.sheets().tableEditorRequest());
    EXPECT_EQ(w.status().statusMessage(), localizedString("status.tableApplied"));
}

TEST(FormattingCommands, ANewTableIsSetApartFromTheTextAroundIt)
{
    MarkdownTableModel model;
    model.headers = {"h"};
    model.alignments = {MarkdownTableAlignment::automatic};
    model.rows = {{"c"}};
    const QString table = model.markdown();
    struct Case {
        const char* name;
        QString text;
        qint64 caret;
        QString expected;
    };
    // Breaks already beside the caret are counted in: "x\n" needs one more before the table to
    // make a blank line, and in "\nz" the existing break completes the blank line behind it.
    const Case cases[] = {
        {"in the middle of a line", "ab", 1, "a\n\n" + table + "\n\nb"},
        {"at the start of an empty line after text", "x\n", 2, "x\n\n" + table + "\n\n"},
        {"at the very start before a line break", "\nz", 0, "\n" + table + "\n\nz"},
    };
    for (const Case& c : cases) {
        test::WorkspaceFixture w;
        open(w, c.text, {c.caret, 0});
        w.formatting().requestTableEditor();
        ASSERT_TRUE(w.sheets().tableEditorRequest()) << c.name;
        w.formatting().applyTableEditorResult(*w.sheets().tableEditorRequest(), model);
        EXPECT_EQ(text(w), c.expected) << c.name;
        // The text behind the caret is unchanged, so the caret is expected at the same distance
        // from the end. For "ab" with the caret at 1 that is one character, just before "b".
        EXPECT_EQ(selection(w), (DocumentTextRange{c.expected.size() - (c.text.size() - c.caret), 0})) << c.name;
    }
}

TEST(FormattingCommands, AStaleOrOvertakenTableSheetAppliesNothing)
{
    test::WorkspaceFixture w;
    open(w, "ab", {1, 0});
    w.formatting().requestTableEditor();
    // A copy, because the second request takes this one's place in the sheets.
    const TableEditorRequest older = *w.sheets().tableEditorRequest();
    w.formatting().requestTableEditor();
    w.formatting().applyTableEditorResult(older, older.model);
    EXPECT_EQ(text(w), "ab") << "a replaced request is stale";
    ASSERT_TRUE(w.sheets().tableEditorRequest());

    const QUuid id = w.tabs().activeSession().id;
    // Changes the document while the sheet is open. The request is still the current one, but the
    // text it was made for is gone, and applying it by position could hit the wrong place.
    ASSERT_TRUE(w.editing().updateSessionCursor("abc", {3, 0}, id));
    w.formatting().applyTableEditorResult(*w.sheets().tableEditorRequest(), older.model);
    EXPECT_EQ(text(w), "abc");
    EXPECT_EQ(w.status().statusMessage(), localizedString("editor.content.changedDuringAction"));
    EXPECT_TRUE(w.sheets().tableEditorRequest()) << "the sheet stays open";
}

// An edit the document refuses keeps the sheet open with the user's table in it.
TEST(FormattingCommands, ARefusedTableEditKeepsTheSheet)
{
    test::WorkspaceFixture w;
    open(w, "ab", {1, 0});
    w.formatting().requestTableEditor();
    const TableEditorRequest request = *w.sheets().tableEditorRequest();
    // A running file move makes the document refuse edits, which is how the test gets a refusal
    // with a request that is otherwise valid.
    w.fileOperations().setIsFileMoveInProgress(true);
    w.formatting().applyTableEditorResult(request, request.model);
    EXPECT_EQ(text(w), "ab");
    // The whole request is compared, so neither its id nor its model may change. That is what lets
    // the same request succeed once the move is over.
    EXPECT_EQ(w.sheets().tableEditorRequest(), request);
    EXPECT_NE(w.status().statusMessage(), localizedString("status.tableApplied"));

    w.fileOperations().setIsFileMoveInProgress(false);
    w.formatting().applyTableEditorResult(request, request.model);
    EXPECT_NE(text(w), "ab");
    EXPECT_FALSE(w.sheets().tableEditorRequest());
}

// The visual editor names the table by its range instead of by the caret, and the range has to
// match a table in the text.
TEST(FormattingCommands, TheVisualEditorAsksForTablesByRange)
{
    const QString table = "| a |\n| --- |\n| 1 |";
    test::WorkspaceFixture w;
    open(w, table + "\nafter");
    w.formatting().requestTableEditorFromVisualEditor({0, table.size()});
    ASSERT_TRUE(w.sheets().tableEditorRequest());
    EXPECT_EQ(w.sheets().tableEditorRequest()->replaceRange, (DocumentTextRange{0, table.size()}));

    // Cleared first, so that a request found after the calls below could only come from them.
    w.sheets().setTableEditorRequest(std::nullopt);
    // The text has 25 characters: the first range runs past its end, and the second, {20, 5}, lies
    // within it but covers "after", which is no table.
    for (const DocumentTextRange range : {DocumentTextRange{0, 500}, DocumentTextRange{table.size() + 1, 5}}) {
        w.formatting().requestTableEditorFromVisualEditor(range);
        EXPECT_FALSE(w.sheets().tableEditorRequest());
        EXPECT_EQ(w.status().statusMessage(), localizedString("visual.table.editUnavailable"));
    }
}

} // namespace lumaroo
