#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace lumaroo {

// The names an unsaved draft is exported under: its title with "/" and ":" made "-", followed by
// "（未保存 yyyy-MM-dd HHmm）", then ".md" and "-2.md" to "-20.md". A title too long for the longest of
// them to fit the 255 UTF-8 bytes of a file name is shortened at a character boundary first.
QStringList unsavedDraftFileNames(const QString& title, const QDateTime& timestamp);

} // namespace lumaroo
