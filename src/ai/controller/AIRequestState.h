#pragma once

#include "ai/prompts/AITextAction.h"
#include "document/buffer/DocumentTextRange.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace lumaroo {

// A request's range counts UTF-16 units of the document, like every range of the editors.
using AITextRange = DocumentTextRange;

// Whether a range lies inside the text with both ends on character (grapheme cluster) boundaries.
bool aiRangeConverts(const QString& text, AITextRange range);
QString aiTextInRange(const QString& text, AITextRange range);

// The active document as the assistant sees it.
struct AIDocumentSnapshot {
    QString documentID;
    QString text;
    bool isReadyForAI = false;
    bool operator==(const AIDocumentSnapshot&) const = default;
};

enum class AISourceValidation { unavailable, differentDocument, documentChanged, inputInProgress, invalidRange, valid };

// The key of the message shown for an outcome; empty for `valid`.
QString localizationKey(AISourceValidation validation);

// What a request was made from.
struct AIApplicationContext {
    QUuid requestID;
    AIDocumentSnapshot source;
    AITextRange sourceRange;

    // The check against the document as it is now (nothing when there is no current document).
    AISourceValidation validate(const std::optional<AIDocumentSnapshot>& current) const;
    bool operator==(const AIApplicationContext&) const = default;
};

enum class AIRequestScope { selection, fullDocument };

// A request being composed in the request sheet.
class AIRequestDraftState final : public QObject {
    Q_OBJECT

public:
    QUuid id = QUuid::createUuid();
    AITextAction action;
    QString selectionInput;
    AITextRange selectionRange;
    QString fullInput;
    AITextRange fullRange;
    std::optional<AIDocumentSnapshot> sourceSnapshot;

    AIRequestScope scope() const { return m_scope; }
    void setScope(AIRequestScope scope);
    const QString& instruction() const { return m_instruction; }
    void setInstruction(const QString& instruction);

    bool hasSelection() const;
    QString effectiveInput() const;
    AITextRange effectiveRange() const;
    std::optional<QString> trimmedCustomInstruction() const;
    bool canStart() const;
    std::optional<AIApplicationContext> applicationContext() const;

signals:
    void changed();

private:
    AIRequestScope m_scope = AIRequestScope::fullDocument;
    QString m_instruction;
};

// One run and its answer.
class AIResultState final : public QObject {
    Q_OBJECT

public:
    enum class Status { needsConsent, streaming, done, failed };

    QUuid id = QUuid::createUuid();
    AITextAction action;
    QString input;
    AITextRange sourceRange;
    std::optional<QString> customInstructionOverride;
    std::optional<AIApplicationContext> applicationContext;
    std::optional<QString> pendingCloudConfigurationIdentity;

    const QString& engineLabel() const { return m_engineLabel; }
    const QString& text() const { return m_text; }
    Status status() const { return m_status; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    // The provider stopped at its output limit: the answer is incomplete although `done`.
    bool isTruncated() const { return m_truncated; }

    void setEngineLabel(const QString& label);
    void setText(const QString& text);
    void setStatus(Status status);
    void setErrorMessage(const std::optional<QString>& message);
    void setTruncated(bool truncated);

signals:
    void changed();

private:
    QString m_engineLabel;
    QString m_text;
    Status m_status = Status::streaming;
    std::optional<QString> m_errorMessage;
    bool m_truncated = false;
};

} // namespace lumaroo
