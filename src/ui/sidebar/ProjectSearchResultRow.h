#pragma once

#include "ui/sidebar/SidebarPalette.h"
#include "workspace/core/ProjectValues.h"

#include <QAbstractButton>

namespace lumaroo {

// One hit of the project search: "name.ext:line" above the hit's line, cut to two lines, on a faint tile.
// The caller decides what pressing it does.
class ProjectSearchResultRow final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ProjectSearchResultRow(QWidget* parent = nullptr);

    const ProjectSearchResult& result() const { return m_result; }
    // The help text comes with the hit: it is localized by the caller, who knows the language.
    void setResult(const ProjectSearchResult& result, const QString& helpText);
    void setSidebarPalette(const SidebarPalette& palette);

    // The file name with its extension, a colon and the line number.
    static QString locationText(const ProjectSearchResult& result);
    // The file name without its last extension, as the hit's help text and the opening status name it.
    static QString fileTitle(const QUrl& url);
    // The snippet as drawn in that width: at most two lines, the second elided when more follows.
    static QStringList snippetLines(const QString& snippet, const QFont& font, int width);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont titleFont() const;
    QFont snippetFont() const;

    ProjectSearchResult m_result;
    SidebarPalette m_palette;
};

} // namespace lumaroo
