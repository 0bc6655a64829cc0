#pragma once

#include "ui/sheets/DocumentHistoryRecordList.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace lumaroo {

class SelectableText;

// What the document history sheet shows of the selected record: its title and badge, its source path
// whole and selectable, its text in a scrolling monospaced preview, Open copy and Remove, and the caption
// of a record in use. The sheet says what it shows and which actions may run; the pane asks for them
// through its signals.
class DocumentHistoryDetailPane final : public QWidget {
    Q_OBJECT
public:
    explicit DocumentHistoryDetailPane(QWidget* parent = nullptr);

    // Shows the row, keeping the preview's scroll position and selection while its text is unchanged.
    void setRow(const DocumentHistoryRecordList::Row& row);
    // Whether the manager is idle (the whole action row) and the record in use (Remove, the caption).
    void setState(bool busy, bool inUse);
    // The texts and fonts anew, for a new language or appearance.
    void refreshAppearance();

    QWidget* heading() const { return m_heading; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* badgeLabel() const { return m_badge; }
    SelectableText* sourcePathText() const { return m_sourcePath; }
    QPlainTextEdit* preview() const { return m_preview; }
    QPushButton* openCopyButton() const { return m_openCopy; }
    QPushButton* removeButton() const { return m_remove; }
    QLabel* inUseCaption() const { return m_inUse; }

signals:
    void openCopyRequested();
    void removeRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void showSourcePath();

    DocumentHistoryRecordList::Row m_row;
    QWidget* m_heading;
    QLabel* m_title;
    QLabel* m_badge;
    SelectableText* m_sourcePath;
    QPlainTextEdit* m_preview;
    QPushButton* m_openCopy;
    QPushButton* m_remove;
    QLabel* m_inUse;
};

} // namespace lumaroo
