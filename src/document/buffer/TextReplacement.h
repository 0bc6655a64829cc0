#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace lumaroo {

// `text` with every occurrence of `before`, found left to right without overlap, replaced by `after`, in one
// pass. QString::replace and QByteArray::replace do the same in place, but move the rest of the text for
// every thousand matches when the lengths differ, which is quadratic on a whole document. An empty `before`
// changes nothing.
QString replacingEvery(const QString& text, QStringView before, QStringView after);
QByteArray replacingEvery(const QByteArray& bytes, QByteArrayView before, QByteArrayView after);

} // namespace lumaroo
