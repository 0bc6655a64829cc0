/*
 * Makes the error's text once, at construction, so that what() can return a pointer into the
 * stored string without allocating.
 */
#include "persistence/history/HistoryStoreError.h"

namespace lumaroo {

namespace {

const char* caseName(HistoryStoreError::Kind kind)
{
    using Kind = HistoryStoreError::Kind;
    switch (kind) {
    case Kind::fileSystem:
        return "fileSystem";
    case Kind::invalidDirectory:
        return "invalidDirectory";
    case Kind::unsafeRecord:
        return "unsafeRecord";
    case Kind::invalidRecord:
        return "invalidRecord";
    case Kind::staleRecord:
        return "staleRecord";
    case Kind::storageLimit:
        return "storageLimit";
    }
    // Only a value outside the enumeration gets here; with no default case, compilers can warn of
    // a kind left unnamed.
    return "unknown";
}

} // namespace

// The number 0 takes part in equality; Kind::fileSystem passed here reads "fileSystem(0)".
HistoryStoreError::HistoryStoreError(Kind kind) : HistoryStoreError(kind, 0) {}

HistoryStoreError::HistoryStoreError(Kind kind, int errorNumber)
    : m_kind(kind), m_errorNumber(errorNumber), m_description(caseName(kind))
{
    if (kind == Kind::fileSystem)
        m_description = QStringLiteral("fileSystem(%1)").arg(errorNumber).toStdString();
}

HistoryStoreError HistoryStoreError::fileSystem(int errorNumber)
{
    return HistoryStoreError(Kind::fileSystem, errorNumber);
}

} // namespace lumaroo
