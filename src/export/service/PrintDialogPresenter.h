#pragma once

class QPrinter;
class QWidget;

namespace lumaroo {

// How printing asks the user for a printer and its settings, so that tests answer instead of a
// person. The application's dialogs fill it in once they exist.
class PrintDialogPresenter {
public:
    virtual ~PrintDialogPresenter() = default;
    // Shows the print dialog for `printer`: window-modal over `parent`, application-modal without
    // one. True when the user chose to print.
    virtual bool showPrintDialog(QPrinter& printer, QWidget* parent) = 0;
};

// The real dialog.
class QtPrintDialogPresenter final : public PrintDialogPresenter {
public:
    bool showPrintDialog(QPrinter& printer, QWidget* parent) override;
};

} // namespace lumaroo
