/*
 * Answers shortcut lookups from one constant table that pairs action names with key combinations.
 * The full list copies the table in order, while the lookups by action search it, with extra keys
 * added for undo and redo. Keys for the numbered platform items are computed from the position and
 * are not in the table. No state is kept between calls.
 */
#include "app/shortcuts/MenuShortcuts.h"

namespace lumaroo {

namespace {

// Plain ints, so that joining them to a Qt::Key with | is integer arithmetic and gives the single
// int a Row stores.
constexpr int ctrl = Qt::CTRL;
constexpr int shift = Qt::SHIFT;
constexpr int alt = Qt::ALT;

struct Row {
    const char* action;
    int key;
};

// The order here is the order in which all returns the entries. Each action may have one row only:
// forAction stops at the first match, so a second row would appear in all but never be found by
// name.
const Row rows[] = {
    // Application menu.
    {"openSettings:", ctrl | Qt::Key_Comma},
    {"terminate:", ctrl | Qt::Key_Q},
    // File.
    {"newDocument:", ctrl | Qt::Key_N},
    {"openDocument:", ctrl | Qt::Key_O},
    {"openProject:", ctrl | alt | Qt::Key_O},
    {"newProjectFile:", ctrl | alt | Qt::Key_N},
    {"newProjectFolder:", ctrl | alt | shift | Qt::Key_N},
    {"save:", ctrl | Qt::Key_S},
    {"saveAs:", ctrl | shift | Qt::Key_S},
    {"saveToICloud:", ctrl | shift | Qt::Key_I},
    {"renameDocument:", ctrl | shift | Qt::Key_R},
    {"printPreview:", ctrl | Qt::Key_P},
    {"closeCurrentTab:", ctrl | Qt::Key_W},
    {"closeAllTabs:", ctrl | alt | Qt::Key_W},
    // Edit.
    {"undo:", ctrl | Qt::Key_Z},
    {"redo:", ctrl | shift | Qt::Key_Z},
    {"cut:", ctrl | Qt::Key_X},
    {"copy:", ctrl | Qt::Key_C},
    {"paste:", ctrl | Qt::Key_V},
    {"selectAll:", ctrl | Qt::Key_A},
    // View.
    {"toggleFullScreen:", Qt::Key_F11},
    // Publish and Preview (the platform items apart).
    {"copyPlatformContent:", ctrl | alt | Qt::Key_C},
    {"runPreflight:", ctrl | alt | Qt::Key_P},
    // Editor.
    {"openFind:", ctrl | Qt::Key_F},
    {"findNext:", ctrl | Qt::Key_G},
    {"findPrevious:", ctrl | shift | Qt::Key_G},
    {"goToLine:", ctrl | Qt::Key_L},
    {"applyBold:", ctrl | Qt::Key_B},
    {"applyItalic:", ctrl | Qt::Key_I},
    {"refreshImages:", ctrl | alt | shift | Qt::Key_R},
    // Workspace.
    {"openCommandPalette:", ctrl | Qt::Key_K},
    {"selectPreviousTab:", ctrl | shift | Qt::Key_BracketLeft},
    {"selectNextTab:", ctrl | shift | Qt::Key_BracketRight},
    {"toggleFocusMode:", ctrl | shift | Qt::Key_F},
    {"toggleTypewriterMode:", ctrl | shift | Qt::Key_T},
    // Window.
    {"performMiniaturize:", ctrl | Qt::Key_M},
    // Help.
    {"openHelpGuide:", Qt::Key_F1},
};

} // namespace

QList<MenuShortcuts::Entry> MenuShortcuts::all()
{
    QList<Entry> entries;
    for (const Row& row : rows)
        entries.append({QString::fromLatin1(row.action), QKeySequence(row.key)});
    return entries;
}

QKeySequence MenuShortcuts::forAction(const QString& action)
{
    for (const Row& row : rows) {
        // The match is exact, including case and the trailing colon: "save" finds nothing where
        // "save:" does.
        if (action == QLatin1String(row.action))
            return QKeySequence(row.key);
    }
    return QKeySequence();
}

QList<QKeySequence> MenuShortcuts::allForAction(const QString& action)
{
    QList<QKeySequence> keys;
    if (const QKeySequence shortcut = forAction(action); !shortcut.isEmpty())
        keys.append(shortcut);
    QList<QKeySequence> standard;
    if (action == QLatin1String("undo:"))
        standard = QKeySequence::keyBindings(QKeySequence::Undo);
    else if (action == QLatin1String("redo:"))
        standard = QKeySequence::keyBindings(QKeySequence::Redo) << QKeySequence(ctrl | Qt::Key_Y);
    // The platform's list can repeat the table's own key, such as Ctrl+Z for undo; each key is
    // kept once, and the table's key stays first.
    for (const QKeySequence& key : std::as_const(standard)) {
        if (!key.isEmpty() && !keys.contains(key))
            keys.append(key);
    }
    return keys;
}

QKeySequence MenuShortcuts::forPlatformItem(int position)
{
    if (position < 1 || position > 9)
        return QKeySequence();
    // The digit keys have consecutive codes, so position 3 gives Qt::Key_3 and thus Ctrl+Alt+3.
    // Past 9 the sum would name a key that is no digit, which the range check above prevents.
    return QKeySequence(ctrl | alt | (Qt::Key_0 + position));
}

QString MenuShortcuts::glyphs(const QString& action)
{
    return forAction(action).toString(QKeySequence::NativeText);
}

} // namespace lumaroo
