// Regular-expression find and replace through the real window's find bar, on a document long enough that a time
// limit shared by every match of the document would run out.

#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/PasteFriendlyTextField.h"
#include "editor/source/SearchReplaceBar.h"
#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "support/Keyboard.h"
#include "ui/content/ContentView.h"
#include "ui/pane/EditorPane.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using test::AppFixture;

// About `units` UTF-16 units of prose in lines of ordinary length, every third line naming a fox.
QByteArray prose(qsizetype units)
{
    // Plain ASCII throughout, so one byte is one UTF-16 unit and the caller's count holds for
    // both. The word "fox" stands once in the first sentence and nowhere in the others, which
    // gives a matching line one match.
    const QByteArrayList sentences = {
        "The quick brown fox jumps over the lazy dog near the river bank.\n",
        "Writers keep their notes in plain text so that any editor can open them later.\n",
        "A long paragraph of ordinary words, with commas, full stops and a little rhythm.\n",
    };
    QByteArray text;
    // Whole sentences are added until the size is reached, so the text ends with a line break and
    // may run past `units` by less than one sentence.
    for (qsizetype k = 0; text.size() < units; ++k)
        text += sentences[k % sentences.size()];
    return text;
}

} // namespace

TEST(RealWindowFind, ARegularExpressionFindsAndReplacesAcrossAMillionUnits)
{
    AppFixture f;
    const QByteArray bytes = prose(1'000'000);
    const int foxes = int(bytes.count("fox"));
    const QString path = f.openFile(QStringLiteral("long.md"), bytes);

    f.find().openFind();
    QCoreApplication::processEvents();
    SearchReplaceBar* bar = f.content().editorPane()->findBar();
    ASSERT_TRUE(bar->isVisible());
    QTest::mouseClick(bar->regexToggle(), Qt::LeftButton);
    ASSERT_TRUE(f.tabs().activeSession().searchOptions.regex);
    bar->queryField()->setFocus();
    QTest::keyClicks(bar->queryField(), QStringLiteral(".*fox"));
    bar->replaceField()->setFocus();
    QTest::keyClicks(bar->replaceField(), QStringLiteral("$0 and hound"));
    // The count alone would not do: ".*fo" matches the same lines as ".*fox", so the results of
    // the key before the last would pass. The query has to agree as well.
    ASSERT_TRUE(AppFixture::waitFor(
        [&] {
            const DocumentSession session = f.tabs().activeSession();
            return session.searchQuery == QLatin1String(".*fox") && session.searchMatches.size() == foxes;
        },
        60'000))
        << "matches: " << f.tabs().activeSession().searchMatches.size()
        << ", counter: " << bar->counterLabel()->text().toStdString();
    EXPECT_EQ(f.tabs().activeSession().searchError, std::nullopt);
    EXPECT_NE(bar->counterLabel()->text(), localizedString(QStringLiteral("search.invalidRegex")));

    QTest::mouseClick(bar->replaceAllButton(), Qt::LeftButton);
    // The pattern takes a line from its start up to "fox" and $0 puts all of that back, so "The
    // quick brown fox" becomes "The quick brown fox and hound". A plain replacement of "fox"
    // therefore gives the same text.
    const QString expected = QString::fromUtf8(bytes).replace(QStringLiteral("fox"), QStringLiteral("fox and hound"));
    EXPECT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSession().text() == expected; }, 60'000))
        << f.status().statusMessage().toStdString();
    EXPECT_EQ(f.tabs().activeSession().searchError, std::nullopt);
    // The session's text, the editor's text and the file are waited for one after another, as they
    // need not change together. No save is asked for here, yet the file must end up with the
    // replaced text.
    EXPECT_TRUE(AppFixture::waitFor([&] { return f.editorView()->rawText() == expected; }, 60'000));
    EXPECT_TRUE(AppFixture::waitFor([&] { return test::readFileBytes(path) == expected.toUtf8(); }, 60'000));
}

TEST(RealWindowFind, TypingIntoTheFindFieldOfALongAccentedDocumentKeepsEveryKeyAndCountsOnceReady)
{
    AppFixture f;
    // Accented words make a plain search fold the whole text before it can look for anything.
    QByteArray bytes;
    // The size is counted in bytes, and an accented letter takes two, so the decoded text is
    // somewhat shorter. Even lines hold the accented word once, odd lines the unaccented "cafes".
    for (int k = 0; bytes.size() < 3'000'000; ++k)
        bytes += k % 2 == 0 ? QByteArray("Le caf\xC3\xA9 du coin ouvre t\xC3\xB4t le matin.\n")
                            : QByteArray("Ordinary words between two cafes, and nothing more.\n");
    const QString text = QString::fromUtf8(bytes);
    const int cafes = int(text.count(QStringLiteral("caf\u00E9")));
    f.openFile(QStringLiteral("accented.md"), bytes);

    f.find().openFind();
    QCoreApplication::processEvents();
    SearchReplaceBar* bar = f.content().editorPane()->findBar();
    ASSERT_TRUE(bar->isVisible());
    bar->queryField()->setFocus();
    const QString query = QStringLiteral("caf\u00E9");
    for (qsizetype typed = 1; typed <= query.size(); ++typed) {
        // Both checks follow the key without a wait: the field and the workspace's query must hold
        // the letters so far, "c" then "ca", whether or not the search has finished.
        test::pressKeys(query.mid(typed - 1, 1));
        EXPECT_EQ(bar->queryField()->text(), query.left(typed));
        EXPECT_EQ(f.find().activeSearchQuery(), query.left(typed));
    }
    // The prefix "caf" also matches "cafes" on the odd lines, about twice as many places, so
    // neither its results nor a search that ignores accents would give this count.
    ASSERT_TRUE(AppFixture::waitFor(
        [&] {
            const DocumentSession session = f.tabs().activeSession();
            return session.searchQuery == query && session.searchMatches.size() == cafes;
        },
        60'000))
        << "matches: " << f.tabs().activeSession().searchMatches.size();
    EXPECT_TRUE(AppFixture::waitFor([&] { return bar->counterLabel()->text().contains(QString::number(cafes)); }))
        << bar->counterLabel()->text().toStdString();
    EXPECT_EQ(bar->queryField()->text(), query);
}

} // namespace lumaroo
