/*
 * Runs Qt's modal print dialog on the caller's printer, blocks until it closes and reports whether
 * it was accepted.
 */
#include "export/service/PrintDialogPresenter.h"

#include <QPrintDialog>
#include <QPrinter>

namespace lumaroo {

bool QtPrintDialogPresenter::showPrintDialog(QPrinter& printer, QWidget* parent)
{
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace lumaroo
