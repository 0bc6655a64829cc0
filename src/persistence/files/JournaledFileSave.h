#pragma once

#include "persistence/files/MarkdownFileIO.h"

#include <functional>

namespace lumaroo {

// A save on the file layer's scheduler with its attempt put on record by `recordAttempt` in the same job,
// just before the write and after every earlier job on the same file or document: a large record is written
// and checked off the caller's thread, and the write still never starts without it. When recording throws,
// nothing is written and the completion receives an UnrecordedSaveAttempt holding the reason. Otherwise as
// MarkdownFileIO::fileIOSave.
void fileIOJournaledSave(const MarkdownFileIO& fileIO, const MarkdownSaveRequest& request,
                         const QList<QUrl>& additionalAccessURLs,
                         std::function<void(const MarkdownSaveRequest&)> recordAttempt,
                         std::function<void(MarkdownFileOutcome<MarkdownFileSaveReceipt>)> completion);

} // namespace lumaroo
