#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace lumaroo {

// The texts of the export panel's sample page, taken from the document itself: its first heading and
// its first line of prose, both after any front matter, with fallbacks from the string tables.
struct ExportSampleText {
    // The document's lines after its front matter.
    static QStringList sampleSourceLines(const QString& markdown);
    static QString sampleTitle(const QString& markdown, const std::function<QString(const QString&)>& lookup);
    static QString sampleBody(const QString& markdown, const std::function<QString(const QString&)>& lookup);
};

// A quote, task or bullet marker, bold marks and code ticks removed from a line of the sample.
QString plainSampleLine(const QString& line);

} // namespace lumaroo
