#pragma once

#include <QByteArray>
#include <QSizeF>
#include <QString>

namespace lumaroo::test {

// True once the export page scheme is registered, which happens before main() in this suite.
bool exportPageSchemeRegistered();

// The number of pages of a PDF (-1 when it does not load), the first page's size in points and the
// text of all its pages, and how much of its first page is ink.
struct PdfSummary {
    int pageCount = -1;
    QSizeF firstPageSize;
    QString text;
    double firstPageInk = 0; // share of dark pixels on the first page rendered small
};
PdfSummary summarizePdf(const QByteArray& pdf);

} // namespace lumaroo::test
