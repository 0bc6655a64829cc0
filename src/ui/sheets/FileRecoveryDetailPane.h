#pragma once

#include "persistence/journal/MarkdownPendingSaveJournal.h"
#include "ui/sheets/FileRecoverySheetColors.h"
#include "workspace/recovery/FileRecoveryItem.h"
#include "workspace/recovery/FileRecoveryVariant.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace lumaroo {

// What the file recovery sheet shows of the selected record: its title and status, a scrolling panel of its
// paths and previews, the Open copy and Export menus and Remove. It holds a copy of the row it shows and
// asks for every action through its signals; whether actions may run now is the sheet's to say.
class FileRecoveryDetailPane final : public QWidget {
    Q_OBJECT
public:
    FileRecoveryDetailPane(const FileRecoveryItem& item, const FileRecoverySheetColors& colors,
                           QWidget* parent = nullptr);

    const FileRecoveryItem& item() const { return m_item; }
    // Enables Open copy, Export and Remove by the row's flags and whether a recovery action may run now.
    void setActionsAllowed(bool allowed);

    // The panel's sections in the order shown, each named by its heading's key; the previews' value is a
    // read-only text view, the paths' a read-only text.
    QStringList sectionKeys() const;
    QWidget* section(const QString& key) const;
    QToolButton* openCopyButton() const { return m_openCopy; }
    QToolButton* exportButton() const { return m_export; }
    QPushButton* removeButton() const { return m_remove; }

signals:
    void openRequested(FileRecoveryVariant variant);
    void exportRequested(MarkdownPendingSaveJournal::ExportPart part);
    void removeRequested();

private:
    QWidget* makePanel();
    void addPathSection(const QString& key, const QString& value);
    void addPreviewSection(const QString& key, const QString& text, bool truncated);
    void addOpenEntry(const QString& key, bool listed, FileRecoveryVariant variant);

    FileRecoveryItem m_item;
    FileRecoverySheetColors m_colors;
    QWidget* m_sections = nullptr;
    QToolButton* m_openCopy;
    QToolButton* m_export;
    QPushButton* m_remove;
};

} // namespace lumaroo
