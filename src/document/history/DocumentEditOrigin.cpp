/*
 * Turns an edit origin into its stored name and back by searching one table, which the hash also
 * goes through.
 */
#include "document/history/DocumentEditOrigin.h"

#include <QHashFunctions>

#include <array>
#include <utility>

namespace lumaroo {

namespace {

// Both lookups depend on this table alone: an origin without a row gets a null name, which
// DocumentEditTransaction::fromJson then refuses. A new enumerator needs a row here and a larger
// array size.
constexpr std::array<std::pair<DocumentEditOrigin, const char16_t*>, 12> rawValues{{
    {DocumentEditOrigin::source, u"source"},
    {DocumentEditOrigin::visual, u"visual"},
    {DocumentEditOrigin::inputMethod, u"inputMethod"},
    {DocumentEditOrigin::paste, u"paste"},
    {DocumentEditOrigin::formatting, u"formatting"},
    {DocumentEditOrigin::findReplace, u"findReplace"},
    {DocumentEditOrigin::projectReplace, u"projectReplace"},
    {DocumentEditOrigin::table, u"table"},
    {DocumentEditOrigin::ai, u"ai"},
    {DocumentEditOrigin::assetRewrite, u"assetRewrite"},
    {DocumentEditOrigin::recovery, u"recovery"},
    {DocumentEditOrigin::resynchronization, u"resynchronization"},
}};

} // namespace

QString documentEditOriginRawValue(DocumentEditOrigin origin)
{
    for (const auto& [candidate, raw] : rawValues) {
        if (candidate == origin) {
            return QString::fromUtf16(raw);
        }
    }
    return {};
}

std::optional<DocumentEditOrigin> documentEditOriginFromRawValue(QStringView rawValue)
{
    for (const auto& [origin, raw] : rawValues) {
        if (rawValue == QStringView(raw)) {
            return origin;
        }
    }
    return std::nullopt;
}

// Hashing the name keeps equal origins on equal hashes for the same seed, whatever the
// enumerators' order or number.
size_t qHash(DocumentEditOrigin origin, size_t seed) noexcept
{
    return ::qHash(documentEditOriginRawValue(origin), seed);
}

} // namespace lumaroo
