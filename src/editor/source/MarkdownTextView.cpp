#include "editor/source/MarkdownTextView.h"

#include "document/buffer/LineBreaks.h"
#include "editor/source/EditorTypography.h"
#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/MarkdownTextViewCoordinator.h"
#include "editor/source/SourceSurfaceAttachment.h"
#include "platform/localization/Localization.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QScrollBar>
#include <QVBoxLayout>

namespace lumaroo {

namespace {

Q_LOGGING_CATEGORY(sourceEditorLog, "com.lumaroo.markdown.source-editor")

// What the view shows for a text it cannot hold unchanged: line breaks as line breaks, the characters Qt would
// turn into paragraph breaks as replacement characters. For display only; nothing is registered or edited.
QString displayOnlyText(QString text)
{
    text = normalizedLineBreaks(text);
    for (QChar& c : text) {
        if (c == QChar(0x2029) || c == QChar(0xFDD0) || c == QChar(0xFDD1))
            c = QChar(0xFFFD);
    }
    return text;
}

} // namespace

MarkdownTextView::MarkdownTextView(Fields fields, Services services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services))
{
    make(fields);
}

MarkdownTextView::~MarkdownTextView()
{
    dismantle();
    // The coordinator goes before the child views do; they must not call it on their way out.
    if (m_textView) {
        m_textView->removeEventFilter(this);
        m_textView->viewport()->removeEventFilter(this);
        m_textView->verticalScrollBar()->removeEventFilter(this);
        m_textView->setDelegate(nullptr);
        m_textView->callbacks = {};
    }
}

void MarkdownTextView::make(const Fields& fields)
{
    const std::optional<CommittedContent> committed =
        fields.readCommittedContent ? fields.readCommittedContent() : std::nullopt;
    const QString initialText = committed ? committed->text : fields.text;
    const DocumentTextRange initialSelection = committed ? committed->selection : DocumentTextRange{};

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_textView = new MarkdownNSTextView(*m_services.clock, this);
    m_textView->scrollDiagnostics = m_services.diagnostics;
    m_textView->setFrameShape(QFrame::NoFrame);
    m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textView->setLineWrapMode(QTextEdit::WidgetWidth);
    m_textView->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->addWidget(m_textView);

    m_coordinator = std::make_shared<Coordinator>(fields, m_services);
    Coordinator& coordinator = *m_coordinator;
    std::weak_ptr<Coordinator> weak = m_coordinator;
    m_textView->callbacks.canPerformHistoryAction = [weak] {
        const auto self = weak.lock();
        return self && self->contentParticipant && self->contentParticipant->isContentConfirmed();
    };

    // The look goes on first, so that a large text is laid out once, in its final look.
    updateGeometrySettings(*m_textView, fields.isFocusMode, fields.isTypewriterMode, fields.editorMaxWidth);
    applyInterfaceTheme(*m_textView, fields, m_services.defaults);
    applyTypography(*m_textView, true, fields);
    updateContainerGeometry(*m_textView, std::nullopt, std::nullopt, true);

    const bool representable = MarkdownPlatformTextView::isRepresentable(initialText);
    if (representable) {
        m_textView->setRawText(initialText);
        // The text opens at its top; the view is not laid out at its final size yet, so a reveal now would land
        // anywhere.
        m_textView->setSelectedRange(TextRange{initialSelection.location, initialSelection.length}, true);
        m_textView->setVerticalScrollOffset(0);
        coordinator.lastKnownText = initialText;
    } else {
        // The document holds characters this view would change; it is shown, never edited or registered.
        m_textView->setRawText(displayOnlyText(initialText));
        m_unrepresentableNotice =
            new QLabel(localizedString(QStringLiteral("editor.source.unrepresentableText")), this);
        m_unrepresentableNotice->setWordWrap(true);
        m_unrepresentableNotice->setObjectName(QStringLiteral("unrepresentableTextNotice"));
        layout->insertWidget(0, m_unrepresentableNotice);
    }
    coordinator.textView = m_textView;
    m_textView->setDelegate(&coordinator);
    if (representable) {
        coordinator.ensureContentRegistration();
        if (fields.experimentalRouteController)
            attachSourceSurface(m_coordinator, fields.documentID, *fields.experimentalRouteController);
    } else {
        coordinator.setRouteInputEnabled(false);
    }
    coordinator.wireTextViewCallbacks();

    connect(m_textView->verticalScrollBar(), &QScrollBar::valueChanged, this, [weak](int) {
        if (const auto self = weak.lock())
            self->handleScrollViewBoundsChange();
    });
    m_textView->viewport()->installEventFilter(this);
    m_textView->verticalScrollBar()->installEventFilter(this);
    m_textView->installEventFilter(this);

    coordinator.lastFocusMode = fields.isFocusMode;
    coordinator.lastTypewriterMode = fields.isTypewriterMode;
}

void MarkdownTextView::updateView(Fields fields)
{
    if (m_dismantled || !m_coordinator)
        return;
    if (fields.documentID != m_coordinator->parent.documentID) {
        // One view serves one document; the editor pane makes a new view for another one.
        qCWarning(sourceEditorLog) << "update for another document ignored:" << fields.documentID
                                   << "shown:" << m_coordinator->parent.documentID;
        return;
    }
    m_coordinator->update(fields);
}

void MarkdownTextView::dismantle()
{
    if (m_dismantled || !m_coordinator)
        return;
    m_dismantled = true;
    m_coordinator->tearDownCoordinator();
}

void MarkdownTextView::commitPendingInput()
{
    if (m_dismantled || !m_coordinator)
        return;
    m_coordinator->commitBeforeLeaving();
}

bool MarkdownTextView::eventFilter(QObject* watched, QEvent* event)
{
    if (m_coordinator && m_textView) {
        const bool resized =
            (watched == m_textView->viewport() || watched == m_textView) && event->type() == QEvent::Resize;
        // The scroll bar coming and going changes the visible width before the viewport hears of it.
        const bool scrollBarToggled = watched == m_textView->verticalScrollBar() &&
                                      (event->type() == QEvent::Show || event->type() == QEvent::Hide);
        if (resized || scrollBarToggled) {
            m_coordinator->handleScrollViewBoundsChange();
        } else if (watched == m_textView && event->type() == QEvent::FocusOut) {
            // Editing ends when focus leaves the view, not when a menu or completion popup opens over it.
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
                m_coordinator->textDidEndEditing();
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace lumaroo
