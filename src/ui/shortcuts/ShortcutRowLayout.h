#pragma once

#include <QLayout>
#include <QList>

namespace lumaroo {

// Lays the shortcut bars' buttons out in rows that go on over a further line when the pane is too narrow for
// them, so that every button stays in view and can be pressed. Each row the bar asks for starts a line of its
// own; a divider that would end or start a wrapped line is left out, as it would separate nothing there.
class ShortcutRowLayout final : public QLayout {
    Q_OBJECT
public:
    ShortcutRowLayout(QWidget* parent, int spacing, int lineSpacing);
    ~ShortcutRowLayout() override;

    // The next item starts a new row, however much room the line before it has left.
    void startRow();
    // A thin line between groups of buttons, with a little room of its own on each side.
    void addDivider(QWidget* divider);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // Every row on one line.
    QSize sizeHint() const override;
    // The widest button alone on its line.
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    void invalidate() override;

    static constexpr int dividerPadding = 2;

private:
    struct Entry {
        QLayoutItem* item = nullptr;
        bool startsRow = false;
        bool isDivider = false;
    };

    // Breaks the items into lines within `width` (no limit: each row on one line) and, when `place` is set,
    // moves them there from its top left; returns the size the lines take, margins included.
    QSize arrange(int width, const QPoint* place) const;
    // The entries of each line within `width`, hidden ones left out.
    QList<QList<int>> breakLines(int width) const;
    // A divider left out of every line takes no room where it stays.
    void collapseLeftOutDividers(const QList<QList<int>>& lines, QPoint place) const;
    int entryWidth(const Entry& entry) const;

    QList<Entry> m_entries;
    int m_lineSpacing;
    bool m_nextStartsRow = false;
    mutable int m_cachedWidth = -1;
    mutable int m_cachedHeight = 0;
};

} // namespace lumaroo
