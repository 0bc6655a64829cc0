#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace lumaroo {

// Where a change came from. Only source and visual typing is ever coalesced into larger undo groups.
enum class DocumentEditOrigin {
    source,
    visual,
    inputMethod,
    paste,
    formatting,
    findReplace,
    projectReplace,
    table,
    ai,
    assetRewrite,
    recovery,
    resynchronization,
};

// The stored name of an origin ("source", "findReplace", ...), and back; an unknown name gives nothing.
QString documentEditOriginRawValue(DocumentEditOrigin origin);
std::optional<DocumentEditOrigin> documentEditOriginFromRawValue(QStringView rawValue);

size_t qHash(DocumentEditOrigin origin, size_t seed = 0) noexcept;

} // namespace lumaroo
