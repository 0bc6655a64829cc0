#pragma once

#include "document/buffer/DocumentTextPatch.h"

#include <QList>
#include <QString>
#include <QUrl>

namespace lumaroo {

// One file of a project-wide replace: the text that was searched (an open tab's text, or the file's
// text as its tab would hold it) and that text with every occurrence replaced.
struct ProjectReplacePlanItem {
    QUrl url; // as the file's node in the project tree holds it
    QString originalText;
    QString replacedText;
    int matchCount = 0; // at least 1
    // The occurrences and what takes their place, ascending in originalText: a file no tab shows is
    // changed at exactly these places, so its line endings elsewhere stay as they are.
    QList<DocumentTextPatch> replacements;

    bool operator==(const ProjectReplacePlanItem&) const = default;
};

} // namespace lumaroo
