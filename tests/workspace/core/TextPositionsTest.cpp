/*
 * Checks how text offsets turn into line and column numbers, how offsets and selections carry over
 * from text with CR LF breaks to the same text with single line feeds, and how an autosaved draft
 * is chosen and its selection put into a tab. The first tests run tables of inputs against the
 * pure conversions. The last one drives a whole DocumentSession, whose state carries over from one
 * applyDraftSelection call to the next, so its steps depend on their order.
 */
#include "workspace/core/TextPositions.h"
#include "workspace/tabs/AutosavedSessionDraft.h"
#include "workspace/tabs/DocumentSession.h"

#include <gtest/gtest.h>

namespace lumaroo {

TEST(TextPositions, LineAndColumnOfALocation)
{
    struct Case {
        QString text;
        qint64 location;
        LineColumn expected;
    };
    const Case cases[] = {
        {"", 7, {1, 1}},
        {"ab\ncd", 0, {1, 1}},
        {"ab\ncd", 2, {1, 3}}, // at the line feed
        {"ab\ncd", 3, {2, 1}},
        {"ab\ncd", 5, {2, 3}},  // end of a text without a final break
        {"ab\ncd", 99, {2, 3}}, // clamped to the end
        {"ab\ncd", -4, {1, 1}}, // clamped to 0
        {"ab\n", 3, {2, 1}},    // end after a final break
        {"a\r\nb", 3, {2, 1}},  // CR LF is one terminator
        {"a\r\nb", 2, {1, 3}},  // between CR and LF
        {"a\rb\u2028c", 4, {3, 1}},
        {"a\u0085b", 2, {2, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lineColumnForLocation(c.location, c.text), c.expected) << c.text.toStdString() << " @" << c.location;
}

TEST(TextPositions, LineCountTakesEveryBreakCharacterAndCRLFOnce)
{
    // The count is breaks plus one, so empty text has one line. Only CR followed by LF pairs up:
    // "\n\r" is two breaks and gives 3.
    const std::pair<QString, int> cases[] = {
        {"", 1},     {"\r\n", 2},     {"a\r\rb", 3}, {"a\n\nb", 3},
        {"\v\f", 3}, {"a\u2029b", 2}, {"\n\r", 3},   {"a\u0085\u2028", 3},
    };
    for (const auto& [text, lines] : cases)
        EXPECT_EQ(countTextLines(text), lines) << text.toStdString();
}

TEST(TextPositions, OffsetsAndSelectionsOntoTheCollapsedText)
{
    const QString text = QStringLiteral("a\r\nb\r\nc");
    // An offset between CR and LF lands on the single line feed: 2 becomes 1, and 5 becomes 3.
    const std::pair<qint64, qint64> offsets[] = {{-2, 0}, {0, 0}, {1, 1}, {2, 1}, {3, 2}, {5, 3}, {6, 4}, {99, 5}};
    for (const auto& [offset, expected] : offsets)
        EXPECT_EQ(lineFeedNormalizedOffset(offset, text), expected) << offset;

    const QString collapsed = QStringLiteral("a\nb\nc");
    // Both ends are mapped, not just the start: 3 to 6 becomes 2 to 4, so the length shrinks from
    // 3 to 2.
    EXPECT_EQ(mapSelectionToNormalizedText(3, 3, text, collapsed), (DocumentTextRange{2, 2}));
    EXPECT_EQ(mapSelectionToNormalizedText(0, 99, text, collapsed), (DocumentTextRange{0, 5}));
    // Identical texts: the selection is only cut to the text.
    EXPECT_EQ(mapSelectionToNormalizedText(3, 10, collapsed, collapsed), (DocumentTextRange{3, 2}));
    // A start past the end becomes an empty selection at the end.
    EXPECT_EQ(mapSelectionToNormalizedText(9, 1, collapsed, collapsed), (DocumentTextRange{5, 0}));
}

TEST(TextPositions, NewestDraftPerFileWinsAndTheFirstAmongEquals)
{
    const QDateTime early = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    const QDateTime late = early.addSecs(60);
    const auto draft = [](const QString& text, const QDateTime& at) {
        AutosavedSessionDraft d;
        d.text = text;
        d.updatedAt = at;
        return d;
    };
    QHash<QString, AutosavedSessionDraft> newest;
    // List order matters here: "second" ties with "first" and must not replace it, and "older"
    // comes after "new" to show that the last entry doesn't simply win.
    newestDraftsByPath({{"/a.md", draft("first", early)},
                        {"/a.md", draft("second", early)},
                        {"/b.md", draft("old", early)},
                        {"/b.md", draft("new", late)},
                        {"/b.md", draft("older", early)}},
                       newest);
    EXPECT_EQ(newest.value("/a.md").text, "first");
    EXPECT_EQ(newest.value("/b.md").text, "new");
}

TEST(TextPositions, ARestoredDraftPutsItsSelectionIntoTheTab)
{
    DocumentSession tab(QStringLiteral("one\r\ntwo\r\nthree"));
    ASSERT_EQ(tab.text(), "one\ntwo\nthree");

    AutosavedSessionDraft draft;
    draft.text = QStringLiteral("one\r\ntwo\r\nthree");
    // The offset counts both CR and LF, so 5 in the draft becomes 4 in the tab's text.
    draft.selectedLocation = 5; // "two" after one CR LF
    draft.selectedLength = 3;
    draft.historyPersistenceID = QUuid::createUuid(); // no revision: the origin stays
    applyDraftSelection(&draft, tab);
    EXPECT_FALSE(tab.startupRecoveryOrigin);
    EXPECT_EQ(tab.selectedTextRange, (DocumentTextRange{4, 3}));
    EXPECT_EQ(tab.cursorLine, 2);
    EXPECT_EQ(tab.cursorColumn, 1);
    ASSERT_TRUE(tab.selectionRequest);
    EXPECT_EQ(tab.selectionRequest->range, tab.selectedTextRange);
    EXPECT_EQ(tab.selectionRequest->scrollBehavior, TextSelectionScrollBehavior::reveal());

    // With both an ID and a revision present, the recovery origin is now set.
    draft.historyRevision = 7;
    draft.text = QStringLiteral("something else entirely");
    draft.selectedLocation = 500;
    draft.selectedLength = 4;
    applyDraftSelection(&draft, tab);
    EXPECT_EQ(tab.startupRecoveryOrigin,
              (DocumentSession::StartupRecoveryOrigin{DocumentSession::HistoryOrigin{*draft.historyPersistenceID, 7}}));
    EXPECT_EQ(tab.selectedTextRange, (DocumentTextRange{13, 0}));
    EXPECT_EQ(tab.cursorLine, 3);
    EXPECT_EQ(tab.cursorColumn, 6);

    // A null draft must leave the session as it is, including the origin and selection set above.
    const DocumentSession before = tab;
    applyDraftSelection(nullptr, tab);
    EXPECT_EQ(tab, before);
}

} // namespace lumaroo
