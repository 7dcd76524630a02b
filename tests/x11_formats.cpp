// One tile per format that Debian's maintained modules bring (kimageformat-plugins, libqt5svg5),
// from small files written by other programs here: heif-enc, avifenc, cjxl and ImageMagick,
// plus hand-made OpenRaster and Krita files (zips around a PNG, as those programs write them),
// a camera RAW file as a DNG (the raw format cameras and converters share), a hand-written SVG
// and a GIMP file made once with GIMP (tests/data/xcf).
#include "PageTiles.h"
#include "app/App.h"
#include "AppTestRunner.h"
#include "ui/MainWindow.h"
#include "ui/PictureBox.h"
#include "ScreenshotWindow.h"
#include "Screenshots.h"
#include "app/Settings.h"
#include "ui/UIFolderView.h"
#include "ui/UIThumnailView.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <array>
#include <cmath>

#include <quazip.h>
#include <quazipfile.h>

namespace {

struct Sample
{
    QString file;
    QColor colour;
};

// A 320 x 240 picture of one colour with its format's name on it.
QImage labelled(const QColor &colour, const QString &name)
{
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    QFont font = painter.font();
    font.setPixelSize(40);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, 320, 80), Qt::AlignCenter, name);
    return image;
}

QByteArray pngBytes(const QImage &image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// OpenRaster and Krita files: a zip whose first entry, stored, names the type, and the merged
// picture as a PNG.
bool writeLayeredZip(const QString &path, const QByteArray &mimeType, const QImage &picture)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    QuaZipFile mime(&zip);
    if (!mime.open(QIODevice::WriteOnly, QuaZipNewInfo("mimetype"), nullptr, 0, 0))
        return false;
    mime.write(mimeType);
    mime.close();
    const QList<QPair<QString, QByteArray>> entries{
        {"stack.xml", "<?xml version='1.0' encoding='UTF-8'?>\n<image w=\"320\" h=\"240\"><stack>"
                      "<layer name=\"one\" src=\"data/one.png\" x=\"0\" y=\"0\"/></stack></image>\n"},
        {"data/one.png", pngBytes(picture)},
        {"mergedimage.png", pngBytes(picture)}};
    for (const auto &entry : entries) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.first)))
            return false;
        file.write(entry.second);
        file.close();
    }
    zip.close();
    return zip.getZipError() == 0;
}

// Appends a little-endian TIFF directory entry whose value fits in its four bytes.
void tiffEntry(QDataStream &out, quint16 tag, quint16 type, quint32 count, quint32 value)
{
    out << tag << type << count;
    if (type == 3 && count == 1)
        out << quint16(value) << quint16(0);
    else
        out << value;
}

// A linear DNG as a raw converter stores one: 16-bit linear RGB, uncompressed, with the matrix
// from CIE XYZ to the camera's colours set to sRGB's, so that the camera's colours are sRGB's.
bool writeDng(const QString &path, const QColor &colour)
{
    constexpr quint32 width = 320;
    constexpr quint32 height = 240;
    auto linear = [](int value) {
        const double c = value / 255.0;
        return quint16(qRound(65535 * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4))));
    };
    const std::array<double, 9> xyzToSrgb{3.2406, -1.5372, -0.4986, -0.9689, 1.8758, 0.0415, 0.0557, -0.2040, 1.0570};
    const QByteArray model("picshelf test camera", 21);  // with its terminating zero
    constexpr quint16 entries = 18;
    // Header, directory, then the values too long for an entry, then the pixels.
    const quint32 valuesAt = 8 + 2 + entries * 12 + 4;
    const quint32 bitsAt = valuesAt;
    const quint32 modelAt = bitsAt + 6;
    const quint32 matrixAt = modelAt + quint32(model.size()) + 1;
    const quint32 neutralAt = matrixAt + 9 * 8;
    const quint32 pixelsAt = neutralAt + 3 * 8;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("II", 2);
    out << quint16(42) << quint32(8) << entries;
    tiffEntry(out, 254, 4, 1, 0);                    // the main picture
    tiffEntry(out, 256, 4, 1, width);
    tiffEntry(out, 257, 4, 1, height);
    tiffEntry(out, 258, 3, 3, bitsAt);               // 16 bits a sample
    tiffEntry(out, 259, 3, 1, 1);                    // uncompressed
    tiffEntry(out, 262, 3, 1, 34892);                // linear raw
    tiffEntry(out, 273, 4, 1, pixelsAt);
    tiffEntry(out, 274, 3, 1, 1);                    // upright
    tiffEntry(out, 277, 3, 1, 3);
    tiffEntry(out, 278, 4, 1, height);
    tiffEntry(out, 279, 4, 1, width * height * 6);
    tiffEntry(out, 284, 3, 1, 1);                    // samples interleaved
    out << quint16(50706) << quint16(1) << quint32(4) << quint8(1) << quint8(4) << quint8(0) << quint8(0);
    out << quint16(50707) << quint16(1) << quint32(4) << quint8(1) << quint8(1) << quint8(0) << quint8(0);
    tiffEntry(out, 50708, 2, quint32(model.size()), modelAt);
    tiffEntry(out, 50721, 10, 9, matrixAt);          // colour matrix 1
    tiffEntry(out, 50728, 5, 3, neutralAt);          // white as shot
    tiffEntry(out, 50778, 3, 1, 21);                 // under D65
    out << quint32(0);
    out << quint16(16) << quint16(16) << quint16(16);
    out.writeRawData(model.constData(), model.size());
    out << quint8(0);
    for (double value : xyzToSrgb)
        out << qint32(qRound(value * 10000)) << qint32(10000);
    for (int k = 0; k < 3; ++k)
        out << quint32(1) << quint32(1);
    if (quint32(bytes.size()) != pixelsAt)
        return false;
    const quint16 red = linear(colour.red()), green = linear(colour.green()), blue = linear(colour.blue());
    for (quint32 k = 0; k < width * height; ++k)
        out << red << green << blue;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class FormatsX11Test : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyFormatShowsATile();

private:
    QString write(const QString &file, const QColor &colour);

    QTemporaryDir work;
    QString folder;
    QList<Sample> samples;
    MainWindow *window = nullptr;
};

// Writes file in folder from a labelled PNG by the program for its suffix; returns what failed.
QString FormatsX11Test::write(const QString &file, const QColor &colour)
{
    const QString suffix = QFileInfo(file).suffix();
    const QString path = folder + "/" + file;
    const QImage picture = labelled(colour, suffix.toUpper());
    const QString source = work.path() + "/" + suffix + ".png";
    if (!picture.save(source, "PNG"))
        return "cannot write " + source;
    samples.append({file, colour});
    if (suffix == "dng")
        return writeDng(path, colour) ? QString() : "cannot write " + path;
    if (suffix == "ora" || suffix == "kra")
        return writeLayeredZip(path, suffix == "ora" ? "image/openraster" : "application/x-krita", picture)
            ? QString() : "cannot write " + path;
    QString program;
    QStringList arguments;
    if (suffix == "heic") {
        program = "heif-enc";
        arguments = QStringList{"-q", "90", "-o", path, source};
    } else if (suffix == "avif") {
        program = "avifenc";
        arguments = QStringList{source, path};
    } else if (suffix == "jxl") {
        program = "cjxl";
        arguments = QStringList{source, path};
    } else {
        program = "convert";
        arguments = QStringList{source, suffix == "ras" ? "sun:" + path : path};
    }
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return QString("%1 failed (installed by scripts/install-deps): %2").arg(program, QString(tool.readAll()));
    return QFileInfo(path).size() > 0 ? QString() : program + " wrote nothing";
}

void FormatsX11Test::initTestCase()
{
    QVERIFY(work.isValid());
    folder = work.path() + "/formats";
    QVERIFY(QDir().mkpath(folder));
    const QStringList files{"heic.heic", "avif.avif", "jxl.jxl", "exr.exr", "hdr.hdr", "ora.ora", "kra.kra",
                            "pcx.pcx", "ras.ras", "sgi.sgi", "dng.dng"};
    // Hues spread round the circle, the SVG's last.
    const int hueStep = 360 / (files.size() + 1);
    int hue = 0;
    for (const QString &file : files) {
        const QString failure = write(file, QColor::fromHsv(hue, 120, 235));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        hue += hueStep;
    }
    // SVG, by hand.
    const QColor svgColour = QColor::fromHsv(hue, 120, 235);
    QVERIFY(svgColour.isValid());
    QFile svg(folder + "/svg.svg");
    QVERIFY(svg.open(QIODevice::WriteOnly));
    svg.write(QString("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"320\" height=\"240\">"
                      "<rect width=\"320\" height=\"240\" fill=\"%1\"/>"
                      "<text x=\"160\" y=\"55\" font-size=\"40\" text-anchor=\"middle\">SVG</text></svg>\n")
                  .arg(svgColour.name()).toUtf8());
    svg.close();
    samples.append({"svg.svg", svgColour});
    // GIMP's own format, made once with GIMP.
    QVERIFY(QFile::copy(PICSHELF_TEST_DATA "/xcf/picture.xcf", folder + "/xcf.xcf"));
    samples.append({"xcf.xcf", QColor(0xe0, 0xa0, 0x7a)});
    for (const Sample &sample : samples)
        QVERIFY2(App::imageFormats().contains(QFileInfo(sample.file).suffix()), qPrintable(sample.file));

    window = showScreenshotWindow();
    QVERIFY(window);
}

void FormatsX11Test::cleanupTestCase()
{
    if (window) {
        window->close();
        delete window;
    }
}

void FormatsX11Test::everyFormatShowsATile()
{
    showFolder(folder);
    QTRY_COMPARE_WITH_TIMEOUT(pageTiles(MainWindow::thumbnailView()).size(), samples.size(), 60000);
    for (PictureBox *tile : pageTiles(MainWindow::thumbnailView())) {
        const QString file = QFileInfo(tile->path()).fileName();
        const auto sample = std::find_if(samples.begin(), samples.end(), [&](const Sample &s) { return s.file == file; });
        QVERIFY2(sample != samples.end(), qPrintable(file));
        const QImage image = tile->pixmap(Qt::ReturnByValue).toImage();
        // The tile width at "160 pixel", the picture's 4:3 shape.
        const bool shape = image.width() > 100 && image.width() < 320 && qAbs(image.height() * 4 - image.width() * 3) <= 4;
        QVERIFY2(shape, qPrintable(QString("%1: %2 x %3").arg(file).arg(image.width()).arg(image.height())));
        // Below the label, the picture's colour; the high dynamic range formats keep its hue only,
        // as their modules map linear light back to the screen their own way.
        const QColor colour = image.pixelColor(image.width() / 2, image.height() * 3 / 4);
        // A raw file's light is scaled by its converter: its hue stays.
        const bool highRange = file.endsWith(".exr") || file.endsWith(".hdr") || file.endsWith(".dng");
        const int hueDifference = qAbs(colour.hsvHue() - sample->colour.hsvHue());
        const bool near = highRange ? colour.hsvSaturation() > 30 && qMin(hueDifference, 360 - hueDifference) < 20
            : qAbs(colour.red() - sample->colour.red()) < 40 && qAbs(colour.green() - sample->colour.green()) < 40
                && qAbs(colour.blue() - sample->colour.blue()) < 40;
        QVERIFY2(near, qPrintable(QString("%1: %2 instead of %3").arg(file, colour.name(), sample->colour.name())));
    }
    QTest::qWait(150);
    saveScreenshot("formats-one-tile-each");
}

PICSHELF_APP_TEST_MAIN(FormatsX11Test)
#include "x11_formats.moc"
