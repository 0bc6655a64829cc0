// A journalled save of one real file, as the workspace makes it: record the attempt, save through
// the file store, remove the attempt. The crash test runs it as a child process and kills it at
// every step. It stops itself (SIGSTOP) once everything is prepared, so that the test knows where
// the save begins; with "steps" it also stops after each of the three steps.
//
// Usage: lumaroo_journalled_save_child JOURNAL DOCUMENT NEW-CONTENT-FILE once|steps

#include "persistence/files/MarkdownFileStore.h"
#include "persistence/journal/MarkdownPendingSaveJournal.h"

#include <QFile>
#include <QUuid>

#include <csignal>
#include <cstdio>
#include <exception>

using namespace lumaroo;

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    const bool stopAfterEachStep = qstrcmp(argv[4], "steps") == 0;
    const auto step = [stopAfterEachStep] {
        if (stopAfterEachStep)
            ::raise(SIGSTOP);
    };
    try {
        QFile content(QFile::decodeName(argv[3]));
        if (!content.open(QIODevice::ReadOnly))
            return 3;
        const QByteArray newBytes = content.readAll();

        const MarkdownFileStore store;
        const MarkdownPendingSaveJournal journal(
            QUrl::fromLocalFile(QFile::decodeName(argv[1])), MarkdownPendingSaveJournal::defaultMaximumRecordBytes,
            MarkdownPendingSaveJournal::defaultMaximumStorageBytes, MarkdownPendingSaveJournal::defaultMaximumEntries);
        const MarkdownFileSnapshot baseline = store.readFileSnapshot(QUrl::fromLocalFile(QFile::decodeName(argv[2])));
        MarkdownSaveRequest request;
        request.id = QUuid::createUuid();
        request.documentID = QUuid::createUuid();
        request.revision = 2;
        request.snapshot = MarkdownDocumentBuffer::makeDocumentBuffer(newBytes).snapshot();
        request.destination = baseline.url;
        request.expectation = MarkdownFileWriteExpectation::replace(baseline);
        request.sourceBaseline = baseline;

        ::raise(SIGSTOP);
        journal.recordAttempt(request);
        step();
        store.storeSave(request);
        step();
        journal.removeAttempt(request.id);
        step();
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "journalled save failed: %s\n", error.what());
        return 1;
    }
}
