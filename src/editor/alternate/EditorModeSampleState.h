#pragma once

#include "editor/alternate/MacDocumentEditingCoordinator.h"
#include "workspace/core/WritingPreferences.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace lumaroo {

struct MarkdownEditingSession;

// The coordinator route that edits in a mode, and back.
MacDocumentEditingRoute sampleRoute(EditorExperience mode);
EditorExperience sampleMode(MacDocumentEditingRoute route);

// The private document of the editing-mode sample: a session that no file, history store or recovery record ever
// sees, lent by a coordinator to the editor of the chosen mode. Lives as long as the chooser that shows it.
class EditorModeSampleState final : public QObject {
    Q_OBJECT

public:
    // Builds the session from the sample text with its line breaks as LF; may throw.
    using BuildSession = std::function<MarkdownEditingSession(const QString& text)>;

    // The localised sample: a heading, a paragraph and one open task, in the language of this moment.
    static QString sampleText();
    // A fresh untitled session holding the text as its own baseline, with the default history limits and grouping.
    static MarkdownEditingSession buildSession(const QString& text);

    // A session or a coordinator that cannot be built leaves `owner` empty; the chooser then shows that the sample is
    // unavailable, which is all the user can do about it.
    EditorModeSampleState(const QString& text, EditorExperience mode, const BuildSession& build = &buildSession,
                          QObject* parent = nullptr);
    ~EditorModeSampleState() override;

    const std::shared_ptr<MacDocumentEditingCoordinator>& owner() const { return m_owner; }

private:
    std::shared_ptr<MacDocumentEditingCoordinator> m_owner;
};

} // namespace lumaroo
