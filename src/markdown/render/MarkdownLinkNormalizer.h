#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// The one place that decides link destinations: canonical DOI and PubMed links for scholarly references in any of
// their usual written forms, DOIs found in running text, and destinations whose scheme must never reach a page.
// Pure functions; safe on any thread.
namespace lumaroo::MarkdownLinkNormalizer {

// The DOI resolver's HTTPS form; a canonical DOI link is this followed by the percent-encoded DOI.
inline constexpr char16_t doiResolverURLPrefix[] = u"https://doi.org/";
// A PubMed link is this, the identifier and "/".
inline constexpr char16_t pubMedURLPrefix[] = u"https://pubmed.ncbi.nlm.nih.gov/";

// The 17 characters a link written in prose rarely ends with.
extern const QList<char16_t> trailingLinkPunctuation;

struct EnclosingPair {
    char16_t opener;
    char16_t closer;
};
// The 11 bracket and quote pairs, in the order they are tried.
extern const QList<EnclosingPair> enclosingPairs;

// One DOI found in a text.
struct DOITextMatch {
    QString identifier;     // starts with "10."; entities, percent escapes and backslashes removed
    qsizetype location = 0; // UTF-16 range of the raw DOI in the searched text, after the trailing trim
    qsizetype length = 0;

    qsizetype end() const { return location + length; }
    bool operator==(const DOITextMatch&) const = default;
};

// The destination to write; `addHTTPS` lets a bare domain gain "https://".
QString normalizedDestination(const QString& destination, bool addHTTPS);
// The destination to offer when a link is inserted around `text`, or none.
std::optional<QString> suggestedLinkDestination(const QString& text);
// True when the destination must not be used (javascript, vbscript, data other than images when allowed, a
// scheme with blanks or control characters).
bool isUnsafeDestination(const QString& destination, bool allowDataImages);

QList<DOITextMatch> doiTextMatches(const QString& text);
std::optional<QString> doiIdentifier(const QString& text);
std::optional<QString> pubMedIdentifier(const QString& text);
std::optional<QString> pubMedURL(const QString& text);
std::optional<QString> canonicalDOIURL(const QString& text);
std::optional<QString> canonicalDOIURLFromResolverLink(const QString& text);

QString trimmingTrailingLinkPunctuation(QStringView text);
QString unwrappingEnclosingPairs(QStringView text);

// The DOI percent-encoded for a resolver link: the URL-path characters less "(", ")", "?" and "#" stay, everything
// else becomes %XX of its UTF-8 bytes. None for text that is not valid UTF-16.
std::optional<QString> percentEncodedDOI(QStringView doi);
// Percent escapes decoded as UTF-8; none when an escape is malformed or the bytes are not UTF-8.
std::optional<QString> removingPercentEncoding(QStringView text);

} // namespace lumaroo::MarkdownLinkNormalizer
