#pragma once

#include "editor/source/MarkdownNSTextView.h"
#include "platform/localization/Localization.h"
#include "ui/pane/EditorPane.h"
#include "workspace/support/CommandFixture.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>

namespace lumaroo::test {

// The fixture's localisation installs the English table; later suites expect keys to stand for themselves.
struct KeysStandForThemselvesAfterwards {
    ~KeysStandForThemselvesAfterwards() { installLocalizedStringTable({}); }
};

// The pane's parts of a whole workspace, as the window's content hands them over.
inline EditorPane::Components editorPaneComponents(CommandFixture& w)
{
    return {w.tabs(), w.sheets(), w.status(), w.publishing(), w.writingPreferences(), w.editorContentBoundary(),
            w.editorContent(), w.editing(), w.fileOperations(), w.formattedEdits(), w.find(), w.documentSaves(),
            w.exporting(), w.assets(), w.projectedRecovery(), w.assistant(), w.editorRoutes(), w.formatting(),
            w.commands(), w.announcements(), w.defaults, w.localization, w.clock, w.runner, w.buildSettings(),
            w.fileAccessServices()};
}

// An editor pane over a workspace in memory, in a window of its own whose backdrop is the platform's
// default: the pane has to bring its own colours.
struct PaneFixture {
    KeysStandForThemselvesAfterwards keys;
    CommandFixture f;
    std::unique_ptr<QWidget> window;
    EditorPane* pane = nullptr;

    explicit PaneFixture(QSize size = QSize(900, 560)) { build(size); }

    void build(QSize size)
    {
        window.reset();
        MarkdownTextView::Services editor;
        editor.clock = &f.clock;
        editor.runner = &f.runner;
        editor.defaults = &f.defaults;
        window = std::make_unique<QWidget>();
        pane = new EditorPane(editorPaneComponents(f), editor, window.get());
        resize(size);
        window->show();
        settle();
    }

    // The pane takes the size at the window's top left; the window itself is never narrower than a
    // desktop allows.
    void resize(QSize size)
    {
        window->resize(size.expandedTo(QSize(200, 80)));
        pane->setGeometry(QRect(QPoint(0, 0), size));
        settle();
    }

    void setTheme(InterfaceTheme theme)
    {
        f.defaults.set(QStringLiteral("interfaceTheme"), UserDefaultsValue(interfaceThemeRawValue(theme)));
        settle();
    }

    MarkdownNSTextView& text() { return pane->sourceEditor()->textView(); }

    // Lets layouts, deferred dismissals and the editor's next-turn work run.
    void settle()
    {
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            f.runner.advance(0);
        }
    }

    // The editor selects as a user's drag would, and reports it.
    void select(qsizetype location, qsizetype length)
    {
        text().setFocus();
        text().setSelectedRange(TextRange{location, length});
        settle();
    }

    // A press at a point of the window.
    void click(QPoint point)
    {
        QWidget* target = window->childAt(point);
        if (!target)
            target = window.get();
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window.get(), point));
        settle();
    }
};

} // namespace lumaroo::test
