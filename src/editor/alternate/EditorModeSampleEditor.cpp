/*
 * Shows one live editor over a shared coordinator, with command buttons and a message line beneath
 * it. Button clicks run through perform, which turns any exception into a message, while a mode
 * change goes through setMode, which falls back to the coordinator's route when refused. Both end
 * in refresh, as does the coordinator's changed signal, and refresh reads everything anew from the
 * coordinator, swapping the hosted view only when the active controller is a different object.
 * Without a coordinator the area stays empty and the buttons do nothing.
 */
#include "editor/alternate/EditorModeSampleEditor.h"

#include "editor/alternate/EditorModeSampleState.h"
#include "editor/alternate/MacDocumentEditingCoordinator.h"
#include "editor/alternate/NativeEditingProbe.h"
#include "editor/alternate/NativeEditingProbeController.h"
#include "editor/alternate/NativeEditingProbeTextView.h"
#include "editor/alternate/NativeVisualEditingController.h"
#include "editor/alternate/NativeVisualEditingProbe.h"
#include "editor/alternate/NativeVisualEditingTextView.h"
#include "platform/localization/Localization.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace lumaroo {

namespace {

constexpr int spacing = 8;
constexpr double areaCornerRadius = 8;
constexpr double areaOpacity = 0.03;

// The area's own ground shows through the hosted text view.
void letTheAreaShowThrough(QTextEdit* textView)
{
    textView->setFrameShape(QFrame::NoFrame);
    QPalette palette = textView->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    textView->setPalette(palette);
    // QTextEdit draws its text on the viewport, a widget of its own, which would otherwise still
    // fill its background.
    textView->viewport()->setAutoFillBackground(false);
}

} // namespace

EditorModeSampleArea::EditorModeSampleArea(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("editorModeSampleArea"));
    setFixedHeight(areaHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(localizedString(QStringLiteral("onboarding.editor.trySample")));
}

void EditorModeSampleArea::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Read from the palette at each paint, so a theme change shows with the next repaint. At an
    // opacity of 0.03 dark text gives a slightly darker ground and light text a slightly lighter
    // one.
    QColor ground = palette().color(QPalette::WindowText);
    ground.setAlphaF(areaOpacity);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), areaCornerRadius, areaCornerRadius);
    painter.fillPath(path, ground);
}

// The mode is only recorded here and no route is switched: the view that appears follows the
// controller the coordinator already has active, so the caller passes a mode that matches it.
EditorModeSampleEditor::EditorModeSampleEditor(std::shared_ptr<MacDocumentEditingCoordinator> owner,
                                               EditorExperience mode, QWidget* parent)
    : QWidget(parent), m_owner(std::move(owner)), m_mode(mode)
{
    setObjectName(QStringLiteral("editorModeSampleEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);

    m_area = new EditorModeSampleArea(this);
    m_areaLayout = new QVBoxLayout(m_area);
    m_areaLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_area);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    m_bold = makeButton(QStringLiteral("command.bold"), QStringLiteral("editorModeSampleBold"));
    m_toggleTask = makeButton(QStringLiteral("onboarding.editor.toggleTask"), QStringLiteral("editorModeSampleTask"));
    m_undo = makeButton(QStringLiteral("menuItem.undo"), QStringLiteral("editorModeSampleUndo"));
    m_redo = makeButton(QStringLiteral("menuItem.redo"), QStringLiteral("editorModeSampleRedo"));
    row->addWidget(m_bold, 0, Qt::AlignVCenter);
    row->addWidget(m_toggleTask, 0, Qt::AlignVCenter);
    row->addStretch();
    row->addWidget(m_undo, 0, Qt::AlignVCenter);
    row->addWidget(m_redo, 0, Qt::AlignVCenter);
    column->addLayout(row);

    m_messageLabel = new QLabel(this);
    m_messageLabel->setObjectName(QStringLiteral("editorModeSampleMessage"));
    m_messageLabel->setWordWrap(true);
    // A role rather than a colour taken now, so the text follows a later theme.
    m_messageLabel->setForegroundRole(QPalette::PlaceholderText);
    m_messageLabel->hide();
    column->addWidget(m_messageLabel);

    connect(m_bold, &QPushButton::clicked, this, [this] {
        perform([this] {
            // Fetched at each click, not captured once, because a switch of route changes which
            // controller is active. perform has already checked m_owner.
            const std::shared_ptr<NativeVisualEditingController> visual = m_owner->visualController();
            if (!visual)
                throw SampleActionError::unsupportedSelection;
            visual->toggleBold();
        });
    });
    connect(m_toggleTask, &QPushButton::clicked, this, [this] { perform([this] { toggleTask(); }); });
    connect(m_undo, &QPushButton::clicked, this, [this] { perform([this] { m_owner->undoOrRedo(true); }); });
    connect(m_redo, &QPushButton::clicked, this, [this] { perform([this] { m_owner->undoOrRedo(false); }); });
    if (m_owner)
        connect(m_owner.get(), &MacDocumentEditingCoordinator::changed, this, &EditorModeSampleEditor::refresh);
    // Comes last because it uses the buttons and the area's layout made above. It also hosts the
    // first view, without waiting for a changed signal.
    refresh();
}

EditorModeSampleEditor::~EditorModeSampleEditor() = default;

QPushButton* EditorModeSampleEditor::makeButton(const QString& key, const QString& objectName)
{
    auto* button = new QPushButton(localizedString(key), this);
    button->setObjectName(objectName);
    // A click must leave the sample's view focused, or the input method would commit a composition before a switch
    // could see it.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

void EditorModeSampleEditor::setCaptionFont(const QFont& font)
{
    m_messageLabel->setFont(font);
}

void EditorModeSampleEditor::setMode(EditorExperience mode)
{
    // The chooser echoes a mode set back; that is no change and must not clear the message that explains it.
    if (mode == m_mode)
        return;
    // With no session to lend, the choice is simply remembered and cannot be refused.
    if (!m_owner) {
        m_mode = mode;
        return;
    }
    try {
        // m_mode follows only once the switch has returned, so an exception leaves it untouched
        // until the handler reads the route. refresh does not look at m_mode, so a changed signal
        // arriving during the switch still hosts the right view.
        m_owner->switchRoute(sampleRoute(mode));
        m_mode = mode;
        showMessage(std::nullopt);
    } catch (const std::exception&) {
        // Whatever refused, the user's remedy is the same: finish the text being composed.
        m_mode = sampleMode(m_owner->route());
        showMessage(localizedString(QStringLiteral("editor.content.inputInProgress")));
        // m_mode already holds the mode in use, so a listener that answers with setMode of that
        // value meets the early return above and the message stays visible.
        emit modeSetBack(m_mode);
    }
    refresh();
}

void EditorModeSampleEditor::refresh()
{
    // Runs on every change the coordinator reports, typing included, and returns early while the
    // controller is the same.
    hostActiveView();
    const bool visual = m_owner && m_owner->visualController();
    m_bold->setVisible(visual);
    m_toggleTask->setVisible(visual);
    m_undo->setEnabled(m_owner && m_owner->canUndo());
    m_redo->setEnabled(m_owner && m_owner->canRedo());
}

void EditorModeSampleEditor::hostActiveView()
{
    if (!m_owner)
        return;
    const std::shared_ptr<NativeVisualEditingController> visual = m_owner->visualController();
    const std::shared_ptr<NativeEditingProbeController> source = m_owner->sourceController();
    // Only the address counts, as the identity of the active controller. With neither controller
    // active it is null, which equals the initial m_hostedController, so an empty area is left as
    // it is.
    const void* active = visual ? static_cast<const void*>(visual.get()) : static_cast<const void*>(source.get());
    if (active == m_hostedController)
        return;
    // Asked before the old view is hidden, since hiding a widget takes the focus from it and the
    // answer would then be false.
    const bool hadFocus = m_hosted && m_hosted->isAncestorOf(QApplication::focusWidget());
    if (m_hosted) {
        // Later, so that a view in the middle of handling an event is not deleted under it; the suspended
        // controller it keeps goes with it.
        m_hosted->hide();
        m_areaLayout->removeWidget(m_hosted);
        m_hosted->deleteLater();
    }
    QTextEdit* textView = nullptr;
    if (visual) {
        auto* probe = new NativeVisualEditingProbe(visual, m_area);
        textView = probe->textView();
        m_hosted = probe;
    } else if (source) {
        auto* probe = new NativeEditingProbe(source, m_area);
        textView = probe->textView();
        m_hosted = probe;
    } else {
        m_hosted = nullptr;
    }
    // Recorded for the null case too, so the next refresh without a controller stops at the
    // comparison.
    m_hostedController = active;
    if (!m_hosted)
        return;
    m_hosted->setObjectName(QStringLiteral("editorModeSampleHostedView"));
    m_hosted->setAccessibleName(m_area->accessibleName());
    letTheAreaShowThrough(textView);
    m_areaLayout->addWidget(m_hosted);
    m_hosted->show();
    // Typing goes on in the new view only if it was going on in the old one; otherwise the focus
    // stays where it is, for instance on the control that asked for the switch.
    if (hadFocus)
        textView->setFocus(Qt::OtherFocusReason);
}

void EditorModeSampleEditor::toggleTask()
{
    const std::shared_ptr<NativeVisualEditingController> visual = m_owner->visualController();
    // A false result becomes an exception, so a task command that does not apply takes the same
    // path to the message as a refusal that is thrown.
    if (!visual || !visual->toggleTask())
        throw SampleActionError::unsupportedSelection;
}

// The catch takes everything because SampleActionError is an enum and not a std::exception; a
// narrower handler would let it escape from the click's slot. Success clears the previous message,
// and the buttons are refreshed either way.
void EditorModeSampleEditor::perform(const std::function<void()>& action)
{
    if (!m_owner)
        return;
    try {
        action();
        showMessage(std::nullopt);
    } catch (...) {
        // A refusal of the controller or the coordinator, or a task command that does not apply here.
        showFailure();
    }
    refresh();
}

// Uses m_owner unchecked, as perform calls it only after its own null test.
void EditorModeSampleEditor::showFailure()
{
    // The user can act on only two things: unfinished input, or where the caret or selection is.
    showMessage(localizedString(m_owner->hasActiveComposition() ? QStringLiteral("editor.content.inputInProgress")
                                                                : QStringLiteral("onboarding.editor.sampleSelection")));
}

void EditorModeSampleEditor::showMessage(std::optional<QString> message)
{
    // The stored message and the label's visibility change together: no value hides the label, so
    // it takes no room in the column.
    m_message = std::move(message);
    m_messageLabel->setText(m_message.value_or(QString()));
    m_messageLabel->setVisible(m_message.has_value());
}

} // namespace lumaroo
