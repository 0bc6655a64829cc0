#pragma once

#include <QColor>
#include <QWidget>

class QProgressBar;

namespace lumaroo {

class AISymbolLabel;

// The outcome beside an action of the AI settings (the model-list refresh, the connection test): nothing while
// idle, a small busy indicator and a text while the action runs, then its result led by a symbol.
class AISettingsStatusLine final : public QWidget {
    Q_OBJECT
public:
    explicit AISettingsStatusLine(QWidget* parent = nullptr);

    void showNothing();
    void showBusy(const QString& text, const QColor& color);
    void showOutcome(const QString& symbol, const QString& text, const QColor& color);
    void setTextFont(const QFont& font);

    bool isBusy() const;
    QString text() const;
    QString symbol() const;
    QColor color() const;

private:
    QProgressBar* m_progress;
    AISymbolLabel* m_label;
};

} // namespace lumaroo
