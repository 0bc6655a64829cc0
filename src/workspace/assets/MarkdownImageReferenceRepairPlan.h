#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "workspace/assets/MarkdownImageReferenceRepairFileChecks.h"

#include <QList>
#include <QString>
#include <QUrl>

namespace lumaroo::MarkdownImageReferenceRepair {

// One reference to rewrite, and the file its new text names.
struct Item {
    DocumentTextRange range; // UTF-16, the whole reference
    QString originalText;    // what stood in `range` when the plan was made
    QString replacementText;
    QUrl sourceURL;         // the file the reference names now
    QUrl targetURL;         // the file the new text names; the source itself when the name stays
    bool needsCopy = false; // nothing is at the target yet: the source is to be copied there first

    bool operator==(const Item&) const = default;
};

struct CopyOperation {
    QUrl sourceURL;
    QUrl targetURL;

    bool operator==(const CopyOperation&) const = default;
};

// The references of a document into asset folders beside it whose file names the naming rules would not
// produce, or whose text holds line-breaking controls, each with its rewritten text. Items are in text order
// and never overlap; none means nothing needs repair.
struct Plan {
    QList<Item> items;

    bool isEmpty() const { return items.isEmpty(); }
    // How many different image files the items name now, copied or not.
    int distinctSourceFileCount() const;
    // One copy per different target, in item order.
    QList<CopyOperation> copyOperations() const;

    bool operator==(const Plan&) const = default;
};

// The repair of the text of the document at `documentURL`. Reads the file system only through the checks;
// never fails: what does not resolve or would not change is left out. `fallbackLabel` is the alt text of
// last resort. Any thread.
Plan plan(const QString& text, const QUrl& documentURL, const QString& fallbackLabel,
          const FileChecks& checks = FileChecks::defaults());

// The key under which two URLs name one file: the standardised path with its links resolved, compared as
// stored, so that two names differing only in their Unicode composition stay two files.
QString resolvedPathKey(const QUrl& url);

} // namespace lumaroo::MarkdownImageReferenceRepair
