/*
 * Checks how recovery copies are named and which write errors lead to choosing another place. The
 * naming tests pass fixed moments, so each expected string can be written out in full. The base
 * name, the candidate URLs and the sibling names share one suffix of label and date, and the
 * length test feeds that suffix back in to work out how much of a stem survives. The last test
 * stands apart and sorts exceptions into denied access and everything else.
 */
#include "workspace/tabs/RecoveryCopyNames.h"
#include "document/session/MarkdownFileStoreError.h"
#include "platform/files/FileSystemError.h"
#include "workspace/files/PreservedCopies.h"
#include "workspace/tabs/UnsavedDraftFileName.h"

#include <QLocale>

#include <cerrno>
#include <stdexcept>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// Restores the default locale whatever the test does.
struct DefaultLocale {
    // Default construction copies the default locale in force, and members are built before the
    // constructor body runs, so this holds the old locale by the time the new one is set.
    QLocale saved;
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(saved); }
};

TEST(RecoveryCopyNames, TheDateIsLatinGregorianAndTwentyFourHourUnderAnyLocale)
{
    const QDateTime evening(QDate(2026, 12, 10), QTime(21, 7, 45));
    // Five past midnight pins the zero padding and the 24-hour form: it must give 0005, not 1205
    // or 005.
    const QDateTime morning(QDate(2026, 1, 2), QTime(0, 5));
    for (const QLocale& locale :
         {QLocale(QLocale::Arabic, QLocale::Egypt), QLocale(QLocale::Thai, QLocale::Thailand),
          QLocale(QLocale::Japanese, QLocale::Japan), QLocale(QLocale::English, QLocale::UnitedStates)}) {
        SCOPED_TRACE(locale.name().toStdString());
        const DefaultLocale scope(locale);
        EXPECT_EQ(recoveryCopyDateString(evening), QStringLiteral("2026-12-10 2107"));
        EXPECT_EQ(recoveryCopyDateString(morning), QStringLiteral("2026-01-02 0005"));
        // The exported drafts' names are those of before.
        EXPECT_EQ(unsavedDraftFileNames(QStringLiteral("a/b:c"), evening).mid(0, 2),
                  (QStringList{QStringLiteral("a-b-c（未保存 2026-12-10 2107）.md"),
                               QStringLiteral("a-b-c（未保存 2026-12-10 2107）-2.md")}));
        EXPECT_EQ(externalChangeCopyBaseName(QUrl::fromLocalFile(QStringLiteral("/d/Notes.md")), true, evening),
                  QStringLiteral("Notes（我的版本 2026-12-10 2107）"));
    }
}

TEST(RecoveryCopyNames, CopiesBesideTheFileAndALongStemGivesWayAtACharacterBoundary)
{
    const QDateTime moment(QDate(2026, 12, 10), QTime(14, 7));
    // Of a.b.md just the last extension comes off, so the stem is a.b.
    const QList<QUrl> candidates = externalChangeCopyCandidates(QUrl::fromLocalFile("/d/a.b.md"), false, moment);
    // The first candidate has no number and the others run from -2 to -20, which makes 20.
    ASSERT_EQ(candidates.size(), 20);
    EXPECT_EQ(candidates.first(), QUrl::fromLocalFile(QStringLiteral("/d/a.b（外部版本 2026-12-10 1407）.md")));
    EXPECT_EQ(candidates[1], QUrl::fromLocalFile(QStringLiteral("/d/a.b（外部版本 2026-12-10 1407）-2.md")));
    EXPECT_EQ(candidates.last(), QUrl::fromLocalFile(QStringLiteral("/d/a.b（外部版本 2026-12-10 1407）-20.md")));

    // 72 CJK characters and an emoji: 220 bytes, with the label and date over the 255 of a name.
    const QString stem = QString(72, QChar(0x7B14)) + QStringLiteral("😀");
    // This suffix takes 34 bytes in UTF-8, and -20.md takes 6 more, so a stem may use at most 215
    // of the 255.
    const QString suffix = externalChangeCopySuffix(true, moment);
    const QStringList names = siblingMarkdownCopyNames(stem, suffix);
    ASSERT_EQ(names.size(), 20);
    EXPECT_LE(names.last().toUtf8().size(), 255);
    EXPECT_GT(names.last().toUtf8().size(), 251); // only what had to go went
    for (const QString& name : names) {
        // These three bytes are U+FFFD, which toUtf8 writes for a lone surrogate, so finding them
        // would mean the emoji was cut in two.
        EXPECT_FALSE(name.toUtf8().contains("\xEF\xBF\xBD")) << name.toStdString(); // no half a character
        EXPECT_TRUE(name.contains(suffix));
    }
    EXPECT_TRUE(stem.startsWith(names.first().section(QStringLiteral("（"), 0, 0)));
    // An emoji that would cross the limit goes whole; a stem that just fits stays as it is.
    const QString fitting = QString(71, QChar(0x7B14)); // 213 bytes: the longest name is 253
    // 213 bytes and the 4 of the emoji make 217, over 215, so the whole emoji goes.
    EXPECT_EQ(siblingMarkdownCopyNames(fitting + QStringLiteral("😀"), suffix).last(),
              fitting + suffix + QStringLiteral("-20.md"));
    // 213 and 2 make 215, so the longest name is exactly 255 bytes and nothing is cut.
    EXPECT_EQ(siblingMarkdownCopyNames(fitting + QStringLiteral("ab"), suffix).last(),
              fitting + QStringLiteral("ab") + suffix + QStringLiteral("-20.md"));
}

TEST(RecoveryCopyNames, OnlyDeniedAccessOrAReadOnlyFileSystemAsksForAnotherPlace)
{
    EXPECT_TRUE(isCopyAccessDenied(FileSystemError(EROFS, QStringLiteral("/mnt/x"))));
    EXPECT_TRUE(isCopyAccessDenied(FileSystemError(EACCES, QStringLiteral("/mnt/x"))));
    // The outer code is EIO, but the nested cause is a read-only file system, and that is enough
    // to count as denied.
    EXPECT_TRUE(isCopyAccessDenied(FileSystemError(
        EIO, QStringLiteral("/x"), std::make_exception_ptr(FileSystemError(EROFS, QStringLiteral("/x"))))));
    EXPECT_TRUE(isCopyAccessDenied(MarkdownFileStoreError(MarkdownFileStoreError::Case::accessDenied)));
    EXPECT_FALSE(isCopyAccessDenied(MarkdownFileStoreError(MarkdownFileStoreError::Case::destinationAlreadyExists)));
    EXPECT_FALSE(isCopyAccessDenied(FileSystemError(ENOSPC, QStringLiteral("/x"))));
    EXPECT_FALSE(isCopyAccessDenied(std::runtime_error("other")));
}

} // namespace
} // namespace lumaroo
