#pragma once

// What every walk through the real window does with the sheets the workspace presents, and with the caret before
// a sheet that acts at it.

#include "editor/source/MarkdownNSTextView.h"
#include "support/AppFixture.h"
#include "ui/content/ContentView.h"
#include "ui/content/MainWindowSheets.h"

#include <QCoreApplication>
#include <QDialog>

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo::test {

inline QDialog* presentedSheet(AppFixture& f, MainWindowSheetMakers::Maker MainWindowSheetMakers::*sheet)
{
    return f.content().sheets()->presentedSheet(sheet);
}

// A sheet the workspace presents: opened by the writer's control, handed to `walk`, then to `whileOpen`, and
// dismissed as Escape does.
inline void walkPresentedSheet(AppFixture& f, const std::function<void()>& open,
                               MainWindowSheetMakers::Maker MainWindowSheetMakers::*sheet,
                               const std::function<void(QDialog*)>& walk,
                               const std::function<void(QDialog*)>& whileOpen = {})
{
    open();
    AppFixture::waitFor([&] { return presentedSheet(f, sheet) && presentedSheet(f, sheet)->isVisible(); }, 5000);
    QDialog* dialog = presentedSheet(f, sheet);
    walk(dialog);
    if (dialog && whileOpen)
        whileOpen(dialog);
    if (dialog)
        dialog->reject();
    AppFixture::waitFor([&] { return !presentedSheet(f, sheet); }, 5000);
}

// The source editor focused with the caret at the end of the document.
inline void placeCaretAtEnd(AppFixture& f)
{
    MarkdownNSTextView* view = f.editorView();
    ASSERT_NE(view, nullptr);
    view->setFocus();
    view->setSelectedRange(TextRange{view->toPlainText().size(), 0}, true);
    QCoreApplication::processEvents();
}

} // namespace lumaroo::test
