/*
 * Makes small encoded pictures in memory for the image tests: a two-colour image is painted, put
 * through Qt's image writer, and, for the JPEG with a false size, patched afterwards. A failed
 * encoding or a missing frame header is recorded as a non-fatal test failure, so the caller still
 * gets bytes back.
 */
#include "ImageTestFiles.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

#include <gtest/gtest.h>

namespace lumaroo::ImageTestFiles {

QImage twoColourImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, Qt::red);
    return image;
}

QByteArray encoded(const QImage& image, const char* format, QImageIOHandler::Transformations transformation)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setTransformation(transformation);
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return bytes;
}

QByteArray pngBytes(int width, int height)
{
    return encoded(twoColourImage(width, height), "png");
}

QByteArray jpegClaiming(quint16 width, quint16 height)
{
    QByteArray bytes = encoded(twoColourImage(16, 16), "jpeg");
    // A frame header is FF, the marker, two length bytes and one precision byte, so the height
    // starts at i + 5 and the width at i + 7. The bound keeps i + 8, the width's second byte,
    // inside the array.
    for (qsizetype i = 0; i + 8 < bytes.size(); ++i) {
        const auto marker = quint8(bytes[i + 1]);
        if (quint8(bytes[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            qToBigEndian(height, bytes.data() + i + 5);
            qToBigEndian(width, bytes.data() + i + 7);
            return bytes;
        }
    }
    ADD_FAILURE() << "no frame header in the JPEG";
    return bytes;
}

} // namespace lumaroo::ImageTestFiles
