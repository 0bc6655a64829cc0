#pragma once

#include <QByteArrayView>

namespace lumaroo {

// Whether the name is one the file store's atomic write gives its temporary file beside a document
// (".lumaroo-", a lower-case UUID, ".tmp").
bool isDocumentTemporaryFileName(QByteArrayView name);

} // namespace lumaroo
