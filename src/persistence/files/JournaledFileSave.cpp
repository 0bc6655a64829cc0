/*
 * Queues a save whose job first calls recordAttempt and then the store's write, so both happen
 * under the same keys and the same scoped access. The outcome reaches the completion through
 * runFileJob, just as it does for a save that is not recorded.
 */
#include "persistence/files/JournaledFileSave.h"

#include "persistence/files/UnrecordedSaveAttempt.h"

namespace lumaroo {

void fileIOJournaledSave(const MarkdownFileIO& fileIO, const MarkdownSaveRequest& request,
                         const QList<QUrl>& additionalAccessURLs,
                         std::function<void(const MarkdownSaveRequest&)> recordAttempt,
                         std::function<void(MarkdownFileOutcome<MarkdownFileSaveReceipt>)> completion)
{
    QList<QUrl> keyURLs{request.destination};
    // The source file is a key as well: saving a.md as b.md also waits for earlier jobs on a.md.
    if (request.sourceBaseline)
        keyURLs.append(request.sourceBaseline->url);
    const QList<QUrl> accessURLs = additionalAccessURLs + keyURLs;

    // The job holds a copy of the file layer's state, so it outlives the caller's object if need be.
    fileIO.scheduler().scheduleFileJob(keyURLs, request.documentID,
                                       [self = fileIO, request, accessURLs, recordAttempt = std::move(recordAttempt),
                                        completion = std::move(completion)]() mutable {
                                           // Capturing by reference is enough here, because
                                           // runFileJob calls this before it returns.
                                           const auto recordThenWrite = [&] {
                                               try {
                                                   recordAttempt(request);
                                               } catch (...) {
                                                   // The wrapper lets the completion tell a failed
                                                   // recording, after which this job writes nothing,
                                                   // from an error of the write itself.
                                                   throw UnrecordedSaveAttempt{std::current_exception()};
                                               }
                                               return self.store().storeSave(request);
                                           };
                                           self.runFileJob<MarkdownFileSaveReceipt>(accessURLs, recordThenWrite,
                                                                                    std::move(completion));
                                       });
}

} // namespace lumaroo
