// Every menu can be reached from the keyboard in every language: each title and item carries a mnemonic of its own
// within its menu, Chinese and Japanese titles in brackets ("文件(&F)"), and Alt with a menu's letter opens it
// without typing into the document.

#include "app/menus/AppMenuController.h"
#include "app/menus/MenuMnemonics.h"
#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/MarkdownTextViewCoordinator.h"
#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "support/Keyboard.h"
#include "ui/content/ContentView.h"
#include "ui/pane/EditorPane.h"
#include "workspace/core/AppLanguage.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using test::AppFixture;
using test::pressKey;
using test::readFileBytes;

QAction* languageItem(AppFixture& f, AppLanguage language)
{
    // Every language item shares this object name, so only the action's data tells them apart. The
    // result is null when the menu has no item for the language.
    for (QAction* action : f.window().menuWidget()->findChildren<QAction*>(QStringLiteral("selectLanguage:"))) {
        if (action->data().toString() == appLanguageRawValue(language))
            return action;
    }
    return nullptr;
}

// Takes only a Latin letter or a digit, because the key is found by its distance from A or 0: 'f'
// becomes F, five after A, which gives Key_F, and '7' gives Key_7.
Qt::Key keyOf(QChar mnemonic)
{
    return mnemonic.isDigit() ? Qt::Key(Qt::Key_0 + mnemonic.digitValue())
                              : Qt::Key(Qt::Key_A + (mnemonic.toUpper().unicode() - u'A'));
}

// Only ASCII letters count, so one Latin word inside a Japanese title is enough to make this true.
bool hasLatinLetter(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80 && c.isLetter(); });
}

// Each item of the menu has a mnemonic, no two the same; walks into submenus. Returns the failures.
QStringList checkMenu(const QString& path, const QList<QAction*>& actions, bool bracketsWhenNoLatin)
{
    // Failures are gathered instead of stopping at the first, so one run reports every faulty
    // item, each with the path of its menu.
    QStringList failures;
    // Local to the call, so each submenu starts empty: a letter may be used again in another menu
    // but not between siblings.
    QHash<QChar, QString> seen;
    for (QAction* action : actions) {
        // Separators and hidden items cannot be chosen by key, so they neither need a letter nor
        // reserve one.
        if (action->isSeparator() || !action->isVisible())
            continue;
        const QString text = action->text();
        const std::optional<QChar> mnemonic = MenuMnemonics::mnemonicOf(text);
        if (!mnemonic) {
            failures.append(path + QStringLiteral(": no mnemonic in \"") + text + QLatin1Char('"'));
        } else if (seen.contains(*mnemonic)) {
            failures.append(path + QStringLiteral(": \"") + text + QStringLiteral("\" and \"") + seen[*mnemonic] +
                            QStringLiteral("\" share ") + *mnemonic);
        } else {
            seen.insert(*mnemonic, text);
        }
        const QString plain = MenuMnemonics::plainTitle(text);
        // A mnemonic is a key of the keyboard: a Latin letter or digit, marked where it stands or in brackets.
        if (mnemonic && (mnemonic->unicode() >= 0x80 || !mnemonic->isLetterOrNumber()))
            failures.append(path + QStringLiteral(": \"") + text + QStringLiteral("\" marks no key"));
        // Applies only to letters in titles with no Latin text: "文件(&F)" passes because it
        // contains "(&F)". A digit mnemonic needs no brackets.
        if (bracketsWhenNoLatin && !hasLatinLetter(plain) && mnemonic && mnemonic->isLetter() &&
            !text.contains(QStringLiteral("(&") + *mnemonic + QLatin1Char(')')))
            failures.append(path + QStringLiteral(": \"") + text + QStringLiteral("\" has no bracketed letter"));
        // Checks our reading of the title against Qt's own, since Qt decides which key opens the
        // item: "&File" must give Alt+F in both.
        if (mnemonic && QKeySequence::mnemonic(text) != QKeySequence(Qt::ALT | keyOf(*mnemonic)))
            failures.append(path + QStringLiteral(": Qt reads no mnemonic from \"") + text + QLatin1Char('"'));
        // The path grows with each level, so a failure in a submenu reads like "bar > File: ...".
        if (QMenu* submenu = action->menu())
            failures += checkMenu(path + QStringLiteral(" > ") + plain, submenu->actions(), bracketsWhenNoLatin);
    }
    return failures;
}

// Closes whatever menu is open and leaves the menu bar's keyboard mode, as Escape does for a person.
void escapeMenus()
{
    // One Escape may close only a submenu or leave the bar itself focused, so it is pressed until
    // neither remains. The limit of four keeps a stuck menu from hanging the test; the caller then
    // checks that no popup is left.
    for (int i = 0;
         i < 4 && (QApplication::activePopupWidget() || qobject_cast<QMenuBar*>(QApplication::focusWidget())); ++i) {
        pressKey(Qt::Key_Escape);
        QTest::qWait(20);
    }
}

} // namespace

// Each language gets a fresh fixture and is chosen through the menu itself. The titles are checked
// first, then each one is tried with real key presses, and last the document is compared in the
// editor, the session and the file.
TEST(RealWindowMenuMnemonics, EveryMenuHasUniqueMnemonicsAndAltOpensEachInEveryLanguage)
{
    struct Case {
        AppLanguage language;
        QString fileTitle; // the File menu's title as shown
    };
    const Case cases[] = {
        {AppLanguage::english, QStringLiteral("&File")},
        {AppLanguage::zhHans, QString::fromUtf8("文件(&F)")},
        {AppLanguage::japanese, QString::fromUtf8("ファイル(&F)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(appLanguageRawValue(c.language).toStdString());
        AppFixture f;
        const QByteArray bytes = "# Menus\n\nEvery key where it belongs.\n";
        const QString path = f.openFile(QStringLiteral("menus.md"), bytes);
        QAction* language = languageItem(f, c.language);
        ASSERT_NE(language, nullptr);
        language->trigger();
        // Choosing a language replaces the menu's titles, so the test waits until the installed
        // menu has the expected ones and is the bar the window shows. The bar is fetched only
        // after that, as one taken earlier could be the old one.
        ASSERT_TRUE(AppFixture::waitFor([&] {
            return AppMenuController::mainMenuHasExpectedTitles(f.app->menus().installedMainMenu()) &&
                   f.window().menuWidget() == f.app->menus().installedMainMenu();
        }));
        QCoreApplication::processEvents();
        auto* bar = qobject_cast<QMenuBar*>(f.window().menuWidget());
        ASSERT_NE(bar, nullptr);

        // English titles mark a letter where it stands, so the bracket rule is asked only of
        // Chinese and Japanese.
        const bool cjk = c.language != AppLanguage::english;
        const QStringList failures = checkMenu(QStringLiteral("bar"), bar->actions(), cjk);
        EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
        QStringList titles;
        for (QAction* action : bar->actions())
            titles.append(action->text());
        EXPECT_TRUE(titles.contains(c.fileTitle)) << titles.join(QStringLiteral(" | ")).toStdString();

        // Alt with each menu's letter opens that menu, from the document, and types nothing.
        f.window().activateWindow();
        // Menu shortcuts work only in the active window. The focus is then put in the editor, so
        // that a letter the menu bar failed to take would have a document to land in.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window()));
        f.editorView()->setFocus(Qt::OtherFocusReason);
        for (QAction* action : bar->actions()) {
            const std::optional<QChar> mnemonic = MenuMnemonics::mnemonicOf(action->text());
            ASSERT_TRUE(mnemonic.has_value());
            SCOPED_TRACE(action->text().toStdString());
            // The key carries its lower-case letter as text, as a keyboard would send it.
            pressKey(keyOf(*mnemonic), Qt::AltModifier, QString(mnemonic->toLower()));
            // Compared with this title's own menu, so a letter that opens a different menu fails
            // too.
            EXPECT_TRUE(AppFixture::waitFor([&] { return QApplication::activePopupWidget() == action->menu(); }, 3000))
                << "open: "
                << (QApplication::activePopupWidget() ? QApplication::activePopupWidget()->metaObject()->className()
                                                      : "none");
            // An open popup takes the keyboard, so it must be closed before the next title's
            // letter is pressed.
            escapeMenus();
            ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
        }
        // Typed text can wait in the editor before it reaches the session. Flushing it first means
        // a stray letter shows up in the session check below.
        if (MarkdownTextView* editor = f.content().editorPane()->sourceEditor())
            editor->coordinator()->flushPendingTextCommit();
        QCoreApplication::processEvents();
        EXPECT_EQ(f.editorView()->rawText(), QString::fromUtf8(bytes));
        EXPECT_EQ(f.tabs().activeSession().text(), QString::fromUtf8(bytes));
        // Saving carries the session's text to disk, so the last comparison covers the file's
        // bytes as well.
        f.documentSaves().saveCommand();
        QTest::qWait(50);
        EXPECT_EQ(readFileBytes(path), bytes);
    }
}

} // namespace lumaroo
