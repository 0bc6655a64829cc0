// Every control of the real window, tried one at a time in a fresh application: each enabled menu action and
// each enabled button of the toolbars and the editor pane's bars must change something a person could see
// (the text, the tabs, a sheet, a window, the clipboard, a stored setting, a question asked) or open a
// dialog. A control that is enabled and does nothing is a fault.

#include "app/launch/LumarooApplication.h"
#include "app/palette/CommandPaletteView.h"
#include "app/window/MainWindow.h"
#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/SearchReplaceBar.h"
#include "export/page/WebExportOperations.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "ui/content/ContentView.h"
#include "ui/content/DocumentTabBar.h"
#include "ui/content/MainToolbar.h"
#include "ui/pane/EditorPane.h"
#include "ui/status/StatusBar.h"
#include "workspace/commands/WorkspaceCommand.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceLanguage.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/files/WorkspaceExport.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>

namespace lumaroo {

namespace {

using test::AppFixture;

// Printing and the web exports as the workspace reaches them, counted instead of run: the print dialog
// would wait for a person.
struct CountingExports final : WebExportOperations {
    int calls = 0;
    QCoro::Task<> exportPDF(WebExportRequest, QString) override
    {
        ++calls;
        co_return;
    }
    QCoro::Task<> exportLongImage(WebExportRequest, QString) override
    {
        ++calls;
        co_return;
    }
    QCoro::Task<> print(WebExportRequest, QWidget*) override
    {
        ++calls;
        co_return;
    }
    bool isPrintLocked() const override { return false; }
};

// A control may open a menu or a modal dialog of Qt's own (the about box, a popup menu) whose nested event
// loop nobody in the script can answer. This closes each one shortly after it shows and counts it as
// opened.
class DialogCloser final : public QObject {
public:
    DialogCloser()
    {
        m_timer.setInterval(40);
        connect(&m_timer, &QTimer::timeout, this, &DialogCloser::closeOpenOnes);
        m_timer.start();
    }

    QStringList opened;

private:
    void closeOpenOnes()
    {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            opened.append(QStringLiteral("popup ") + QString::fromLatin1(popup->metaObject()->className()));
            popup->close();
            return;
        }
        if (QWidget* modal = QApplication::activeModalWidget()) {
            opened.append(QStringLiteral("modal ") + QString::fromLatin1(modal->metaObject()->className()));
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        }
    }

    QTimer m_timer;
};

// Lets the event loop run without starving the web engine, as a person's pause does.
void pause(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// What a person could notice of the application, each facet as text so that a difference can be named. The
// workspace's presentation flags count only through the view that shows them: a flag raised with no view to
// present it is a control that does nothing a person sees (and leaves the window looking covered to the
// workspace). They are kept beside the facets to say so in the output.
struct Snapshot {
    std::map<QString, QString> facets;
    std::map<QString, QString> flags;
    QMap<QString, UserDefaultsValue> defaults;
};

QString flag(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

QString rangeText(qsizetype location, qsizetype length)
{
    return QStringLiteral("%1+%2").arg(location).arg(length);
}

QString visibleWindows()
{
    QStringList names;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()) {
            names.append(QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(':') +
                         widget->objectName() + QLatin1Char(':') + widget->windowTitle());
        }
    }
    names.sort();
    return names.join(QLatin1Char('|'));
}

// The named widgets shown inside the window: bars, panels, banners, sheets.
QString visibleWidgets(QWidget* window)
{
    QStringList names;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->objectName().isEmpty() && !widget->objectName().startsWith(QLatin1String("qt_")) &&
            widget->isVisibleTo(window))
            names.append(widget->objectName());
    }
    names.sort();
    return names.join(QLatin1Char('|'));
}

// What the window's labels read and which of its switches are on: a counter, a title, a pressed toggle.
QString visibleReadings(QWidget* window)
{
    QStringList readings;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->isVisibleTo(window))
            readings.append(label->text());
    }
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (button->isCheckable() && button->isVisibleTo(window))
            readings.append(button->text() + (button->isChecked() ? QStringLiteral(":on") : QStringLiteral(":off")));
    }
    return readings.join(QLatin1Char('|'));
}

QString clipboardContents()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data)
        return {};
    return data->formats().join(QLatin1Char(',')) + QLatin1Char('=') + data->text() + QLatin1Char('|') + data->html();
}

struct Sweep {
    AppFixture f;
    CountingExports exports;
    DialogCloser closer;
    QString documentPath;

    Sweep()
    {
        f.exporting().setWebExportOperations(&exports);
        // Both shortcut bars shown, so that the sweep reaches the workflow bar's buttons too.
        f.app->defaults().set(QStringLiteral("editor.showWorkflowShortcutBar"), UserDefaultsValue(true));
        f.window().resize(1280, 820);
        f.openFile(QStringLiteral("other.md"), "# Other\n\nThe other tab.\n");
        documentPath = f.openFile(QStringLiteral("sweep.md"), "# Sweep\n\nHello sweep world.\n");
        // Something to take back, so that Undo has a step; the autosave then writes it.
        f.editorView()->setFocus();
        f.editorView()->setSelectedRange(TextRange{f.editorView()->rawText().size(), 0});
        f.type(QStringLiteral("- item"));
        settle();
        // A word selected, as the formatting and copying commands act on a selection, and text to paste.
        selectWord(QStringLiteral("sweep world"));
        QApplication::clipboard()->setText(QStringLiteral("pasted"));
        settle();
    }

    void selectWord(const QString& word)
    {
        const qsizetype at = f.editorView()->rawText().indexOf(word);
        ASSERT_GE(at, 0);
        f.editorView()->setFocus();
        f.editorView()->setSelectedRange(TextRange{at, word.size()});
        QCoreApplication::processEvents();
    }

    // Waits until the typing is committed and written, then a little longer for what follows it.
    void settle()
    {
        AppFixture::waitFor([&] {
            const DocumentSession& session = f.tabs().activeSession();
            return !session.hasPendingEditorInput && test::readFileBytes(documentPath) == session.text().toUtf8();
        });
        // A routine message (the autosave's) waits on the status line behind a report until the report has been
        // read; settled means it has taken its place, so it is not taken for the next control's effect.
        AppFixture::waitFor(
            [&] { return f.content().statusBar()->messageLabel()->text() == f.status().statusMessage(); }, 7000);
        pause(600);
    }

    Snapshot take()
    {
        Snapshot s;
        auto& facet = s.facets;
        auto& flags = s.flags;
        facet["sessions.count"] = QString::number(f.tabs().sessions().size());
        facet["active.id"] = f.tabs().activeSessionID() ? f.tabs().activeSessionID()->toString() : QString();
        if (f.tabs().activeSessionIndex()) {
            const DocumentSession& active = f.tabs().activeSession();
            facet["text"] = active.text();
            flags["find.visible"] = flag(active.isFindVisible);
            flags["find.query"] = active.searchQuery;
        }
        facet["status"] = f.status().statusMessage();
        flags["palette"] = flag(f.sheets().isCommandPaletteVisible());
        flags["slashCommands"] = flag(f.sheets().isSlashCommandVisible());
        flags["versionHistory"] = flag(f.sheets().isVersionHistoryVisible());
        flags["documentHistory"] = flag(f.history().isDocumentHistoryVisible());
        flags["goToLine"] = flag(f.sheets().isGoToLinePromptVisible());
        flags["fileRecoveryManager"] = flag(f.sheets().isFileRecoveryManagerVisible());
        flags["tableEditor"] = flag(f.sheets().tableEditorRequest().has_value());
        flags["focusMode"] = flag(f.sheets().isFocusMode());
        flags["typewriterMode"] = flag(f.sheets().isTypewriterMode());
        flags["capturingScreenshot"] = flag(f.sheets().isCapturingScreenshot());
        flags["project"] = f.projects().selectedProject() ? f.projects().selectedProject()->url.toString() : QString();
        flags["platform"] = previewPlatformRawValue(f.publishing().selectedPlatform());
        flags["theme"] = publishingThemeRawValue(f.publishing().selectedTheme());
        facet["language"] = appLanguageRawValue(f.language().appLanguage());
        facet["preview.visible"] = flag(f.content().isPreviewVisible());
        facet["compactMode"] = QString::number(int(f.content().compactMode()));
        if (MarkdownNSTextView* editor = f.editorView()) {
            facet["editor.text"] = editor->rawText();
            const TextRange selection = editor->selectedRange();
            facet["editor.selection"] = rangeText(selection.location, selection.length);
        }
        facet["dialogs.alerts"] = QString::number(f.dialogs.alerts.size());
        facet["dialogs.textPrompts"] = QString::number(f.dialogs.textPrompts.size());
        facet["dialogs.fieldsPrompts"] = QString::number(f.dialogs.fieldsPrompts.size());
        facet["dialogs.folderChoices"] = QString::number(f.dialogs.folderChoices.size());
        facet["dialogs.fileChoices"] = QString::number(f.dialogs.fileChoices.size());
        facet["dialogs.saveLocationChoices"] = QString::number(f.dialogs.saveLocationChoices.size());
        facet["dialogs.opened"] = closer.opened.join(QLatin1Char(','));
        facet["printsAndExports"] = QString::number(exports.calls);
        facet["windows"] = visibleWindows();
        facet["window.widgets"] = visibleWidgets(&f.window());
        facet["window.readings"] = visibleReadings(&f.window());
        facet["clipboard"] = clipboardContents();
        const QRect frame = f.window().geometry();
        facet["window.geometry"] =
            QStringLiteral("%1,%2 %3x%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
        facet["window.state"] = QString::number(int(f.window().windowState()));
        facet["disk"] = QString::fromUtf8(test::readFileBytes(documentPath));
        s.defaults = f.app->defaults().dictionaryRepresentation();
        return s;
    }
};

// The facets that differ between two snapshots, each stored default counting as one.
QStringList differences(const Snapshot& before, const Snapshot& after)
{
    QStringList changed;
    for (const auto& [name, value] : after.facets) {
        const auto old = before.facets.find(name);
        if (old == before.facets.end() || old->second != value)
            changed.append(name);
    }
    for (auto it = after.defaults.cbegin(); it != after.defaults.cend(); ++it) {
        const auto old = before.defaults.constFind(it.key());
        if (old == before.defaults.cend() || !(*old == it.value()))
            changed.append(QStringLiteral("defaults.") + it.key());
    }
    for (auto it = before.defaults.cbegin(); it != before.defaults.cend(); ++it) {
        if (after.defaults.constFind(it.key()) == after.defaults.cend())
            changed.append(QStringLiteral("defaults.") + it.key());
    }
    return changed;
}

// Waits a while for a control's effect, which may come on a later turn of the event loop.
QStringList effectOf(Sweep& sweep, const Snapshot& before)
{
    QStringList changed;
    AppFixture::waitFor(
        [&] {
            changed = differences(before, sweep.take());
            return !changed.isEmpty();
        },
        2500);
    return changed;
}

// ---- The menu bar ----

// A menu action by its selector and, for items that share one, its represented object.
struct MenuItemKey {
    QString action;
    QString object;
    QString title;
    bool checked = false;
};

QList<MenuItemKey> enabledMenuItems(AppFixture& f)
{
    QList<MenuItemKey> items;
    f.app->menus().validateMenuItems();
    for (QAction* action : f.window().menuWidget()->findChildren<QAction*>()) {
        if (action->isSeparator() || action->menu() || action->objectName().isEmpty() || !action->isEnabled())
            continue;
        items.append({action->objectName(), action->data().toString(), action->text(), action->isChecked()});
    }
    return items;
}

QAction* findMenuItem(AppFixture& f, const MenuItemKey& key)
{
    f.app->menus().validateMenuItems();
    for (QAction* action : f.window().menuWidget()->findChildren<QAction*>()) {
        if (action->objectName() == key.action && action->data().toString() == key.object &&
            action->text() == key.title)
            return action;
    }
    return nullptr;
}

// Some controls act on a state the common start lacks: Redo needs an undone step, Find Next and Previous a
// query (with none they stop, as there is nothing to find).
void prepareFor(Sweep& sweep, const QString& control)
{
    if (control.startsWith(QLatin1String("findNext:")) || control.startsWith(QLatin1String("findPrevious:"))) {
        sweep.f.find().setActiveSearchQuery(QStringLiteral("e"));
        sweep.settle();
    }
    if (control == QLatin1String("redo:") || control == QLatin1String("toolbar.redo")) {
        sweep.f.editing().undoFromEditor();
        sweep.settle();
        sweep.selectWord(QStringLiteral("sweep world"));
        sweep.settle();
    }
}

// Types into a field key by key, as a person does; QTest spells out only ASCII keys, so "…" and the like go
// as the text of a key without a code, as an input method sends them.
void typeInto(QWidget* field, const QString& text)
{
    for (const QChar character : text) {
        if (character.unicode() < 0x80)
            QTest::keyClick(field, character.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(character), Qt::NoModifier);
    }
}

// What each control changed, in the test's output, so that a reader sees what the sweep counted.
void report(const QString& control, const QStringList& changed, Sweep& sweep, const Snapshot& before)
{
    AppFixture& f = sweep.f;
    const Snapshot after = sweep.take();
    QString line = QStringLiteral("[sweep] ") + control + QStringLiteral(" -> ") + changed.join(QLatin1Char(' '));
    for (const auto& [name, value] : after.flags) {
        const auto old = before.flags.find(name);
        if (old == before.flags.end() || old->second != value)
            line += QStringLiteral(" [flag ") + name + QLatin1Char(']');
    }
    if (changed.contains(QStringLiteral("status")))
        line += QStringLiteral(" (status \"") + f.status().statusMessage() + QStringLiteral("\")");
    std::cout << line.toStdString() << std::endl;
}

QString describe(const MenuItemKey& key)
{
    return key.action + (key.object.isEmpty() ? QString() : QLatin1Char('(') + key.object + QLatin1Char(')')) +
           QStringLiteral(" \"") + key.title + QLatin1Char('"');
}

// ---- The window's buttons ----

// A button by the object names of it and its parents up to the window, and its place among buttons of the
// same path; for an item of a button's menu, also the item's title.
struct ButtonKey {
    QString path;
    int ordinal = 0;
    QString menuItem;
};

QString pathOf(QWidget* widget, QWidget* window)
{
    QStringList names;
    for (QWidget* at = widget; at && at != window; at = at->parentWidget()) {
        QString name = at->objectName();
        if (auto* tool = qobject_cast<QToolButton*>(at); tool && name.isEmpty() && tool->defaultAction())
            name = tool->defaultAction()->objectName();
        names.prepend(name.isEmpty() ? QString::fromLatin1(at->metaObject()->className()) : name);
    }
    // A tab's buttons are named after its document's identifier, new in every fixture: tabs go by their order.
    static const QRegularExpression identifier(QStringLiteral("[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}"));
    return names.join(QLatin1Char('/')).replace(identifier, QStringLiteral("<tab>"));
}

// The buttons a person can press now: shown, enabled, outside the menu bar (swept on its own).
QList<std::pair<ButtonKey, QAbstractButton*>> pressableButtons(AppFixture& f)
{
    QList<std::pair<ButtonKey, QAbstractButton*>> buttons;
    QWidget* window = &f.window();
    QMap<QString, int> seen;
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(window) || !button->isEnabled() || f.window().menuWidget()->isAncestorOf(button))
            continue;
        const QString path = pathOf(button, window);
        buttons.append({ButtonKey{path, seen[path]++, {}}, button});
    }
    return buttons;
}

// The menu a button opens, filled as it is before it shows.
QMenu* buttonMenu(QAbstractButton* button)
{
    auto* tool = qobject_cast<QToolButton*>(button);
    QMenu* menu = tool ? tool->menu() : nullptr;
    if (!menu && tool && tool->defaultAction())
        menu = tool->defaultAction()->menu();
    if (menu)
        emit menu->aboutToShow();
    return menu;
}

QList<QAction*> menuItems(QMenu* menu)
{
    QList<QAction*> items;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isEnabled() || action->text().isEmpty())
            continue;
        if (action->menu()) {
            items.append(menuItems(action->menu()));
            continue;
        }
        items.append(action);
    }
    return items;
}

QList<ButtonKey> pressableKeys(AppFixture& f)
{
    QList<ButtonKey> keys;
    for (const auto& [key, button] : pressableButtons(f)) {
        keys.append(key);
        if (QMenu* menu = buttonMenu(button)) {
            for (QAction* item : menuItems(menu)) {
                // The theme, language or pane already chosen stays chosen, as a radio item does; a named
                // item is a switch, which must turn off as well as on.
                if (!item->isChecked() || !item->objectName().isEmpty())
                    keys.append(ButtonKey{key.path, key.ordinal, item->text()});
            }
        }
    }
    return keys;
}

QString describe(const ButtonKey& key)
{
    QString text = key.path;
    if (key.ordinal > 0)
        text += QLatin1Char('#') + QString::number(key.ordinal);
    if (!key.menuItem.isEmpty())
        text += QStringLiteral(" ▸ \"") + key.menuItem + QLatin1Char('"');
    return text;
}

// Presses the button as a person does, or chooses the item of its menu.
bool press(AppFixture& f, const ButtonKey& key)
{
    for (const auto& [candidate, button] : pressableButtons(f)) {
        if (candidate.path != key.path || candidate.ordinal != key.ordinal)
            continue;
        if (key.menuItem.isEmpty()) {
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            return true;
        }
        QMenu* menu = buttonMenu(button);
        for (QAction* item : menu ? menuItems(menu) : QList<QAction*>()) {
            if (item->text() == key.menuItem) {
                item->trigger();
                return true;
            }
        }
    }
    return false;
}

// A sweep starts a fresh window for every control it tries, which takes minutes for them all: each sweep is cut
// into shards, every shard its own test, so that they run side by side and none runs long.
class ShardedSweep : public ::testing::TestWithParam<int> {
public:
    static constexpr int shardCount = 8;

protected:
    // Whether the control at `index` of the full list is this shard's.
    bool isMine(qsizetype index) const { return index % shardCount == GetParam(); }
};

std::string shardName(const ::testing::TestParamInfo<int>& info)
{
    return "shard" + std::to_string(info.param);
}

} // namespace

// The sweep's own yardstick: left alone, the settled start changes nothing, so a change after a control is
// that control's.
TEST(RealWindowSweep, TheSettledStartChangesNothingByItself)
{
    Sweep sweep;
    const Snapshot before = sweep.take();
    EXPECT_EQ(effectOf(sweep, before), QStringList());
}

using RealWindowMenuSweep = ShardedSweep;
INSTANTIATE_TEST_SUITE_P(Shards, RealWindowMenuSweep, ::testing::Range(0, ShardedSweep::shardCount), shardName);

TEST_P(RealWindowMenuSweep, EveryEnabledMenuActionChangesSomethingOrOpensADialog)
{
    QList<MenuItemKey> items;
    {
        Sweep first;
        items = enabledMenuItems(first.f);
    }
    ASSERT_GT(items.size(), 30);
    QStringList dead;
    int tried = 0;
    for (qsizetype index = 0; index < items.size(); ++index) {
        const MenuItemKey& key = items.at(index);
        if (!isMine(index))
            continue;
        // Choosing the theme, language, editor or platform already chosen keeps it, as a radio item does.
        if (key.checked && !key.object.isEmpty())
            continue;
        SCOPED_TRACE(describe(key).toStdString());
        Sweep sweep;
        QAction* action = findMenuItem(sweep.f, key);
        ASSERT_NE(action, nullptr);
        if (key.action == QLatin1String("terminate:")) {
            // Quitting for real would end the test's process: a file move in progress makes the real quit
            // flow answer that it stays, which shows the item reaches that flow.
            QSignalSpy answered(&sweep.f.app->quitCoordinator(), &QuitCoordinator::quitAnswered);
            sweep.f.fileOperations().setIsFileMoveInProgress(true);
            action->trigger();
            ASSERT_EQ(answered.size(), 1);
            EXPECT_FALSE(answered.first().first().toBool());
            sweep.f.fileOperations().setIsFileMoveInProgress(false);
            ++tried;
            continue;
        }
        prepareFor(sweep, key.action);
        const Snapshot before = sweep.take();
        sweep.f.editorView()->setFocus();
        action->trigger();
        const QStringList changed = effectOf(sweep, before);
        report(describe(key), changed, sweep, before);
        if (changed.isEmpty())
            dead.append(describe(key));
        ++tried;
    }
    EXPECT_TRUE(dead.isEmpty()) << "tried " << tried << "; enabled but without effect:\n"
                                << dead.join(QLatin1Char('\n')).toStdString();
}

using RealWindowButtonSweep = ShardedSweep;
INSTANTIATE_TEST_SUITE_P(Shards, RealWindowButtonSweep, ::testing::Range(0, ShardedSweep::shardCount), shardName);

TEST_P(RealWindowButtonSweep, EveryEnabledButtonOfTheToolbarsAndBarsChangesSomethingOrOpensADialog)
{
    QList<ButtonKey> keys;
    {
        Sweep first;
        keys = pressableKeys(first.f);
    }
    ASSERT_GT(keys.size(), 20);
    QStringList dead;
    int tried = 0;
    for (qsizetype index = 0; index < keys.size(); ++index) {
        const ButtonKey& key = keys.at(index);
        if (!isMine(index))
            continue;
        ++tried;
        SCOPED_TRACE(describe(key).toStdString());
        Sweep sweep;
        prepareFor(sweep, key.path.section(QLatin1Char('/'), -1));
        const Snapshot before = sweep.take();
        sweep.f.editorView()->setFocus();
        ASSERT_TRUE(press(sweep.f, key));
        const QStringList changed = effectOf(sweep, before);
        report(describe(key), changed, sweep, before);
        if (changed.isEmpty())
            dead.append(describe(key));
    }
    EXPECT_TRUE(dead.isEmpty()) << "tried " << tried << " of " << keys.size() << "; enabled but without effect:\n"
                                << dead.join(QLatin1Char('\n')).toStdString();
}

// A command of the palette reached as a person reaches it: the Command Palette item, its name typed into the
// search field, Return. The quick insertions change the document where the editor's selection is.
TEST(RealWindowSweep, APaletteCommandTypedAndRunWithReturnEditsTheDocument)
{
    struct Case {
        const char* name;
        SlashCommand command;
        // The selection as the writer left it in "Hello palette world.\n".
        TextRange selection;
        QString expected;
    };
    const QList<Case> cases = {
        {"heading on the caret's line", SlashCommand::heading1, {6, 0}, QStringLiteral("# Hello palette world.\n")},
        {"heading 3 over a selection", SlashCommand::heading3, {6, 7}, QStringLiteral("### Hello palette world.\n")},
        {"quote over a selection", SlashCommand::quote, {0, 20}, QStringLiteral("> Hello palette world.\n")},
        {"task list on the caret's line",
         SlashCommand::taskList,
         {20, 0},
         QStringLiteral("- [ ] Hello palette world.\n")},
        {"code block around a selection's lines",
         SlashCommand::codeBlock,
         {6, 7},
         QStringLiteral("```\nHello palette world.\n```\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f;
        f.window().resize(1280, 820);
        const QString path = f.openFile(QStringLiteral("palette.md"), "Hello palette world.\n");
        f.editorView()->setFocus();
        f.editorView()->setSelectedRange(c.selection);
        QCoreApplication::processEvents();

        QAction* open = f.menuAction(QStringLiteral("openCommandPalette:"));
        ASSERT_NE(open, nullptr);
        open->trigger();
        auto* palette = qobject_cast<CommandPaletteView*>(f.content().commandPalette());
        ASSERT_NE(palette, nullptr);
        ASSERT_TRUE(AppFixture::waitFor([&] { return palette->searchField()->hasFocus(); }));
        const WorkspaceCommand command = WorkspaceCommand::quickInsert(c.command);
        const QString title = command.title(f.localization());
        typeInto(palette->searchField(), title);
        ASSERT_FALSE(palette->shownCommands().isEmpty());
        EXPECT_EQ(palette->shownCommands().first(), command) << title.toStdString();
        QTest::keyClick(palette->searchField(), Qt::Key_Return);

        EXPECT_TRUE(AppFixture::waitFor([&] { return !f.sheets().isCommandPaletteVisible(); }));
        EXPECT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSession().text() == c.expected; }))
            << "workspace: " << f.tabs().activeSession().text().toStdString();
        EXPECT_EQ(f.editorView()->rawText(), c.expected);
        EXPECT_TRUE(AppFixture::waitFor([&] { return test::readFileBytes(path) == c.expected.toUtf8(); }))
            << "disk: " << test::readFileBytes(path).toStdString();
    }
}

// Every row the palette offers with the document open, run from the palette as a person runs it: its
// title typed into the search field, Return.
using RealWindowPaletteSweep = ShardedSweep;
INSTANTIATE_TEST_SUITE_P(Shards, RealWindowPaletteSweep, ::testing::Range(0, ShardedSweep::shardCount), shardName);

TEST_P(RealWindowPaletteSweep, EveryPaletteRowChangesSomethingOrOpensADialog)
{
    QList<WorkspaceCommand> commands;
    {
        Sweep first;
        commands = CommandPaletteView::filteredCommands(first.f.commands(), first.f.localization(), QString());
    }
    ASSERT_GT(commands.size(), 20);
    QStringList dead;
    int tried = 0;
    for (qsizetype index = 0; index < commands.size(); ++index) {
        const WorkspaceCommand& command = commands.at(index);
        if (!isMine(index))
            continue;
        ++tried;
        Sweep sweep;
        const QString title = command.title(sweep.f.localization());
        SCOPED_TRACE(title.toStdString());
        prepareFor(sweep, command.id());
        const Snapshot before = sweep.take();
        sweep.f.menuAction(QStringLiteral("openCommandPalette:"))->trigger();
        auto* palette = qobject_cast<CommandPaletteView*>(sweep.f.content().commandPalette());
        ASSERT_NE(palette, nullptr);
        typeInto(palette->searchField(), title);
        // A title that is part of another's runs the first row shown: pick the row by its command instead.
        const qsizetype row = palette->shownCommands().indexOf(command);
        ASSERT_GE(row, 0);
        if (row == 0)
            QTest::keyClick(palette->searchField(), Qt::Key_Return);
        else
            QTest::mouseClick(palette->rowButtons().at(row), Qt::LeftButton);
        ASSERT_TRUE(AppFixture::waitFor([&] { return !sweep.f.sheets().isCommandPaletteVisible(); }));
        const QStringList changed = effectOf(sweep, before);
        report(QStringLiteral("palette ") + command.id() + QStringLiteral(" \"") + title + QLatin1Char('"'), changed,
               sweep, before);
        if (changed.isEmpty())
            dead.append(command.id() + QStringLiteral(" \"") + title + QLatin1Char('"'));
    }
    EXPECT_TRUE(dead.isEmpty()) << "tried " << tried << " of " << commands.size() << "; offered but without effect:\n"
                                << dead.join(QLatin1Char('\n')).toStdString();
}

// The buttons some controls bring out inside the window: the find bar, the assistant's panel beside the
// selection, the panels of the preview's modes. Each is swept as above, after the control that shows it
// (with a query in the find field, as its buttons act on matches).
using RealWindowRevealedButtonSweep = ShardedSweep;
INSTANTIATE_TEST_SUITE_P(Shards, RealWindowRevealedButtonSweep, ::testing::Range(0, ShardedSweep::shardCount),
                         shardName);

TEST_P(RealWindowRevealedButtonSweep, EveryButtonAControlBringsOutChangesSomethingOrOpensADialog)
{
    const auto revealsButtons = [](const ButtonKey& key) {
        return key.path == QLatin1String("mainToolbar/toolbar.find") ||
               key.path.endsWith(QLatin1String("/ai.menu.title")) ||
               (key.path.endsWith(QLatin1String("paneHeader/QToolButton")) && !key.menuItem.isEmpty());
    };
    // Returns how the window looked before the control brought its buttons out.
    const auto reveal = [](Sweep& sweep, const ButtonKey& revealer) {
        sweep.f.find().setActiveSearchQuery(QStringLiteral("e"));
        sweep.settle();
        const Snapshot hidden = sweep.take();
        EXPECT_TRUE(press(sweep.f, revealer));
        sweep.settle();
        return hidden;
    };
    QList<std::pair<ButtonKey, ButtonKey>> rows;
    {
        Sweep first;
        QList<ButtonKey> shown;
        for (const auto& [key, button] : pressableButtons(first.f))
            shown.append(key);
        for (const ButtonKey& revealer : pressableKeys(first.f)) {
            if (!revealsButtons(revealer))
                continue;
            Sweep sweep;
            reveal(sweep, revealer);
            for (const auto& [key, button] : pressableButtons(sweep.f)) {
                const bool wasShown = std::any_of(shown.cbegin(), shown.cend(), [&](const ButtonKey& old) {
                    return old.path == key.path && old.ordinal == key.ordinal;
                });
                if (!wasShown)
                    rows.append({revealer, key});
            }
        }
    }
    ASSERT_GT(rows.size(), 5);
    QStringList dead;
    int tried = 0;
    for (qsizetype index = 0; index < rows.size(); ++index) {
        const auto& [revealer, key] = rows.at(index);
        if (!isMine(index))
            continue;
        ++tried;
        const QString name = describe(revealer) + QStringLiteral(" then ") + describe(key);
        SCOPED_TRACE(name.toStdString());
        Sweep sweep;
        const Snapshot hidden = reveal(sweep, revealer);
        bool isCloseButton = false;
        // The find bar is made the first time it shows.
        const SearchReplaceBar* findBar = sweep.f.content().editorPane()->findBar();
        for (const auto& [candidate, button] : pressableButtons(sweep.f)) {
            if (candidate.path == key.path && candidate.ordinal == key.ordinal)
                isCloseButton = findBar && button == findBar->closeButton();
        }
        const Snapshot before = sweep.take();
        ASSERT_TRUE(press(sweep.f, key));
        const QStringList changed = effectOf(sweep, before);
        report(name, changed, sweep, before);
        // A button that only puts the window back as it was before its panel opened did nothing but close
        // the panel, which is the whole job of the find bar's close button alone.
        // Some act a moment after their panel has gone (the assistant's actions wait for it), so the window is
        // given that moment to show their effect.
        const bool onlyClosedItsPanel =
            !isCloseButton && !AppFixture::waitFor([&] { return !differences(hidden, sweep.take()).isEmpty(); }, 2500);
        if (changed.isEmpty() || onlyClosedItsPanel)
            dead.append(name);
    }
    EXPECT_TRUE(dead.isEmpty()) << "tried " << tried << " of " << rows.size() << "; enabled but without effect:\n"
                                << dead.join(QLatin1Char('\n')).toStdString();
}

} // namespace lumaroo
