#pragma once

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace lumaroo {

// The system symbol names the views use, each drawn with a line icon of the one icon set bundled with
// the application (not the desktop's icon theme, which is missing under Xvfb and differs on every
// desktop). The table and the icons live in the resources under ":/Symbols/".
class SymbolTable final {
public:
    // The bundled table, read once.
    static const SymbolTable& bundled();

    // Reads "name<TAB>icon" rows; "#" starts a comment line. Rows without both fields are skipped.
    static SymbolTable parse(const QString& text);

    // The resource path of the icon that stands for the name, or nothing for a name the table lacks.
    std::optional<QString> iconPath(const QString& symbolName) const;
    QStringList symbolNames() const;

private:
    QHash<QString, QString> m_iconNames;
};

// The symbol drawn in one colour, filling a square of the size in device pixels (centred when the size
// is not square). A null image for an unknown name or an icon that does not draw.
QImage renderSymbol(const QString& symbolName, const QColor& color, QSize pixels);

// The symbol as an icon in the colour (the view's text colour, as a rule), sharp at every size; its
// disabled form is the same colour at lower opacity. A null icon for an unknown name.
QIcon symbolIcon(const QString& symbolName, const QColor& color);

} // namespace lumaroo
