/*
 * Checks how recovered copies are told apart from other tabs and history rows. A copy's badge is a
 * prefix of its persistence identity, 8 hexadecimal digits or as many more as it takes to differ
 * from the other known identities. The first test calls the prefix function on its own, the second
 * the rule that decides whether a tab is a copy, and the third joins both in a workspace with two
 * open tabs and three listed rows. Badges there depend on what is open and listed, so tabs and
 * rows are set before a label is asked for.
 */
#include "workspace/history/RecoveryCopyPresentation.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// Malformed text gives a null QUuid rather than an error, so a mistyped literal is not reported
// here.
QUuid uuid(const char* text)
{
    return QUuid::fromString(QLatin1String(text));
}

// The record id is new on every call; the persistenceID, from which badges are made, is the
// caller's choice. Passing std::nullopt as sourceURL makes a record without a file.
DocumentHistoryItem historyRow(const QUuid& persistenceID, const QString& title, const std::optional<QUrl>& sourceURL,
                               const HistoryRecordContext& context)
{
    DocumentHistoryItem item;
    item.record.id = QUuid::createUuid();
    item.record.persistenceID = persistenceID;
    item.record.checkpoint.sourceURL = sourceURL;
    item.record.context = context;
    item.title = title;
    return item;
}

TEST(RecoveryCopyLabels, ShortIdentifiersGrowOnlyPastASharedPrefix)
{
    const QUuid identity = uuid("0123abcd-ef01-4567-89ab-cdef01234567");
    struct Case {
        const char* name;
        // The pool may hold the identity itself, even repeatedly, and that must not lengthen the
        // result.
        QList<QUuid> pool;
        QString expected;
    };
    // Digits are counted without dashes. In the fourth case both identities begin 0123abcdef and
    // differ at the 11th digit, 0 against 9, so 11 digits are needed; with 31 shared, all 32 are.
    const std::vector<Case> cases{
        {"alone", {}, "0123ABCD"},
        {"itself, several times", {identity, identity}, "0123ABCD"},
        {"another prefix", {uuid("99999999-ef01-4567-89ab-cdef01234567")}, "0123ABCD"},
        {"10 characters shared", {uuid("0123abcd-ef99-4567-89ab-cdef01234567")}, "0123ABCDEF0"},
        {"31 characters shared", {uuid("0123abcd-ef01-4567-89ab-cdef01234560")}, "0123ABCDEF01456789ABCDEF01234567"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recoveryCopyShortIdentifier(identity, c.pool), c.expected) << c.name;
}

TEST(RecoveryCopyLabels, OnlyTabsWithoutAFileThatCameFromARecordAreCopies)
{
    const QUrl file = QUrl::fromLocalFile("/docs/a.md");
    struct Case {
        const char* name;
        std::function<void(DocumentSession&)> arrange;
        bool isCopy;
    };
    // Each of the three recovery fields is enough by itself to make a copy, but a fileURL
    // overrules them, as the last case shows.
    const std::vector<Case> cases{
        {"new document", [](DocumentSession&) {}, false},
        {"only a request id", [](DocumentSession& s) { s.recoveryRequestID = QUuid::createUuid(); }, true},
        {"a display name", [](DocumentSession& s) { s.recoveryDisplayName = "a.md"; }, true},
        {"a source", [&](DocumentSession& s) { s.recoverySourceURL = file; }, true},
        {"a file and a request id",
         [&](DocumentSession& s) {
             s.fileURL = file;
             s.recoveryRequestID = QUuid::createUuid();
         },
         false},
    };
    for (const Case& c : cases) {
        DocumentSession tab(QStringLiteral("text"));
        c.arrange(tab);
        EXPECT_EQ(WorkspaceHistory::isRecoveryCopy(tab), c.isCopy) << c.name;
    }
}

TEST(RecoveryCopyLabels, TabsAndRowsOfCopiesCarryBadgesUniqueAmongKnownIdentities)
{
    test::WorkspaceFixture w;
    test::EnglishTexts english(w.localization);
    // Two copies whose identities share their first 9 hexadecimal digits.
    DocumentSession first(QStringLiteral("copy one"));
    // The identity is set before setSessions takes its copy of the tab, so the listed tab and this
    // local one agree on persistenceKey().
    first.editingState.session.checkpointPersistenceID = uuid("aaaaaaaa-a111-4000-8000-000000000001");
    first.recoveryDisplayName = "notes.md";
    DocumentSession plain(QStringLiteral("new"));
    w.tabs().setSessions({first, plain});
    w.tabs().setActiveSessionID(first.id);
    HistoryRecordContext copyContext;
    copyContext.recoveryRequestID = QUuid::createUuid();
    const auto copyRow =
        historyRow(uuid("aaaaaaaa-a222-4000-8000-000000000002"), "notes.md", std::nullopt, copyContext);
    HistoryRecordContext fileContext;
    fileContext.displayName = "file.md";
    // This identity begins with the same 9 digits too, but its tenth is 3, so 10 digits still
    // separate all three.
    const auto fileRow = historyRow(uuid("aaaaaaaa-a333-4000-8000-000000000003"), "file.md",
                                    QUrl::fromLocalFile("/docs/file.md"), fileContext);
    // The open copy's own record, listed as well: it does not lengthen its badge.
    const auto firstRow = historyRow(*first.editingState.session.checkpointPersistenceID, "notes.md",
                                     QUrl::fromLocalFile("/docs/notes.md"), {});
    w.history().setDocumentHistoryItems({copyRow, fileRow, firstRow});

    // Tabs come first, then rows, each in list order. Duplicates stay: the first tab's identity
    // appears again as the last entry.
    EXPECT_EQ(w.history().knownPersistenceIDs(),
              (QList<QUuid>{first.persistenceKey(), plain.persistenceKey(), copyRow.record.persistenceID,
                            fileRow.record.persistenceID, firstRow.record.persistenceID}));

    const auto tabLabel = w.history().tabRecoveryCopyLabel(first);
    EXPECT_EQ(tabLabel.persistenceID, first.persistenceKey());
    // Nine digits are shared with the two other rows, so the badge runs to the tenth, which is 1
    // here and 2 for copyRow.
    EXPECT_EQ(tabLabel.badge, "Copy AAAAAAAAA1");
    EXPECT_EQ(tabLabel.accessibleTitle, w.tabs().tabTitle(first) + " (Copy AAAAAAAAA1)");

    // A record without a file that carries only a request id is a copy.
    EXPECT_EQ(w.history().documentHistoryRows(copyRow).badge, "Copy AAAAAAAAA2");
    EXPECT_EQ(w.history().documentHistoryRows(copyRow).accessibleTitle, "notes.md (Copy AAAAAAAAA2)");
    // A record with a file whose tab is not open is plain.
    EXPECT_EQ(w.history().documentHistoryRows(fileRow),
              (RecoveryCopyPresentation{fileRow.record.persistenceID, std::nullopt, "file.md"}));
    // A record with a file is a copy while a copy made from it is open under its identity.
    EXPECT_EQ(w.history().documentHistoryRows(firstRow).badge, "Copy AAAAAAAAA1");

    // A new document shows no badge.
    EXPECT_EQ(w.history().tabRecoveryCopyLabel(plain),
              (RecoveryCopyPresentation{plain.persistenceKey(), std::nullopt, w.tabs().tabTitle(plain)}));
}

} // namespace
} // namespace lumaroo
