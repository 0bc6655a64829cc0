// Renders the application's scalable icon into the square PNGs that the icon theme keeps beside it, so the
// pictures a desktop shows at fixed sizes never drift from the drawing.
// Usage: render-icon SOURCE.svg OUTPUT-FOLDER SIZE...   writes OUTPUT-FOLDER/SIZExSIZE/apps/<name>.png

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv)
{
    // No application object: painting paths into an image needs no display, and the build may have none.
    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments.append(QString::fromLocal8Bit(argv[index]));
    if (arguments.size() < 4) {
        std::fprintf(stderr, "usage: render-icon SOURCE.svg OUTPUT-FOLDER SIZE...\n");
        return 2;
    }
    const QString source = arguments.at(1);
    QSvgRenderer renderer(source);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "render-icon: %s is not a drawing Qt can render\n", qPrintable(source));
        return 1;
    }
    const QString name = QFileInfo(source).completeBaseName() + QStringLiteral(".png");
    for (const QString& argument : arguments.mid(3)) {
        bool isNumber = false;
        const int size = argument.toInt(&isNumber);
        if (!isNumber || size <= 0) {
            std::fprintf(stderr, "render-icon: %s is not a size in pixels\n", qPrintable(argument));
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(arguments.at(2)).arg(size);
        const QString target = folder + u'/' + name;
        if (!QDir().mkpath(folder) || !image.save(target, "PNG")) {
            std::fprintf(stderr, "render-icon: cannot write %s\n", qPrintable(target));
            return 1;
        }
    }
    return 0;
}
