#pragma once

#include <QString>
#include <QStringView>

namespace lumaroo {

// `text` with every occurrence of `before`, found left to right without overlap, replaced by `after`, in one
// pass. QString::replace does the same in place, but moves the rest of the text for every thousand matches
// when the lengths differ, which is quadratic on a whole document. An empty `before` changes nothing.
QString replacingEvery(const QString& text, QStringView before, QStringView after);

} // namespace lumaroo
