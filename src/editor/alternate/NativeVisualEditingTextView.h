#pragma once

#include "editor/alternate/DirectEditingTextView.h"

#include <QPointer>

namespace lumaroo {

class NativeVisualEditingController;

// The direct visual editor's text view. Its controller builds and restyles the document; the view hands Tab,
// Shift+Tab and Return to the controller's list commands before the funnel and takes nothing but plain text from
// the clipboard and drops.
class NativeVisualEditingTextView final : public DirectEditingTextView {
public:
    explicit NativeVisualEditingTextView(QWidget* parent = nullptr) : DirectEditingTextView(parent) {}

    NativeVisualEditingController* controller() const;
    NativeVisualUndoManager& journal() { return undoManager(); }

    // The controller installs and restyles the styled display itself.
    using MarkdownPlatformTextView::installStyledDocument;
    using MarkdownPlatformTextView::makeEmptyDocument;
    using MarkdownPlatformTextView::withFormatChangesOnly;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Every block keeps the format its styled display gave it.
    void applyBlockFormats(QTextDocument* target) const override;
    QString plainTextFromMimeData(const QMimeData* source) const override;

private:
    friend class NativeVisualEditingController;
    void setController(NativeVisualEditingController* controller);

    QPointer<NativeVisualEditingController> m_controller;
};

} // namespace lumaroo
