#pragma once

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>

namespace lumaroo::ImageTestFiles {

// Left half red, right half blue: which way it was turned can be read back from the pixels.
QImage twoColourImage(int width, int height);
QByteArray encoded(const QImage& image, const char* format,
                   QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone);
QByteArray pngBytes(int width, int height);
// A JPEG whose frame header claims another size than its few coded pixels: the reader sees the claim.
QByteArray jpegClaiming(quint16 width, quint16 height);

} // namespace lumaroo::ImageTestFiles
