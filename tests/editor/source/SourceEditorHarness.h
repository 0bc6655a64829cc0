/*
 * Puts a real MarkdownTextView into a shown window and feeds it from an in-memory workspace, so
 * that tests can type into it and read what it reports. FakeWorkspace::fields() packs the current
 * state and the callbacks; SourceEditorHarness builds the editor from them, and update() hands
 * over a new set after a test has changed the workspace. Edits come back through flush(), which
 * asks the content boundary shared with the editor for a snapshot and stores its text and
 * selection, where committed() reads them. Lists and counters keep what the callbacks saw, in call
 * order.
 */
#pragma once

#include "document/editing/MarkdownEditorContentBoundary.h"
#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/MarkdownTextView.h"
#include "editor/source/MarkdownTextViewCoordinator.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "platform/time/Clock.h"

#include <QMainWindow>
#include <QTest>

#include <memory>

namespace lumaroo::test {

// The workspace's side of one document as the editor pane wires it: the session's text and selection, the
// pending requests, and a flush that takes the editor's confirmed snapshot through the real content boundary.
struct FakeWorkspace {
    QUuid documentID = QUuid::createUuid();
    MarkdownEditorContentBoundary boundary;
    QString text;
    DocumentTextRange selection;
    std::optional<TextSelectionRequest> selectionRequest;
    std::optional<PreviewSourceNavigationRequest> previewNavigationRequest;
    std::optional<TextRevealRequest> revealRequest;
    bool refusesFlush = false;
    // When false, committed() returns no value at all, which is not the same as an empty text.
    bool hasCommittedContent = true;
    int flushes = 0;
    int editingActivity = 0;
    QList<std::tuple<int, int, TextRange>> cursorReports;
    QList<EditorPaletteKeyCommand> paletteKeys;
    bool consumesPaletteKeys = false;
    QList<std::optional<MarkdownListEditingCommand::UnsupportedReason>> listRejections;
    // Read at the moment the editor asks, so a test can change the answer after the editor is
    // built.
    ListCommandPermission listPermission = ListCommandPermission::allowed;

    bool flush(const QUuid& id, bool)
    {
        // Counted before the refusal, so refused and failed flushes count too.
        ++flushes;
        if (refusesFlush)
            return false;
        try {
            const std::optional<MarkdownEditorContentSnapshot> snapshot =
                boundary.confirmedSnapshot(id, text, selection, [this](const MarkdownEditorContentSnapshot& taken) {
                    // Text with a carriage return is turned down before anything is stored, so
                    // text and selection keep their old values on that path.
                    if (taken.text.contains(u'\r'))
                        return false;
                    text = taken.text;
                    selection = taken.selection;
                    return true;
                });
            // True only if a snapshot came back and the stored text now equals it; a snapshot that
            // the callback did not store fails here unless the text was the same anyway.
            return snapshot && snapshot->text == text;
        } catch (const std::exception&) {
            // An exception from the boundary becomes a plain refusal, so the caller sees one kind
            // of failure.
            return false;
        }
    }

    std::optional<CommittedContent> committed() const
    {
        if (!hasCommittedContent)
            return std::nullopt;
        // The request ids are those of the requests set right now, and a request that is not set
        // gives an empty id.
        return CommittedContent{text, selection, selectionRequest ? std::optional(selectionRequest->id) : std::nullopt,
                                previewNavigationRequest ? std::optional(previewNavigationRequest->id) : std::nullopt,
                                revealRequest ? std::optional(revealRequest->id) : std::nullopt};
    }

    MarkdownTextView::Fields fields()
    {
        // The values are copied as they stand, while the callbacks hold this object's address and
        // read it live. The workspace must therefore stay in place and outlive the editor that
        // gets these fields.
        MarkdownTextView::Fields fields;
        fields.text = text;
        fields.documentID = documentID;
        fields.contentBoundary = &boundary;
        fields.onContentFlush = [this](const QUuid& id, bool report) { return flush(id, report); };
        fields.selectionRequest = selectionRequest;
        fields.previewNavigationRequest = previewNavigationRequest;
        fields.revealRequest = revealRequest;
        fields.onCursorChange = [this](int line, int column, TextRange range) {
            cursorReports.append({line, column, range});
        };
        fields.onEditingActivity = [this] { ++editingActivity; };
        fields.onPaletteKeyCommand = [this](EditorPaletteKeyCommand key) {
            paletteKeys.append(key);
            return consumesPaletteKeys;
        };
        fields.onListCommandRejected = [this](std::optional<MarkdownListEditingCommand::UnsupportedReason> reason) {
            listRejections.append(reason);
        };
        fields.canApplyListCommand = [this](const MarkdownListEditingCommand::EditPlan&) { return listPermission; };
        fields.readCommittedContent = [this] { return committed(); };
        return fields;
    }
};

// A source editor in a shown window of a known size, on a manual clock.
struct SourceEditorHarness {
    explicit SourceEditorHarness(const QString& initialText, QSize size = QSize(800, 600),
                                 std::function<void(MarkdownTextView::Fields&)> adjust = {})
        : runner(clock)
    {
        workspace.text = initialText;
        MarkdownTextView::Services services;
        services.clock = &clock;
        services.runner = &runner;
        services.defaults = &defaults;
        // The planner is looked up on each call, so a test may set it after construction. Without
        // one, the answer is notListItem, as for a caret on a line outside a list.
        services.prepareIndentation = [this](const QString& text, TextRange selection, bool outdent) {
            return planner ? planner(text, selection, outdent)
                           : MarkdownListEditingCommand::Outcome(
                                 MarkdownListEditingCommand::UnsupportedReason::notListItem);
        };
        MarkdownTextView::Fields fields = workspace.fields();
        // Runs after the defaults are in, so a test can replace a single field or callback and
        // keep the others.
        if (adjust)
            adjust(fields);
        window.resize(size);
        editor = new MarkdownTextView(fields, services);
        // The window takes ownership of the editor here; the editor member is a plain pointer and
        // must not be deleted.
        window.setCentralWidget(editor);
        window.show();
        window.activateWindow();
        view().setFocus();
        // Lets the pending show, activation and focus events arrive before the test sends its
        // first key.
        QCoreApplication::processEvents();
    }

    ~SourceEditorHarness() { window.close(); }

    MarkdownNSTextView& view() { return editor->textView(); }
    MarkdownTextView::Coordinator& coordinator() { return *editor->coordinator(); }

    // Changed workspace values reach the editor through a new set of fields. What adjust alters
    // holds for this one set and is not written back, so the next update starts from the workspace
    // again.
    void update(std::function<void(MarkdownTextView::Fields&)> adjust = {})
    {
        MarkdownTextView::Fields fields = workspace.fields();
        if (adjust)
            adjust(fields);
        editor->updateView(fields);
    }

    void type(const QString& text)
    {
        // One key click per character, so the editor handles each as a separate keystroke rather
        // than as one insertion.
        for (const QChar c : text)
            QTest::keyClicks(&view(), QString(c));
    }

    // The order of these members matters. The runner is built from the clock, and the window,
    // which owns the editor, is declared after everything the editor points to, so it is destroyed
    // first.
    ManualClock clock;
    ManualTaskRunner runner;
    UserDefaults defaults;
    FakeWorkspace workspace;
    std::function<MarkdownListEditingCommand::Outcome(const QString&, TextRange, bool)> planner;
    QMainWindow window;
    MarkdownTextView* editor = nullptr;
};

inline QString numberedLines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines.join(u'\n');
}

// The offset of the start of a 1-based line.
inline qsizetype lineStart(const QString& text, int line)
{
    qsizetype start = 0;
    for (int i = 1; i < line; ++i)
        start = text.indexOf(u'\n', start) + 1;
    return start;
}

} // namespace lumaroo::test
