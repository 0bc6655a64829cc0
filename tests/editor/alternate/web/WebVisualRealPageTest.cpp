// The web visual editor with its real page under real input: typing, line breaks, deletions at block edges,
// selections, the clipboard and input-method compositions, over a document of every block kind and inline style.
// After every step, once the page is idle, the edits the controller accepted replay on a shadow projection to the
// controller's source exactly, the session, its history and the projection agree with a fresh build, the source
// changed exactly as the step should change it, and the page's model and DOM show the projection's display text.

#include "editor/alternate/web/WebVisualRealPageHarness.h"

#include <QDir>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace lumaroo {
namespace {

using test::RecordedEdit;
using test::WebVisualRealPage;

const QString document = QStringLiteral(
    "# Heading one\n"
    "Plain paragraph with **bold** and *italic* and ~~struck~~ text.\n"
    "A line with `code` and a [link](https://example.com) here.\n"
    "\n"
    "- first item\n"
    "- second item\n"
    "\n"
    "1. ordered one\n"
    "2. ordered two\n"
    "\n"
    "> quoted line\n"
    "\n"
    "| a | b |\n"
    "|---|---|\n"
    "| 1 | 2 |\n"
    "\n"
    "```text\n"
    "code line\n"
    "```\n"
    "Last paragraph\n");

// One step of the writer's input. The source afterwards is the source before with the first `from` replaced by
// `to` (unchanged when `from` is empty); every edit the step sends is accepted and has `origin` (none is sent when
// it is empty: the page refused the change itself).
struct Step {
    const char* name;
    std::function<void(WebVisualRealPage&)> act;
    QString from;
    QString to;
    QString origin;
    // Whether the step's edits join or split paragraphs; none when it sends both kinds.
    std::optional<bool> structural = false;
    // What else the step must leave, read once the page is idle.
    std::function<void(WebVisualRealPage&)> check = {};
};

QMimeData* plainText(const QString& text)
{
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

class WebVisualRealPageTest : public ::testing::Test {
protected:
    void walk(const QList<Step>& steps)
    {
        WebVisualRealPage h(document);
        ASSERT_TRUE(h.controller().isReady()) << h.describeError();
        h.expectAgreement("after the load");
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            const QString before = h.source();
            const quint64 revision = h.revision();
            step.act(h);
            ASSERT_TRUE(h.waitIdle()) << h.describeError();
            const QList<RecordedEdit> edits = h.takeEdits();
            h.replay(edits);
            h.expectAgreement(step.name);
            EXPECT_FALSE(h.controller().hasUnconfirmedInput()) << h.describeError();

            QString expected = before;
            if (!step.from.isEmpty()) {
                ASSERT_GE(before.indexOf(step.from), 0);
                expected.replace(before.indexOf(step.from), step.from.size(), step.to);
            }
            EXPECT_EQ(h.source().toStdString(), expected.toStdString());
            EXPECT_EQ(h.revision(), revision + quint64(edits.size()));
            if (step.origin.isEmpty())
                EXPECT_TRUE(edits.isEmpty());
            else
                EXPECT_FALSE(edits.isEmpty());
            for (const RecordedEdit& edit : edits) {
                EXPECT_TRUE(edit.accepted);
                EXPECT_EQ(edit.origin, step.origin);
                if (step.structural) {
                    EXPECT_EQ(edit.structural, *step.structural);
                }
            }
            // Each accepted edit is one transaction of its origin.
            if (!edits.isEmpty()) {
                const auto group = h.controller().session().history.undoGroups().last();
                const DocumentCommittedEdit* committed = group ? group->value.edits.find(h.revision()) : nullptr;
                ASSERT_NE(committed, nullptr);
                EXPECT_EQ(documentEditOriginRawValue(committed->transaction.origin), step.origin);
            }
            if (step.check)
                step.check(h);
            // Nothing the writer did not type or paste as text reaches the source.
            EXPECT_FALSE(h.source().contains(QChar(0x00A0)));
            EXPECT_FALSE(h.source().contains(QChar(0xFFFC)));
            EXPECT_FALSE(h.source().contains(u'<'));
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
};

TEST_F(WebVisualRealPageTest, TypingSpacesCharactersAndCompositionsInEveryKindAndStyle)
{
    walk({
        {"letters in a paragraph", [](auto& h) { h.caretAfter(QStringLiteral("Plain")); h.type(QStringLiteral("xyz")); },
         QStringLiteral("Plain paragraph"), QStringLiteral("Plainxyz paragraph"), QStringLiteral("visual")},
        {"a run of spaces in a list item",
         [](auto& h) { h.caretAfter(QStringLiteral("first item")); h.type(QStringLiteral("  two")); },
         QStringLiteral("- first item"), QStringLiteral("- first item  two"), QStringLiteral("visual")},
        {"a CJK character in a heading",
         [](auto& h) { h.caretAfter(QStringLiteral("Heading")); h.typeCharacter(QString::fromUtf8("\u5b57")); },
         QStringLiteral("# Heading one"), QString::fromUtf8("# Heading\u5b57 one"), QStringLiteral("visual")},
        {"an emoji composed in a quote",
         [](auto& h) {
             h.caretAfter(QStringLiteral("quoted"));
             h.inputMethod(QString::fromUtf8("\U0001F600"));
             h.inputMethod(QString(), QString::fromUtf8("\U0001F600"));
         },
         QStringLiteral("> quoted line"), QString::fromUtf8("> quoted\U0001F600 line"), QStringLiteral("inputMethod")},
        {"a composition in an ordered item",
         [](auto& h) {
             h.caretAfter(QStringLiteral("ordered"));
             h.inputMethod(QStringLiteral("ni"));
             h.inputMethod(QStringLiteral("nih"));
             h.inputMethod(QString(), QString::fromUtf8("\u4f60\u597d"));
         },
         QStringLiteral("1. ordered one"), QString::fromUtf8("1. ordered\u4f60\u597d one"),
         QStringLiteral("inputMethod")},
        {"inside bold", [](auto& h) { h.caretAfter(QStringLiteral("with bo")); h.type(QStringLiteral("X")); },
         QStringLiteral("**bold**"), QStringLiteral("**boXld**"), QStringLiteral("visual")},
        {"inside inline code", [](auto& h) { h.caretAfter(QStringLiteral("with co")); h.type(QStringLiteral("Y")); },
         QStringLiteral("`code`"), QStringLiteral("`coYde`"), QStringLiteral("visual")},
        {"inside a link's text", [](auto& h) { h.caretAfter(QStringLiteral("and a li")); h.type(QStringLiteral("Z")); },
         QStringLiteral("[link]"), QStringLiteral("[liZnk]"), QStringLiteral("visual")},
        {"inside fenced code", [](auto& h) { h.caretAfter(QStringLiteral("code line")); h.type(QStringLiteral("!")); },
         QStringLiteral("code line\n"), QStringLiteral("code line!\n"), QStringLiteral("visual")},
        {"at the end of bold", [](auto& h) { h.caretAfter(QStringLiteral("boXld")); h.type(QStringLiteral("W")); },
         QStringLiteral("**boXld** and"), QStringLiteral("**boXld**W and"), QStringLiteral("visual"), false,
         // The page took the bold of the text before the caret; the reply's blocks made it plain again.
         [](auto& h) {
             EXPECT_EQ(test::evaluate(h.page(), QStringLiteral("document.querySelector('strong').textContent"))
                           .toString(),
                       QStringLiteral("boXld"));
         }},
    });
}

TEST_F(WebVisualRealPageTest, LineBreaksAndDeletionsAtBlockEdges)
{
    walk({
        {"Backspace inside a word", [](auto& h) { h.caretAfter(QStringLiteral("Plain")); h.key(Qt::Key_Backspace); },
         QStringLiteral("Plain paragraph"), QStringLiteral("Plai paragraph"), QStringLiteral("visual")},
        {"Delete inside a word", [](auto& h) { h.caretAfter(QStringLiteral("Plai")); h.key(Qt::Key_Delete); },
         QStringLiteral("Plai paragraph"), QStringLiteral("Plaiparagraph"), QStringLiteral("visual")},
        {"typing on a blank line", [](auto& h) { h.caretAfter(QStringLiteral("here.\n")); h.type(QStringLiteral("new")); },
         QStringLiteral("here.\n\n- first"), QStringLiteral("here.\nnew\n- first"), QStringLiteral("visual")},
        {"Return splits a paragraph", [](auto& h) { h.caretAfter(QStringLiteral("Last")); h.key(Qt::Key_Return); },
         QStringLiteral("Last paragraph"), QStringLiteral("Last\n paragraph"), QStringLiteral("visual"), true},
        {"Backspace at the start of the new paragraph joins it back", [](auto& h) { h.key(Qt::Key_Backspace); },
         QStringLiteral("Last\n paragraph"), QStringLiteral("Last paragraph"), QStringLiteral("visual"), true},
        {"Shift+Return splits as Return does",
         [](auto& h) { h.caretAfter(QStringLiteral("Last")); h.key(Qt::Key_Return, Qt::ShiftModifier); },
         QStringLiteral("Last paragraph"), QStringLiteral("Last\n paragraph"), QStringLiteral("visual"), true},
        {"Delete at a paragraph's end joins the next",
         [](auto& h) { h.caretAfter(QStringLiteral("Last")); h.key(Qt::Key_Delete); },
         QStringLiteral("Last\n paragraph"), QStringLiteral("Last paragraph"), QStringLiteral("visual"), true},
        {"Return in fenced code is a line of the code",
         [](auto& h) { h.caretAfter(QStringLiteral("code line")); h.key(Qt::Key_Return); },
         QStringLiteral("code line\n"), QStringLiteral("code line\n\n"), QStringLiteral("visual")},
        {"Backspace joining a paragraph into a heading changes nothing",
         [](auto& h) { h.caretAfter(QStringLiteral("one\n")); h.key(Qt::Key_Backspace); }, QString(), QString(),
         QString()},
        {"Return in a heading changes nothing",
         [](auto& h) { h.caretAfter(QStringLiteral("Heading")); h.key(Qt::Key_Return); }, QString(), QString(),
         QString()},
        {"Delete at a list item's end changes nothing",
         [](auto& h) { h.caretAfter(QStringLiteral("first item")); h.key(Qt::Key_Delete); }, QString(), QString(),
         QString()},
        {"typing on while earlier edits wait for their replies",
         [](auto& h) {
             h.caretAfter(QStringLiteral("with bold"));
             h.type(QStringLiteral("ab"));
             h.key(Qt::Key_Return);
             h.type(QStringLiteral("cd"));
             h.key(Qt::Key_Backspace);
             h.key(Qt::Key_Backspace);
             h.key(Qt::Key_Backspace);
             h.type(QStringLiteral("e"));
         },
         QStringLiteral("**bold** and"), QStringLiteral("**bold**abe and"), QStringLiteral("visual"), std::nullopt,
         [](auto& h) {
             EXPECT_EQ(test::evaluate(h.page(), QStringLiteral("document.querySelector('strong').textContent"))
                           .toString(),
                       QStringLiteral("bold"));
         }},
        {"Ctrl+Backspace deletes a whole italic word with its markers",
         [](auto& h) { h.caretAfter(QStringLiteral("italic")); h.key(Qt::Key_Backspace, Qt::ControlModifier); },
         QStringLiteral("and *italic* and"), QStringLiteral("and  and"), QStringLiteral("visual")},
        {"Shift+Left selects, typing replaces",
         [](auto& h) {
             h.caretAfter(QStringLiteral("struck"));
             for (int k = 0; k < 3; ++k)
                 h.key(Qt::Key_Left, Qt::ShiftModifier);
             h.type(QStringLiteral("Q"));
         },
         QStringLiteral("~~struck~~"), QStringLiteral("~~strQ~~"), QStringLiteral("visual")},
    });
}

TEST_F(WebVisualRealPageTest, ClipboardTakesPlainTextOnly)
{
    walk({
        {"Ctrl+X cuts", [](auto& h) { h.selectText(QStringLiteral("Plain")); h.key(Qt::Key_X, Qt::ControlModifier); },
         QStringLiteral("Plain paragraph"), QStringLiteral(" paragraph"), QStringLiteral("visual")},
        {"Ctrl+V pastes what was cut",
         [](auto& h) { h.caretAfter(QStringLiteral("Last")); h.key(Qt::Key_V, Qt::ControlModifier); },
         QStringLiteral("Last paragraph"), QStringLiteral("LastPlain paragraph"), QStringLiteral("paste")},
        {"markup on the clipboard brings its plain text only",
         [](auto& h) {
             auto* data = new QMimeData;
             data->setText(QStringLiteral("bold x"));
             data->setHtml(QStringLiteral("<b>bold&nbsp;x</b>"));
             h.caretAfter(QStringLiteral("quoted"));
             h.paste(data);
         },
         QStringLiteral("> quoted line"), QStringLiteral("> quotedbold x line"), QStringLiteral("paste")},
        {"lines pasted into a paragraph become paragraphs",
         [](auto& h) {
             h.caretAfter(QStringLiteral("A line"));
             h.paste(plainText(QStringLiteral("p1\r\np2")));
         },
         QStringLiteral("A line with"), QStringLiteral("A linep1\np2 with"), QStringLiteral("paste"), true},
        {"lines pasted into a heading change nothing",
         [](auto& h) {
             h.caretAfter(QStringLiteral("Heading"));
             h.paste(plainText(QStringLiteral("h1\nh2")));
         },
         QString(), QString(), QString()},
    });
}

// An empty document is one empty block: typing into it and splitting it are edits like any other.
TEST_F(WebVisualRealPageTest, EmptyDocumentTakesTyping)
{
    WebVisualRealPage h(QString{});
    ASSERT_TRUE(h.controller().isReady()) << h.describeError();
    h.expectAgreement("after the load");
    h.select(0);
    h.type(QStringLiteral("Hello"));
    h.key(Qt::Key_Return);
    h.type(QStringLiteral("world"));
    ASSERT_TRUE(h.waitIdle()) << h.describeError();
    h.replay(h.takeEdits());
    h.expectAgreement("after typing");
    EXPECT_EQ(h.source().toStdString(), "Hello\nworld");
}

// An edit the projection cannot take (deleting the whole text of inline code would take its markers along) is
// refused: the controller's document and revision stay, only its flags say so; the page keeps what the writer did
// and sends nothing more until a reload brings it back to the controller's text.
TEST_F(WebVisualRealPageTest, RefusalChangesOnlyFlagsUntilReload)
{
    WebVisualRealPage h(document);
    ASSERT_TRUE(h.controller().isReady()) << h.describeError();
    const QString source = h.source();
    const quint64 revision = h.revision();
    const quint64 sequence = h.controller().nextSequence();
    const MarkdownVisualProjection projection = h.controller().projection();

    h.selectText(QStringLiteral("code"));
    h.key(Qt::Key_Delete);
    ASSERT_TRUE(test::waitUntil(h.page(), QStringLiteral("globalThis.lumarooVisualProbe.lastRefusal() !== null"),
                                60000, QWebEngineScript::ApplicationWorld));
    ASSERT_TRUE(test::waitFor([&] { return h.controller().hasUnconfirmedInput(); }));
    h.type(QStringLiteral("more"));
    ASSERT_TRUE(test::waitUntil(h.page(), QStringLiteral("globalThis.lumarooVisualProbe.modelText().includes('more')"),
                                60000, QWebEngineScript::ApplicationWorld));

    const QList<RecordedEdit> edits = h.takeEdits();
    ASSERT_EQ(edits.size(), 1);
    EXPECT_FALSE(edits.first().accepted);
    EXPECT_EQ(h.source(), source);
    EXPECT_EQ(h.revision(), revision);
    EXPECT_EQ(h.controller().nextSequence(), sequence);
    EXPECT_TRUE(h.controller().projection() == projection);
    EXPECT_TRUE(h.controller().lastError().has_value());
    EXPECT_NE(h.modelText(), h.displayText());

    QCoro::waitFor(h.controller().reloadPage(false));
    EXPECT_TRUE(h.controller().isReady());
    EXPECT_FALSE(h.controller().hasUnconfirmedInput());
    EXPECT_EQ(h.modelText(), h.displayText());
    EXPECT_EQ(h.domText(), h.displayText());

    // Typing is taken again after the reload.
    h.caretAfter(QStringLiteral("Plain"));
    h.type(QStringLiteral("ok"));
    ASSERT_TRUE(h.waitIdle()) << h.describeError();
    h.replay(h.takeEdits());
    h.expectAgreement("typing after the reload");
    EXPECT_TRUE(h.source().contains(QStringLiteral("Plainok paragraph")));
}

// What the page shows of every kind of block and style, after typing, for a person to look at.
TEST(WebVisualRealPagePicture, PictureOfThePage)
{
    const QString folder = qEnvironmentVariable("LUMAROO_SHOTS_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "LUMAROO_SHOTS_DIR names no folder for the picture";
    test::WebVisualRealPage h(QStringLiteral("# A sample\n\nSome **bold**, *italic*, ~~struck~~, `code` and a "
                                             "[link](https://x.y).\n\n- one\n- two\n\n1. first\n\n> A quote\n\n"
                                             "```\ncode block\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n"));
    h.caretAfter(QStringLiteral("two"));
    h.type(QStringLiteral(" typed"));
    ASSERT_TRUE(h.waitIdle()) << h.describeError();
    EXPECT_TRUE(h.harness.probe().grab().save(QDir(folder).filePath(QStringLiteral("web-visual-page.png"))));
}

} // namespace
} // namespace lumaroo
