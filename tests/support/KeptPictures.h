#pragma once

// Pictures a person looks at after a run of the window tests: they stay beside the build (or where
// LUMAROO_SHOTS_DIR says), so a change to what a window shows can be seen, not only measured.

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QWidget>

namespace lumaroo::test {

inline QString pictureFilePath(const QString& name)
{
    const QString named = qEnvironmentVariable("LUMAROO_SHOTS_DIR");
#ifdef LUMAROO_WINDOW_TEST_OUTPUT_DIR
    const QString folder = named.isEmpty() ? QStringLiteral(LUMAROO_WINDOW_TEST_OUTPUT_DIR) : named;
#else
    const QString folder = named.isEmpty() ? QDir::temp().filePath(QStringLiteral("lumaroo-pictures")) : named;
#endif
    QDir().mkpath(folder);
    return QDir(folder).filePath(name);
}

inline void keepPicture(QWidget* widget, const QString& name)
{
    widget->grab().save(pictureFilePath(name));
}

// The whole screen, with the windows of other programs on it (an input method's candidate list) and what the
// X server really shows of ours (a window nobody painted stays black there, whatever a widget grab says).
inline void keepScreenPicture(const QString& name)
{
    if (QScreen* screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(pictureFilePath(name));
}

} // namespace lumaroo::test
