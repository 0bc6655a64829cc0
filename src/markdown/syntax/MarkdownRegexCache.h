#pragma once

#include "platform/regex/RegularExpression.h"

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

namespace lumaroo::MarkdownRenderer {

// The one process-wide store of the renderer's compiled expressions, so that every stage compiles each pattern
// once. A compiled expression may be used by several renderings at once; only the table itself needs the lock.
class RegexCache final {
public:
    // Keeps at most this many expressions; the next new one empties the table first.
    static constexpr qsizetype capacity = 256;

    static RegexCache& shared();

    // The compiled expression, or none when the pattern does not compile (nothing is stored then).
    std::optional<RegularExpression> regex(const QString& pattern, RegularExpressionOptions options = {});

    qsizetype count() const;

    // The table key: the pattern itself for default options, otherwise the options' raw value in decimal, U+0001
    // and the pattern.
    static QString key(const QString& pattern, const RegularExpressionOptions& options);

private:
    mutable std::mutex m_lock;
    QHash<QString, RegularExpression> m_storage;
};

} // namespace lumaroo::MarkdownRenderer
