#pragma once

#include "markdown/structure/MarkdownListItemModel.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace lumaroo {

// Why the direct visual controller refused or stopped. Each case's message is a fixed English sentence, the same in
// every language; a refused list command carries the list planner's reason and its message.
class NativeVisualEditingError final : public std::exception {
public:
    enum class Case {
        listCommandRejected,
        inputInProgress,
        detachedEditor,
        projectionChanged,
        unconfirmedNativeEdit,
        suspendedForHandoff,
        listPresentationChanged,
    };

    explicit NativeVisualEditingError(Case errorCase);
    static NativeVisualEditingError listCommandRejected(MarkdownListEditingCommand::UnsupportedReason reason);

    Case errorCase() const { return m_case; }
    const std::optional<MarkdownListEditingCommand::UnsupportedReason>& reason() const { return m_reason; }
    QString message() const;
    const char* what() const noexcept override { return m_what.c_str(); }

    bool operator==(const NativeVisualEditingError& other) const
    {
        return m_case == other.m_case && m_reason == other.m_reason;
    }

private:
    Case m_case;
    std::optional<MarkdownListEditingCommand::UnsupportedReason> m_reason;
    std::string m_what;
};

} // namespace lumaroo
