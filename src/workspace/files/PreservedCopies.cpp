/*
 * Names the sibling copies that keep one version of a document after an external change, and
 * writes such a copy without replacing an existing file. The stem and suffix feed both the
 * displayed base name and the candidate list, so the two agree for the same file, version and
 * date. The candidates then go to the writer, and its failure can be classified to see whether
 * another folder would help.
 */
#include "workspace/files/PreservedCopies.h"

#include "platform/files/FileSystemError.h"
#include "workspace/tabs/RecoveryCopyNames.h"

#include <QFileInfo>

#include <cerrno>

namespace lumaroo {

QString externalChangeCopySuffix(bool localVersion, const QDateTime& date)
{
    return QStringLiteral("（") + (localVersion ? QStringLiteral("我的版本") : QStringLiteral("外部版本")) +
           QLatin1Char(' ') + recoveryCopyDateString(date) + QStringLiteral("）");
}

QString externalChangeCopyStem(const QUrl& fileURL)
{
    return QFileInfo(fileURL.toLocalFile()).completeBaseName();
}

QString externalChangeCopyBaseName(const QUrl& fileURL, bool localVersion, const QDateTime& date)
{
    // Taken from the first candidate, not joined here, so that any shortening of the stem shows in
    // it as well.
    QString first =
        siblingMarkdownCopyNames(externalChangeCopyStem(fileURL), externalChangeCopySuffix(localVersion, date)).first();
    first.chop(3); // ".md"
    return first;
}

QList<QUrl> externalChangeCopyCandidates(const QUrl& fileURL, bool localVersion, const QDateTime& date)
{
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(fileURL.toLocalFile()).path());
    return siblingMarkdownCopyCandidates(folder, externalChangeCopyStem(fileURL),
                                         externalChangeCopySuffix(localVersion, date));
}

QUrl writeFirstFreeCopy(const MarkdownFileStore& store, const QByteArray& bytes, const QList<QUrl>& candidates)
{
    for (const QUrl& candidate : candidates) {
        try {
            // The create-new expectation makes the write itself the test for a free name; a
            // separate check beforehand could be outdated by the time of the write.
            store.storeWrite(bytes, candidate, MarkdownFileWriteExpectation::createNew());
            return candidate;
        } catch (const MarkdownFileStoreError& error) {
            if (error.errorCase() != MarkdownFileStoreError::Case::destinationAlreadyExists)
                throw;
        }
    }
    // Also reached with an empty candidate list.
    throw MarkdownFileStoreError(MarkdownFileStoreError::Case::destinationAlreadyExists);
}

bool isCopyAccessDenied(const std::exception& error)
{
    if (MarkdownFileStore::isAccessDeniedError(error))
        return true;
    // The code is compared with EROFS only for a system call failure, where it is an errno value.
    const auto isReadOnly = [](const FileSystemError& fileError) {
        return fileError.reason() == FileSystemError::Reason::systemCall && fileError.code() == EROFS;
    };
    const auto* fileError = dynamic_cast<const FileSystemError*>(&error);
    if (!fileError)
        return false;
    if (isReadOnly(*fileError))
        return true;
    // Bounds the walk through nested errors. The outer error counts as the first, so at most 15
    // underlying ones are examined.
    constexpr int maximumErrorsLookedAt = 16;
    std::exception_ptr next = fileError->underlying();
    for (int count = 1; next && count < maximumErrorsLookedAt; ++count) {
        try {
            std::rethrow_exception(next);
        } catch (const FileSystemError& underlying) {
            if (isReadOnly(underlying))
                return true;
            next = underlying.underlying();
        } catch (...) {
            // An underlying error of another type has no further cause to follow here, so the
            // search ends.
            return false;
        }
    }
    return false;
}

} // namespace lumaroo
