#pragma once

#include "document/session/MarkdownEditingSession.h"
#include "editor/alternate/MacDocumentEditingCoordinatorError.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace lumaroo {

class MarkdownFileIO;
class NativeEditingProbeController;
class NativeVisualEditingController;

// Which direct controller holds the session.
enum class MacDocumentEditingRoute { source, native };

// Owns one editing session and lends it to one direct controller at a time, source or visual. A switch suspends
// the outgoing controller (which refuses while input is unconfirmed), takes its session, ends the open undo group so
// that edits before and after never merge, and builds the other controller over it. The active controller's change
// reports come out as the coordinator's own, exactly one per switch.
class MacDocumentEditingCoordinator final : public QObject {
    Q_OBJECT

public:
    // Throws DocumentTransactionError (documentClosed) for a closed history, MarkdownEditingSessionError
    // (saveInProgress, inconsistentText) for a save in flight or a buffer that disagrees with its history.
    MacDocumentEditingCoordinator(MarkdownEditingSession session, MacDocumentEditingRoute route,
                                  std::shared_ptr<MarkdownFileIO> io, QList<QUrl> securityScopedURLs,
                                  QObject* parent = nullptr);
    ~MacDocumentEditingCoordinator() override;

    MacDocumentEditingRoute route() const { return m_route; }
    // Hands the session to a controller of the requested kind; nothing for the current route. Throws the outgoing
    // controller's refusal, with route, controller and session as they were.
    void switchRoute(MacDocumentEditingRoute route);

    bool canUndo() const;
    bool canRedo() const;
    bool hasActiveComposition() const;
    // Undo (true) or redo (false) in the active controller; throws its refusal.
    void undoOrRedo(bool undo);

    // The active controller of each kind, while it is the active one; a hosting view shares it.
    std::shared_ptr<NativeVisualEditingController> visualController() const;
    std::shared_ptr<NativeEditingProbeController> sourceController() const;

    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

signals:
    // One per forwarded change, one per switch.
    void changed();

private:
    enum class Lifecycle { active, transferred, closed };
    using Adapter =
        std::variant<std::shared_ptr<NativeEditingProbeController>, std::shared_ptr<NativeVisualEditingController>>;

    void requireActive() const;
    Adapter makeAdapter(MacDocumentEditingRoute route, MarkdownEditingSession session);
    void installForwarding();
    void forwardChange();
    void publish();
    void endTransition();
    void handOff(MacDocumentEditingRoute route);

    Lifecycle m_lifecycle = Lifecycle::active;
    std::optional<Adapter> m_adapter;
    // Kept as declared for a save or hand-out this system never makes.
    std::optional<MarkdownEditingSession> m_terminalSession;
    std::shared_ptr<MarkdownFileIO> m_io;
    QList<QUrl> m_securityScopedURLs;
    std::optional<MarkdownSaveRequest> m_inFlightSave;
    qint64 m_transitionDepth = 0;
    bool m_needsNotification = false;
    MacDocumentEditingRoute m_route = MacDocumentEditingRoute::source;
    std::optional<std::exception_ptr> m_lastSaveError;
    std::function<void()> m_onChange;
};

} // namespace lumaroo
