#pragma once

#include <QLabel>

namespace lumaroo {

// A path shown in at most two lines: broken anywhere when it fits in two, else cut in the middle so that
// its start and its file name both stay; the whole path is its tooltip. Selectable, as shown.
class TwoLinePathLabel final : public QLabel {
    Q_OBJECT
public:
    explicit TwoLinePathLabel(QWidget* parent = nullptr);

    void setPath(const QString& path);
    const QString& path() const { return m_path; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void layoutPath();

    QString m_path;
};

} // namespace lumaroo
