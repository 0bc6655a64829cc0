/*
 * Writes a link destination so that Markdown reads it back as one piece, using the bracketed form
 * only where a character requires it.
 */
#include "markdown/syntax/MarkdownLinkDestination.h"

#include "platform/regex/RegularExpression.h"

namespace lumaroo {

QString markdownLinkDestination(const QString& destination)
{
    static const RegularExpression needsBrackets = makeRegularExpression(QStringLiteral(R"(\s|\(|\)|<|>)"));
    if (!needsBrackets.hasMatch(destination))
        return destination;
    QString bracketed;
    bracketed.reserve(destination.size() + 2);
    bracketed += u'<';
    // "a b<c" becomes "<a b%3Cc>". A "%" is copied as it is, so text already percent-encoded is
    // not encoded twice.
    for (const QChar c : destination) {
        switch (c.unicode()) {
        case u'<':
            bracketed += QStringLiteral("%3C");
            break;
        case u'>':
            bracketed += QStringLiteral("%3E");
            break;
        case u'\r':
            bracketed += QStringLiteral("%0D");
            break;
        case u'\n':
            bracketed += QStringLiteral("%0A");
            break;
        default:
            bracketed += c;
        }
    }
    bracketed += u'>';
    return bracketed;
}

} // namespace lumaroo
