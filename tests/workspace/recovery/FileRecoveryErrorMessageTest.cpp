#include "workspace/recovery/FileRecoveryErrorMessage.h"
#include "document/buffer/MarkdownDocumentBuffer.h"
#include "document/session/MarkdownFileStoreError.h"
#include "persistence/journal/JournalError.h"
#include "platform/files/FileSystemError.h"
#include "platform/localization/Localization.h"
#include "workspace/support/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace lumaroo;

TEST(FileRecoveryErrorMessage, EachErrorFindsItsSentence)
{
    test::WorkspaceFixture w;
    // Each key shows itself with its arguments, so the table reads which key and what filled it.
    installLocalizedStringTable({
        {"file.recovery.error.permissions", "permissions[%@]"},
        {"file.recovery.status.invalid", "invalid"},
        {"file.recovery.error.capacity", "capacity[%@]"},
        {"file.recovery.error.changed", "changed"},
        {"file.recovery.error.unsupported", "unsupported"},
        {"file.recovery.error.destination", "destination"},
        {"file.recovery.error.generic", "generic[%@]"},
        {"file.recovery.error.invalidText", "invalidText"},
        {"document.untitled", "Untitled"},
    });
    const std::optional<QUrl> folder = QUrl::fromLocalFile(QStringLiteral("/journal"));
    struct Case {
        std::exception_ptr error;
        std::optional<QUrl> directory;
        QString expected;
    };
    const Case cases[] = {
        {std::make_exception_ptr(JournalError(JournalError::Kind::unsafePermissions)), folder, "permissions[/journal]"},
        {std::make_exception_ptr(JournalError(JournalError::Kind::invalidDirectory)), std::nullopt,
         "permissions[Untitled]"},
        {std::make_exception_ptr(JournalError(JournalError::Kind::unsupportedVersion)), folder, "invalid"},
        {std::make_exception_ptr(JournalError::storageLimit(JournalError::Limit::tooManyBytes)), folder,
         "capacity[/journal]"},
        {std::make_exception_ptr(JournalError(JournalError::Kind::staleRecord)), folder, "changed"},
        {std::make_exception_ptr(JournalError(JournalError::Kind::unsupportedRecordOperation)), folder, "unsupported"},
        {std::make_exception_ptr(JournalError(JournalError::Kind::unsafeExportDestination)), folder, "destination"},
        {std::make_exception_ptr(JournalError::fileSystem(EACCES)), folder,
         QStringLiteral("generic[fileSystem(%1)]").arg(EACCES)},
        {std::make_exception_ptr(JournalError(JournalError::Kind::requestCollision)), folder,
         "generic[requestCollision]"},
        {std::make_exception_ptr(MarkdownDocumentBuffer::BufferError::invalidUTF8()), folder, "invalidText"},
        {std::make_exception_ptr(MarkdownFileStoreError(MarkdownFileStoreError::Case::invalidUTF8)), folder,
         "invalidText"},
        {std::make_exception_ptr(FileSystemError::notARegularFile(QStringLiteral("/x/pipe.md"))), folder,
         QString::fromUtf8("generic[\u201C/x/pipe.md\u201D is not a regular file.]")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fileRecoveryErrorMessage(c.error, c.directory, w.localization), c.expected);
    installLocalizedStringTable({});
}
