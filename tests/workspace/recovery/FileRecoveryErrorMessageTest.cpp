#include "workspace/recovery/FileRecoveryErrorMessage.h"
#include "document/buffer/MarkdownDocumentBuffer.h"
#include "document/session/MarkdownFileStoreError.h"
#include "persistence/history/HistoryStoreError.h"
#include "persistence/journal/JournalError.h"
#include "platform/files/FileSystemError.h"
#include "platform/localization/Localization.h"
#include "workspace/support/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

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
        {"file.error.diskFull", "diskFull"},
        {"file.error.permissionDenied", "permissionDenied"},
        {"file.error.notARegularFile", "notARegularFile"},
        {"file.error.tooLarge", "tooLarge"},
        {"file.error.system", "system[%@]"},
    });
    // Shows up in the permissions and capacity sentences as a local path, so "/journal" appears
    // there and not a file URL.
    const std::optional<QUrl> folder = QUrl::fromLocalFile(QStringLiteral("/journal"));
    // An exception_ptr lets unrelated error classes stand in one table; the function has to find
    // the class again for itself.
    struct Case {
        std::exception_ptr error;
        std::optional<QUrl> directory;
        QString expected;
    };
    // A kind without a sentence of its own falls to the generic one, filled with the kind's name,
    // as in generic[requestCollision]. The origin of an error number matters too: ENOSPC from the
    // journal gives generic[diskFull], while the history store and the file system give diskFull
    // alone. Without a folder, the permissions sentence takes the text of document.untitled.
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
        // A failing call of the journal says why in words, never by its errno.
        {std::make_exception_ptr(JournalError::fileSystem(EACCES)), folder, "generic[permissionDenied]"},
        {std::make_exception_ptr(JournalError::fileSystem(ENOSPC)), folder, "generic[diskFull]"},
        {std::make_exception_ptr(JournalError::fileSystem(EIO)), folder,
         QStringLiteral("generic[system[%1]]").arg(QString::fromLocal8Bit(std::strerror(EIO)))},
        {std::make_exception_ptr(HistoryStoreError::fileSystem(ENOSPC)), folder, "diskFull"},
        {std::make_exception_ptr(FileSystemError(ENOSPC, QStringLiteral("/x/a.md"))), folder, "diskFull"},
        {std::make_exception_ptr(FileSystemError::fileTooLarge(QStringLiteral("/x/big.md"), 100)), folder, "tooLarge"},
        {std::make_exception_ptr(JournalError(JournalError::Kind::requestCollision)), folder,
         "generic[requestCollision]"},
        {std::make_exception_ptr(MarkdownDocumentBuffer::BufferError::invalidUTF8()), folder, "invalidText"},
        {std::make_exception_ptr(MarkdownFileStoreError(MarkdownFileStoreError::Case::invalidUTF8)), folder,
         "invalidText"},
        {std::make_exception_ptr(FileSystemError::notARegularFile(QStringLiteral("/x/pipe.md"))), folder,
         "notARegularFile"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fileRecoveryErrorMessage(c.error, c.directory, w.localization), c.expected);
    // The table was installed through a free function and does not go away with w, so it is
    // emptied by hand. EXPECT_EQ does not leave the test when it fails, so this line is still
    // reached after a wrong case.
    installLocalizedStringTable({});
}
