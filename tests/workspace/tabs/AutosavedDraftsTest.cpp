/*
 * Checks which tabs get into the stored draft list, the JSON they are stored as, and what becomes
 * of a list that does not read back. Most tests open and edit tabs through a HistoryFixture, have
 * WorkspaceDrafts write the list into the fixture's user defaults, then look at the stored bytes
 * or load the drafts again. One feeds hand-written JSON straight to
 * decodeAutosavedSessionDrafts(). A write takes the tabs as they stand at that moment, so edits
 * and tab changes have to come before it.
 */
#include "persistence/json/CanonicalJson.h"
#include "persistence/json/JsonValue.h"
#include "platform/defaults/UserDefaults.h"
#include "workspace/core/WelcomeSampleDocument.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/HistoryFixture.h"
#include "workspace/tabs/AutosavedSessionDraft.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

const QString& key()
{
    return WorkspaceDrafts::autosavedSessionDraftsKey;
}

TEST(AutosavedDrafts, TheStoredListMatchesTheGoldenJSON)
{
    test::HistoryFixture f;
    f.w.clock.advance(12.5);
    // The file has a byte-order mark and CRLF endings while the typed text has plain line feeds,
    // so the golden rawData shows the draft encoded back in the file's own form.
    const QUuid bom = f.openFile(f.writeFile(QStringLiteral("notes.md"), "\xEF\xBB\xBF# T\r\nline\r\n"));
    f.type(bom, QStringLiteral("# T\nline\nmore"));
    f.w.editing().updateCursorPosition(3, 5, {13, 0}, bom);
    const QUuid untitled = f.openUntitled(QStringLiteral("draft é"));
    // An unedited file tab has nothing to recover, so the golden list has no element for it.
    f.openFile(f.writeFile(QStringLiteral("clean.md"), "clean\n"));

    f.w.drafts().persistAutosavedSessionDrafts();

    // In the raw string \n and \r\n stay JSON escapes. The four-argument arg() fills its places in
    // one pass, so a percent escape in the encoded URL is not taken for another place. The edited
    // tab is at revision 1 after its one edit; the untitled one was opened with its text, so it
    // stays at 0.
    const QString golden = QStringLiteral(R"([
      {"text": "# T\nline\nmore", "cursorLine": 3, "cursorColumn": 5, "selectedLocation": 13,
       "selectedLength": 0, "updatedAt": 12.5, "rawData": "%1", "recoveryDisplayName": "notes.md",
       "recoverySourceURL": "%2", "hasUTF8BOM": true, "fallbackLineEnding": "\r\n",
       "historyPersistenceID": "%3", "historyRevision": 1},
      {"text": "draft é", "cursorLine": 1, "cursorColumn": 1, "selectedLocation": 0, "selectedLength": 0,
       "updatedAt": 12.5, "rawData": "ZHJhZnQgw6k=", "hasUTF8BOM": false, "fallbackLineEnding": "\n",
       "historyPersistenceID": "%4", "historyRevision": 0}
    ])")
                               .arg(QString::fromLatin1(QByteArray("\xEF\xBB\xBF# T\r\nline\r\nmore").toBase64()),
                                    f.url(QStringLiteral("notes.md")).toString(QUrl::FullyEncoded),
                                    f.persistenceID(bom).toString(QUuid::WithoutBraces).toUpper(),
                                    f.persistenceID(untitled).toString(QUuid::WithoutBraces).toUpper());
    const std::optional<QByteArray> stored = f.w.defaults.data(key());
    ASSERT_TRUE(stored);
    // Both sides are decoded first, so the order of keys and the spacing in the stored bytes do
    // not matter.
    EXPECT_EQ(decodeJSON(*stored), decodeJSON(golden.toUtf8())) << stored->toStdString();
    EXPECT_FALSE(stored->contains("filePath"));

    const QList<AutosavedSessionDraft> loaded = f.w.drafts().loadAutosavedSessionDrafts();
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0].rawData, QByteArray("\xEF\xBB\xBF# T\r\nline\r\nmore"));
    EXPECT_EQ(loaded[0].historyRevision, 1u);
}

TEST(AutosavedDrafts, WhichTabsNeedADraft)
{
    test::HistoryFixture f;
    auto cleanUntitled = [&](const QString& text) {
        const QUuid id = f.openUntitled(text);
        // With this flag cleared the untitled tab counts as clean, which leaves its text alone to
        // decide whether it needs a draft.
        f.w.editorContent().updateSession(id,
                                           [](DocumentSession& s) { s.editingState.initiallyRequiresSave = false; });
        return id;
    };
    const QUuid newDocument = cleanUntitled(QStringLiteral("# \n\n"));
    const QUuid blanks = cleanUntitled(QStringLiteral(" \n \n"));
    const QUuid legacy = cleanUntitled(demoDocumentText());
    f.openFile(f.writeFile(QStringLiteral("clean.md"), "clean\n"));
    for (const QUuid& id : {newDocument, blanks, legacy})
        EXPECT_FALSE(f.w.drafts().makeAutosavedSessionDraft(f.tab(id)));

    // Any other text of an untitled tab is kept even when clean (a restored draft).
    const QUuid restored = cleanUntitled(QStringLiteral("kept"));
    EXPECT_TRUE(f.w.drafts().makeAutosavedSessionDraft(f.tab(restored)));
    // Blanks become a draft once they are unsaved work.
    f.type(blanks, QStringLiteral(" \n \n\n"));
    EXPECT_TRUE(f.w.drafts().makeAutosavedSessionDraft(f.tab(blanks)));
}

TEST(AutosavedDrafts, TheKeyGoesWhenNoTabNeedsADraft)
{
    test::HistoryFixture f;
    const QUuid id = f.openUntitled(QStringLiteral("text"));
    // This first write puts the key there, so that the write after the tabs are gone has something
    // to remove.
    f.w.drafts().writeAutosavedSessionDrafts();
    EXPECT_TRUE(f.w.defaults.contains(key()));
    f.w.tabs().setSessions({});
    f.w.drafts().writeAutosavedSessionDrafts();
    EXPECT_FALSE(f.w.defaults.contains(key()));
    // The list that was replaced read back well, so no copy of it is set aside.
    EXPECT_FALSE(f.w.defaults.contains(WorkspaceDrafts::unreadableAutosavedSessionDraftsKey));
    Q_UNUSED(id);
}

TEST(AutosavedDrafts, OneBadElementCostsOnlyItself)
{
    // The unknown field holds a nested array with a "]" inside a string: a decoder that looked for
    // the end of an element without minding strings and nesting would cut this one short.
    const QByteArray good = R"({"text":"kept","cursorLine":1,"cursorColumn":1,"selectedLocation":0,)"
                            R"("selectedLength":0,"updatedAt":1.5,"unknown":[1,{"a":"]"}]})";
    struct Case {
        const char* name;
        QByteArray bad;
    };
    const std::vector<Case> cases{
        {"missing text", R"({"cursorLine":1,"cursorColumn":1,"selectedLocation":0,"selectedLength":0,"updatedAt":0})"},
        {"wrong type",
         R"({"text":"x","cursorLine":"1","cursorColumn":1,"selectedLocation":0,"selectedLength":0,"updatedAt":0})"},
        {"lone surrogate",
         R"({"text":"\ud800","cursorLine":1,"cursorColumn":1,"selectedLocation":0,"selectedLength":0,"updatedAt":0})"},
        {"not an object", R"("text")"},
    };
    for (const Case& c : cases) {
        // The bad element stands between two good ones, with uneven spacing around the commas, so
        // the second good draft is found only if decoding goes on after the failure.
        const AutosavedSessionDraftList list =
            decodeAutosavedSessionDrafts("[" + good + ",\n " + c.bad + " , " + good + "]");
        EXPECT_FALSE(list.isComplete) << c.name;
        ASSERT_EQ(list.drafts.size(), 2) << c.name;
        EXPECT_EQ(list.drafts[1].text, "kept");
        EXPECT_EQ(list.drafts[1].updatedAt, dateFromSecondsSinceReferenceDate(1.5));
    }
    // An empty array is a complete list. Another JSON type, or an array without its closing
    // bracket, is not, even when the element inside it is good.
    EXPECT_TRUE(decodeAutosavedSessionDrafts("[]").isComplete);
    EXPECT_FALSE(decodeAutosavedSessionDrafts("{}").isComplete);
    EXPECT_FALSE(decodeAutosavedSessionDrafts("[" + good).isComplete);
}

TEST(AutosavedDrafts, AStoredListThatDidNotReadBackIsKeptAsideBeforeItIsReplaced)
{
    test::HistoryFixture f;
    // The first element reads well and the second does not, so one draft can still be loaded from
    // a list that counts as damaged.
    const QByteArray damaged =
        R"([{"text":"lost?","cursorLine":1,"cursorColumn":1,"selectedLocation":0,"selectedLength":0,"updatedAt":0},)"
        R"({"text":1}])";
    f.w.defaults.set(key(), damaged);
    f.w.start(); // a new launch finds the damaged list
    f.w.history().setDocumentHistoryDirectoryOverride(QUrl::fromLocalFile(f.root.filePath(QStringLiteral("History"))));
    // Drops the tabs of the new launch, so that the list written below holds the new tab alone.
    f.w.tabs().setSessions({});
    EXPECT_EQ(f.w.drafts().loadAutosavedSessionDrafts().size(), 1);

    f.openUntitled(QStringLiteral("new text"));
    f.w.drafts().writeAutosavedSessionDrafts();
    // By now the stored list is the readable one from the write before, so this second write must
    // not add another copy to those set aside.
    f.w.drafts().writeAutosavedSessionDrafts();
    // The damaged list is kept byte for byte, including the element that could be read.
    EXPECT_EQ(f.w.defaults.dataList(WorkspaceDrafts::unreadableAutosavedSessionDraftsKey),
              (QList<QByteArray>{damaged}));
    EXPECT_EQ(f.w.drafts().loadAutosavedSessionDrafts().first().text, "new text");

    // A second damaged list joins the first instead of replacing it.
    f.w.defaults.set(key(), QByteArray("not json"));
    f.w.start();
    f.w.tabs().setSessions({});
    // No tab needs a draft here, so this write removes the key instead of replacing the list; the
    // unreadable bytes must be set aside in that case too.
    f.w.drafts().writeAutosavedSessionDrafts();
    EXPECT_EQ(f.w.defaults.dataList(WorkspaceDrafts::unreadableAutosavedSessionDraftsKey),
              (QList<QByteArray>{damaged, "not json"}));
    EXPECT_FALSE(f.w.defaults.contains(key()));
}

} // namespace
} // namespace lumaroo
