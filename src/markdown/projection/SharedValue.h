#pragma once

#include <memory>
#include <utility>

namespace lumaroo {

// An optional value held behind a shared immutable pointer: copying costs a reference count, and equality compares
// the values, not the pointers.
template <typename T> class SharedValue {
public:
    SharedValue() = default;
    SharedValue(T value) : m_value(std::make_shared<const T>(std::move(value))) {}

    bool has_value() const { return m_value != nullptr; }
    explicit operator bool() const { return has_value(); }
    const T& operator*() const { return *m_value; }
    const T* operator->() const { return m_value.get(); }

    bool operator==(const SharedValue& other) const
    {
        if (m_value == other.m_value)
            return true;
        if (!m_value || !other.m_value)
            return false;
        return *m_value == *other.m_value;
    }

private:
    std::shared_ptr<const T> m_value;
};

} // namespace lumaroo
