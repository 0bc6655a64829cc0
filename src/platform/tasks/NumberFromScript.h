#pragma once

#include <QMetaType>
#include <QVariant>

#include <optional>

namespace lumaroo {

// A number as a page's script answers it: the engine hands over integers and doubles, never a Boolean or a numeric
// string for one.
inline std::optional<double> numberFromScript(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toDouble();
    default:
        return std::nullopt;
    }
}

} // namespace lumaroo
