#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

namespace lumaroo::test {

// An image whose every pixel differs from its neighbours, so that a shift, a flip or a lost row shows.
inline QImage distinctPixels(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba((x * 37) % 256, (y * 59) % 256, (x * y) % 256, 255 - (x + y) % 7));
    return image;
}

// PNG bytes the way a desktop might write them: at 96 dpi, with a text chunk of its own.
inline QByteArray desktopPNG(QImage image)
{
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    image.setText(QStringLiteral("Software"), QStringLiteral("a desktop"));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return data;
}

inline bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QImage decodePNG(const QByteArray& data)
{
    QImage image;
    image.loadFromData(data, "png");
    return image;
}

} // namespace lumaroo::test
