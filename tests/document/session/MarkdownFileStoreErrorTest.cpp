/*
 * Checks when snapshots, store errors and write expectations count as equal, and how file URLs are
 * tidied and recognized. Equality is tested from both sides: values built separately from the same
 * parts must match, and changing one part must break the match. The snapshots come from one helper
 * that fixes the path, so a mismatch can be traced to the bytes, the date or the error case.
 */
#include "document/session/MarkdownFileStoreError.h"
#include "document/session/MarkdownFileURL.h"
#include "document/session/MarkdownFileWriteExpectation.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// Path is fixed and the size follows from the data, so two results can differ only through the
// bytes and date passed in.
MarkdownFileSnapshot snapshotOf(const QByteArray& data, std::optional<QDateTime> date)
{
    return {QUrl::fromLocalFile(QStringLiteral("/tmp/a.md")), data, std::move(date), data.size()};
}

TEST(MarkdownFileSnapshot, EqualityIncludesTheModificationDate)
{
    const QDateTime first = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    const MarkdownFileSnapshot a = snapshotOf("same bytes", first);
    // One millisecond is the finest step a QDateTime holds, so a comparison that rounded to
    // seconds would fail here.
    const MarkdownFileSnapshot b = snapshotOf("same bytes", first.addMSecs(1));
    EXPECT_NE(a, b);
    EXPECT_EQ(a.data, b.data);
    EXPECT_EQ(a, snapshotOf("same bytes", first));
    EXPECT_NE(a, snapshotOf("same bytes", std::nullopt));
}

TEST(MarkdownFileStoreError, EqualOnlyForTheSameCaseAndEqualEvidence)
{
    const auto recovery = [](const QByteArray& observed) {
        return MarkdownFileWriteRecovery{"written", snapshotOf(observed, std::nullopt), std::nullopt};
    };
    using Case = MarkdownFileStoreError::Case;
    EXPECT_EQ(MarkdownFileStoreError::writtenContentChanged(recovery("x")),
              MarkdownFileStoreError::writtenContentChanged(recovery("x")));
    EXPECT_NE(MarkdownFileStoreError::writtenContentChanged(recovery("x")),
              MarkdownFileStoreError::writtenContentChanged(recovery("y")));
    EXPECT_NE(MarkdownFileStoreError(Case::externalChange), MarkdownFileStoreError(Case::accessDenied));
    EXPECT_EQ(MarkdownFileStoreError(Case::externalChange), MarkdownFileStoreError(Case::externalChange));

    // Both factories below get this same evidence, so only the error case can make the two errors
    // unequal.
    const MarkdownFileMoveRecovery move{snapshotOf("a", std::nullopt), QUrl(), QUrl(), std::nullopt, std::nullopt};
    EXPECT_NE(MarkdownFileStoreError::moveOutcomeUncertain(move),
              MarkdownFileStoreError::moveCompletedButUnverified(move));
    EXPECT_EQ(MarkdownFileStoreError::moveOutcomeUncertain(move).moveRecovery()->sourceBaseline.data, "a");
    // An error built from a bare case has no move evidence and returns null, so callers must check
    // the pointer before reading it.
    EXPECT_EQ(MarkdownFileStoreError(Case::notAFileURL).moveRecovery(), nullptr);
    EXPECT_STREQ(MarkdownFileStoreError(Case::moveDestinationMatchesSource).what(), "moveDestinationMatchesSource");
}

TEST(MarkdownFileWriteExpectation, ReplaceCarriesItsSnapshot)
{
    const MarkdownFileSnapshot snapshot = snapshotOf("x", std::nullopt);
    EXPECT_EQ(MarkdownFileWriteExpectation::replace(snapshot).replacedSnapshot(), snapshot);
    EXPECT_TRUE(MarkdownFileWriteExpectation::createNew().isCreateNew());
    EXPECT_NE(MarkdownFileWriteExpectation::replace(snapshot), MarkdownFileWriteExpectation::createNew());
}

TEST(MarkdownFileURL, StandardisationRemovesDotSegmentsButNotLinks)
{
    // Dropping "." gives /a/b/../c.md, then ".." cancels b and leaves /a/c.md.
    EXPECT_EQ(standardizedFileURL(QUrl::fromLocalFile(QStringLiteral("/a/./b/../c.md"))),
              QUrl::fromLocalFile(QStringLiteral("/a/c.md")));
    EXPECT_TRUE(isFileURL(QUrl::fromLocalFile(QStringLiteral("/a.md"))));
    EXPECT_FALSE(isFileURL(QUrl(QStringLiteral("https://example.com/a.md"))));
    EXPECT_FALSE(isFileURL(QUrl()));
}

} // namespace
} // namespace lumaroo
