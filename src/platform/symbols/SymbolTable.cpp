/*
 * Turns a symbol name into a tinted image: a tab-separated resource maps the name to an SVG path,
 * and renderSymbol rasterises that file and recolours it. symbolIcon checks the name first, then
 * leaves the drawing to a SymbolIconEngine, which calls back into renderSymbol. Both look names up
 * in the bundled table, so a table parsed from other text affects neither.
 */
#include "platform/symbols/SymbolTable.h"

#include "platform/symbols/SymbolIconEngine.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace lumaroo {

namespace {

const QString iconFolder = QStringLiteral(":/Symbols/icons/");

SymbolTable loadBundledTable()
{
    QFile file(QStringLiteral(":/Symbols/symbols.tsv"));
    // When the resource cannot be opened the table stays empty for the whole run, and each lookup
    // then finds nothing.
    if (!file.open(QIODevice::ReadOnly))
        return SymbolTable();
    return SymbolTable::parse(QString::fromUtf8(file.readAll()));
}

} // namespace

const SymbolTable& SymbolTable::bundled()
{
    // Immutable once read: the table is part of the program, like a constant.
    static const SymbolTable table = loadBundledTable();
    return table;
}

SymbolTable SymbolTable::parse(const QString& text)
{
    SymbolTable table;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('#')))
            continue;
        // Skipping empty parts lets several tabs align the columns; a third field is ignored.
        const QStringList fields = line.trimmed().split(QLatin1Char('\t'), Qt::SkipEmptyParts);
        if (fields.size() < 2)
            continue;
        // A name listed twice keeps the icon of its last row.
        table.m_iconNames.insert(fields[0].trimmed(), fields[1].trimmed());
    }
    return table;
}

std::optional<QString> SymbolTable::iconPath(const QString& symbolName) const
{
    const auto it = m_iconNames.constFind(symbolName);
    if (it == m_iconNames.cend())
        return std::nullopt;
    return iconFolder + it.value() + QStringLiteral(".svg");
}

QStringList SymbolTable::symbolNames() const
{
    QStringList names = m_iconNames.keys();
    // QHash gives its keys in no fixed order, so the sort makes the list repeatable.
    names.sort();
    return names;
}

QImage renderSymbol(const QString& symbolName, const QColor& color, QSize pixels)
{
    const std::optional<QString> path = SymbolTable::bundled().iconPath(symbolName);
    if (!path || pixels.isEmpty())
        return QImage();
    QSvgRenderer renderer(*path);
    if (!renderer.isValid())
        return QImage();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const int side = qMin(pixels.width(), pixels.height());
    // For 30 by 20 pixels the side is 20 and the square starts at x 5, y 0.
    const QRectF square((pixels.width() - side) / 2.0, (pixels.height() - side) / 2.0, side, side);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, square);
    // The icons draw in one ink; keeping their coverage and replacing the ink tints them whatever colour
    // the file names.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn scales the colour by the alpha already in the image, so the background stays clear
    // only because of the transparent fill above.
    painter.fillRect(image.rect(), color);
    painter.end();
    return image;
}

QIcon symbolIcon(const QString& symbolName, const QColor& color)
{
    if (!SymbolTable::bundled().iconPath(symbolName))
        return QIcon();
    // The QIcon takes ownership of the engine.
    return QIcon(new SymbolIconEngine(symbolName, color));
}

} // namespace lumaroo
