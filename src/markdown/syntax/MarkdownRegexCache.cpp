#include "markdown/syntax/MarkdownRegexCache.h"

namespace lumaroo::MarkdownRenderer {

namespace {

// The options as one number, bit for bit in the order of the option set, so that equal options give equal keys.
quint64 rawValue(const RegularExpressionOptions& o)
{
    quint64 value = 0;
    const bool flags[] = {o.caseInsensitive,          o.allowCommentsAndWhitespace, o.ignoreMetacharacters,
                          o.dotMatchesLineSeparators, o.anchorsMatchLines,          o.useUnixLineSeparators,
                          o.useUnicodeWordBoundaries};
    for (int bit = 0; bit < 7; ++bit) {
        if (flags[bit])
            value |= quint64(1) << bit;
    }
    return value;
}

} // namespace

RegexCache& RegexCache::shared()
{
    static RegexCache* instance = new RegexCache; // lives for the process, never released
    return *instance;
}

QString RegexCache::key(const QString& pattern, const RegularExpressionOptions& options)
{
    if (options == RegularExpressionOptions{})
        return pattern;
    QString key = QString::number(rawValue(options));
    // Limits are not part of the option set's raw value, but two expressions that differ in them are different.
    if (options.timeLimit > 0 || options.stackLimit)
        key += QStringLiteral("/%1/%2").arg(options.timeLimit).arg(options.stackLimit.value_or(-1));
    return key + u'\u0001' + pattern;
}

std::optional<RegularExpression> RegexCache::regex(const QString& pattern, RegularExpressionOptions options)
{
    const QString k = key(pattern, options);
    std::lock_guard lock(m_lock);
    if (auto it = m_storage.constFind(k); it != m_storage.constEnd())
        return *it;
    std::optional<RegularExpression> compiled;
    try {
        compiled = makeRegularExpression(pattern, options);
    } catch (const RegularExpressionError&) {
        return std::nullopt;
    }
    if (m_storage.size() >= capacity)
        m_storage.clear();
    m_storage.insert(k, *compiled);
    return compiled;
}

qsizetype RegexCache::count() const
{
    std::lock_guard lock(m_lock);
    return m_storage.size();
}

} // namespace lumaroo::MarkdownRenderer
