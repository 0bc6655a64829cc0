#include "workspace/commands/ClipboardPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace lumaroo {

void ClipboardPasteboard::replaceContents(const Contents& contents)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    // One new set of entries replaces the old one whole, so no entry of an earlier copy survives beside them.
    auto* data = new QMimeData;
    if (contents.html)
        data->setHtml(*contents.html);
    if (contents.plainText)
        data->setText(*contents.plainText);
    clipboard->setMimeData(data);
}

} // namespace lumaroo
