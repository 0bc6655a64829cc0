/*
 * Scans a string of HTML once from left to right and returns a message for the first problem met,
 * or nullopt when the scan reaches the end. The scan keeps no stack of open tags, so it judges
 * each tag by itself and accepts a closing tag with no opener. Messages carry offsets into the
 * string, so a failing test can point at the spot.
 */
#pragma once

#include <QSet>
#include <QString>

#include <optional>

namespace lumaroo::testing {

// Walks rendered HTML as a browser's tokeniser would and reports the first thing the renderer never writes: a tag
// it does not make, an attribute value that is not quoted or holds "<", an event-handler attribute, a scheme that
// runs script, or a leftover placeholder delimiter. A tag cut by a later pass shows up here as a stray "<" inside a
// tag or an unknown tag name.
inline std::optional<QString> findMarkupProblem(const QString& html)
{
    // Names must be lower case here, because the scanned name is lowered before the lookup. A new
    // tag in the renderer's output has to be added, or the scan reports it.
    static const QSet<QString> knownTags = {
        QStringLiteral("p"),          QStringLiteral("h1"),      QStringLiteral("h2"),         QStringLiteral("h3"),
        QStringLiteral("h4"),         QStringLiteral("h5"),      QStringLiteral("h6"),         QStringLiteral("a"),
        QStringLiteral("img"),        QStringLiteral("figure"),  QStringLiteral("figcaption"), QStringLiteral("video"),
        QStringLiteral("audio"),      QStringLiteral("code"),    QStringLiteral("pre"),        QStringLiteral("strong"),
        QStringLiteral("em"),         QStringLiteral("del"),     QStringLiteral("span"),       QStringLiteral("sup"),
        QStringLiteral("section"),    QStringLiteral("ol"),      QStringLiteral("ul"),         QStringLiteral("li"),
        QStringLiteral("blockquote"), QStringLiteral("table"),   QStringLiteral("thead"),      QStringLiteral("tbody"),
        QStringLiteral("tr"),         QStringLiteral("th"),      QStringLiteral("td"),         QStringLiteral("hr"),
        QStringLiteral("br"),         QStringLiteral("div"),     QStringLiteral("nav"),        QStringLiteral("input"),
        QStringLiteral("details"),    QStringLiteral("summary"), QStringLiteral("dl"),         QStringLiteral("dt"),
        QStringLiteral("dd"),         QStringLiteral("aside"),
    };
    // Runs over the whole string first, since the loop below skips text between tags and would
    // miss a delimiter there.
    if (html.contains(u'\u0001'))
        return QStringLiteral("placeholder delimiter left in the output");
    const qsizetype n = html.size();
    qsizetype i = 0;
    while (i < n) {
        if (html[i] != u'<') {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        if (j < n && html[j] == u'/')
            ++j;
        const qsizetype nameStart = j;
        // Digits count as part of the name so that "h1" is read whole. For "<!--" or "< " the name
        // stays empty, which is not in the set and so is reported.
        while (j < n && html[j].isLetterOrNumber())
            ++j;
        const QString name = html.mid(nameStart, j - nameStart).toLower();
        if (!knownTags.contains(name))
            return QStringLiteral("unexpected tag <%1 at %2").arg(name).arg(i);
        // Attributes: name, optionally ="value" with a double-quoted value.
        while (j < n && html[j] != u'>') {
            if (html[j] == u'<')
                return QStringLiteral("'<' inside the tag at %1").arg(i);
            if (html[j].isSpace()) {
                ++j;
                continue;
            }
            const qsizetype attrStart = j;
            // The slash of "<br />" is read here as an attribute named "/" and passes.
            while (j < n && !html[j].isSpace() && html[j] != u'=' && html[j] != u'>')
                ++j;
            const QString attr = html.mid(attrStart, j - attrStart).toLower();
            if (attr.startsWith(QLatin1StringView("on")))
                return QStringLiteral("event attribute %1 at %2").arg(attr).arg(i);
            // Catches a value that ended too early: in alt="a"b" the value is a, and the rest is
            // read as a name, b", which holds a quote.
            if (attr.contains(u'"') || attr.contains(u'\'') || attr.contains(u'<'))
                return QStringLiteral("malformed attribute name at %1").arg(attrStart);
            if (j < n && html[j] == u'=') {
                ++j;
                if (j >= n || html[j] != u'"')
                    return QStringLiteral("unquoted attribute value at %1").arg(j);
                const qsizetype close = html.indexOf(u'"', j + 1);
                if (close < 0)
                    return QStringLiteral("unterminated attribute value at %1").arg(j);
                const QString value = html.mid(j + 1, close - j - 1);
                if (value.contains(u'<') || value.contains(u'>'))
                    return QStringLiteral("markup inside attribute value at %1").arg(j);
                // Removing all whitespace and case lets "Java Script:x" compare as "javascript:x".
                const QString compact = value.simplified().remove(u' ').toLower();
                if ((attr == u"href" || attr == u"src") && (compact.startsWith(QLatin1StringView("javascript:")) ||
                                                            compact.startsWith(QLatin1StringView("vbscript:"))))
                    return QStringLiteral("script URL at %1").arg(j);
                j = close + 1;
            }
        }
        // The attribute loop stops only at ">" or at the end of the string, so reaching the end
        // means the tag never closed.
        if (j >= n)
            return QStringLiteral("unterminated tag at %1").arg(i);
        i = j + 1;
    }
    return std::nullopt;
}

} // namespace lumaroo::testing
