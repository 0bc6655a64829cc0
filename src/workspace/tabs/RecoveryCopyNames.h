#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace lumaroo {

// The date in the names of preserved copies and exported drafts: "yyyy-MM-dd HHmm" of the local time,
// with Latin digits, the Gregorian year and hours 00 to 23 whatever the user's locale and calendar.
QString recoveryCopyDateString(const QDateTime& date);

// The names a copy is offered, in order: stem + suffix + ".md", then with "-2" … "-20" before the
// extension. A stem too long for the longest of them to fit the 255 UTF-8 bytes of a file name is
// shortened at a character boundary first; a stem that fits is left as it is.
QStringList siblingMarkdownCopyNames(const QString& stem, const QString& suffix);

// The same names in a folder. The disk is not looked at: whether a name is free is for the write.
QList<QUrl> siblingMarkdownCopyCandidates(const QUrl& folder, const QString& stem, const QString& suffix);

} // namespace lumaroo
