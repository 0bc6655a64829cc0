#pragma once

#include "persistence/json/CanonicalJson.h"
#include "persistence/json/JsonValue.h"

#include <QByteArrayView>

namespace lumaroo {

// When a document is worth splitting, and which of its values go to the thread pool.
struct SideBySideDecodingSizes {
    // Documents shorter than this are decoded in one pass.
    qsizetype minimumSplitBytes = qsizetype(1) << 20;
    // Values at least this long are decoded on the thread pool.
    qsizetype asideValueBytes = qsizetype(1) << 18;
};

// Exactly decodeJSON(bytes, limits): the same value, or the same JsonError. A record is one object
// whose few long strings (file images and texts) sit a few objects deep, so the objects near the
// top are taken apart here and their member values decoded side by side, each by decodeJSON on its
// own bytes. Whatever is not in the plain form that split expects (whitespace between tokens, a
// document that is no object), and any value that fails, is decoded again in one pass, which
// gives the error a decoding in one pass gives.
JsonValue decodeJSONSideBySide(QByteArrayView bytes, const JsonDecodingLimits& limits = {},
                               const SideBySideDecodingSizes& sizes = {});

} // namespace lumaroo
