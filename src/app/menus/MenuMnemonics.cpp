#include "app/menus/MenuMnemonics.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSet>

namespace lumaroo {

namespace {

bool isLatinLetterOrDigit(QChar c)
{
    return c.unicode() < 0x80 && c.isLetterOrNumber();
}

// The letters a title may take, best first: its words' initials, then its other letters, then any.
QList<QChar> candidates(const QString& source)
{
    QList<QChar> initials;
    QList<QChar> others;
    bool atWordStart = true;
    for (const QChar c : source) {
        if (!c.isLetterOrNumber()) {
            atWordStart = true;
            continue;
        }
        if (isLatinLetterOrDigit(c))
            (atWordStart ? initials : others).append(c.toUpper());
        atWordStart = false;
    }
    QList<QChar> all = initials + others;
    for (char c = 'A'; c <= 'Z'; ++c)
        all.append(QLatin1Char(c));
    for (char c = '0'; c <= '9'; ++c)
        all.append(QLatin1Char(c));
    return all;
}

// Where the letter stands in the shown title: at the start of a word if it starts one, else its first occurrence;
// -1 when the title does not hold it.
qsizetype placeOf(const QString& shown, QChar letter)
{
    qsizetype first = -1;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (!isLatinLetterOrDigit(shown[i]) || shown[i].toUpper() != letter)
            continue;
        if (i == 0 || !shown[i - 1].isLetterOrNumber())
            return i;
        if (first < 0)
            first = i;
    }
    return first;
}

QString escaped(const QString& text)
{
    QString result = text;
    result.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return result;
}

QString marked(const QString& shown, QChar letter)
{
    const qsizetype place = placeOf(shown, letter);
    if (place >= 0)
        return escaped(shown.left(place)) + QLatin1Char('&') + escaped(shown.mid(place));
    // A closing ellipsis stays last, after the bracketed letter.
    qsizetype end = shown.size();
    if (shown.endsWith(QStringLiteral("...")))
        end -= 3;
    else if (shown.endsWith(QChar(0x2026)))
        end -= 1;
    return escaped(shown.left(end)) + QStringLiteral("(&") + letter + QLatin1Char(')') + escaped(shown.mid(end));
}

void assignActions(const QList<QAction*>& actions)
{
    QList<QAction*> items;
    QList<MenuMnemonics::Title> titles;
    for (QAction* action : actions) {
        if (action->isSeparator())
            continue;
        items.append(action);
        titles.append({action->text(), action->property(MenuMnemonics::sourceProperty).toString()});
    }
    const QStringList texts = MenuMnemonics::assign(titles);
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i]->text() != texts[i])
            items[i]->setText(texts[i]);
    }
}

} // namespace

std::optional<QChar> MenuMnemonics::mnemonicOf(const QString& title)
{
    for (qsizetype i = 0; i + 1 < title.size(); ++i) {
        if (title[i] != u'&')
            continue;
        if (title[i + 1] == u'&') {
            ++i;
            continue;
        }
        // "& " in a text is an ampersand of its wording, not a key.
        if (title[i + 1].isLetterOrNumber())
            return title[i + 1].toUpper();
    }
    return std::nullopt;
}

QString MenuMnemonics::plainTitle(const QString& title)
{
    QString result;
    result.reserve(title.size());
    for (qsizetype i = 0; i < title.size(); ++i) {
        const QChar c = title[i];
        const bool bracketed =
            c == u'(' && i + 3 < title.size() && title[i + 1] == u'&' && title[i + 2] != u'&' && title[i + 3] == u')';
        if (bracketed) {
            i += 3;
            continue;
        }
        if (c != u'&') {
            result.append(c);
            continue;
        }
        if (i + 1 < title.size() && title[i + 1] == u'&') {
            result.append(c);
            ++i;
        }
    }
    return result;
}

QStringList MenuMnemonics::assign(const QList<Title>& titles)
{
    QStringList result(titles.size());
    QSet<QChar> used;
    // Letters the texts give themselves come first, so that a derived letter never takes one of them.
    for (qsizetype i = 0; i < titles.size(); ++i) {
        const std::optional<QChar> own = mnemonicOf(titles[i].shown);
        if (own && !used.contains(*own)) {
            used.insert(*own);
            result[i] = titles[i].shown;
        }
    }
    for (qsizetype i = 0; i < titles.size(); ++i) {
        if (!result[i].isNull())
            continue;
        // A text without a letter of its own has no marks to take out: its ampersands are its wording's.
        const QString shown = mnemonicOf(titles[i].shown) ? plainTitle(titles[i].shown) : titles[i].shown;
        const QString& source = titles[i].source.isEmpty() ? shown : titles[i].source;
        result[i] = escaped(shown);
        for (const QChar letter : candidates(source)) {
            if (used.contains(letter))
                continue;
            used.insert(letter);
            result[i] = marked(shown, letter);
            break;
        }
    }
    return result;
}

void MenuMnemonics::assign(QMenuBar& bar)
{
    assignActions(bar.actions());
    for (QAction* action : bar.actions()) {
        if (QMenu* menu = action->menu())
            assign(*menu);
    }
}

void MenuMnemonics::assign(QMenu& menu)
{
    assignActions(menu.actions());
    for (QAction* action : menu.actions()) {
        if (QMenu* submenu = action->menu())
            assign(*submenu);
    }
}

} // namespace lumaroo
