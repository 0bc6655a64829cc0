#pragma once

// A direct editor as a writer meets it: its hosting view shown offscreen over a private session, a clock the test
// sets, and the input a person gives it (keys, input-method events, the clipboard).

#include "document/session/MarkdownEditingSession.h"
#include "editor/common/TextChange.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTest>
#include <QUuid>

#include <memory>
#include <optional>

namespace lumaroo::test {

template <class Controller, class Probe> class DirectEditorHarness {
public:
    explicit DirectEditorHarness(const QString& text, TextRange selection = {})
    {
        MarkdownEditingSession session = MarkdownEditingSession::untitled(QUuid::createUuid(), text);
        session.setSessionSelection(selection.location, selection.length);
        controller = std::make_shared<Controller>(std::move(session));
        controller->setOnChange([this] { ++changes; });
        controller->setTimestamp([this] { return clock; });
        probe = std::make_unique<Probe>(controller);
        probe->show();
        view().setFocus();
    }

    auto& view() const { return *probe->textView(); }

    // The texts that must agree, and the one the view shows.
    QString sessionText() const { return controller->session().buffer.documentBufferText(); }
    QString historyText() const { return controller->session().history.textStorage().text(); }
    QString viewText() const { return view().documentRawText(); }
    quint64 revision() const { return controller->session().history.revision(); }

    // The edit that made the current revision, when an edit (not an undo or redo) made it.
    const DocumentCommittedEdit* lastEdit() const
    {
        const auto group = controller->session().history.undoGroups().last();
        return group ? group->value.edits.find(revision()) : nullptr;
    }
    std::optional<DocumentEditOrigin> lastOrigin() const
    {
        const DocumentCommittedEdit* edit = lastEdit();
        return edit ? std::optional<DocumentEditOrigin>(edit->transaction.origin) : std::nullopt;
    }
    std::optional<DocumentTextPatch> lastPatch() const
    {
        const DocumentCommittedEdit* edit = lastEdit();
        return edit ? std::optional<DocumentTextPatch>(edit->transaction.patch) : std::nullopt;
    }

    void select(TextRange range) { view().setSelectedRange(range); }
    void type(const QString& text) { QTest::keyClicks(&view(), text); }
    // A key whose text QTest cannot spell from a key code.
    void typeCharacter(const QString& text)
    {
        QTest::sendKeyEvent(QTest::KeyAction::Click, &view(), Qt::Key_unknown, text, Qt::NoModifier);
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&view(), key, modifiers);
    }
    void preedit(const QString& text, int replacementStart = 0, int replacementLength = 0,
                 const QString& commit = QString())
    {
        QInputMethodEvent event(text, {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, int(text.size()), 1)});
        event.setCommitString(commit, replacementStart, replacementLength);
        QApplication::sendEvent(&view(), &event);
    }
    void commit(const QString& text) { preedit(QString(), 0, 0, text); }
    // Ctrl+V with `data` on the real clipboard.
    void paste(QMimeData* data)
    {
        QApplication::clipboard()->setMimeData(data);
        key(Qt::Key_V, Qt::ControlModifier);
    }
    void paste(const QString& text)
    {
        auto* data = new QMimeData;
        data->setText(text);
        paste(data);
    }

    std::shared_ptr<Controller> controller;
    std::unique_ptr<Probe> probe;
    int changes = 0;
    double clock = 100;
};

} // namespace lumaroo::test
