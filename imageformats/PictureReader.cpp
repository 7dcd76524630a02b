#include "PictureReader.h"

#include "dds/QDdsPlugin.h"
#include "heif/HeifFile.h"
#include "psd/QPsdPlugin.h"
#include "xyz/QXyzPlugin.h"

#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>
#include <QList>
#include <QVariant>
#include <memory>

namespace {

struct OwnReader
{
    const QImageIOPlugin &plugin;
    QByteArray format;
};

// Our readers, asked in turn by content; each is stateless, so one of each serves every thread.
const QList<OwnReader> &ownReaders()
{
    static const QPsdPlugin psd;
    static const QDdsPlugin dds;
    static const QXyzPlugin xyz;
    static const QList<OwnReader> readers{{psd, "psd"}, {dds, "dds"}, {xyz, "xyz"}};
    return readers;
}

// Some readers accept a scaled size but decode in full first (PNG does), so only those known
// to decode at the smaller size count.
bool isScalableFormat(const QByteArray &format)
{
    static const QList<QByteArray> formats{"jpeg", "webp", "svg", "svgz"};
    return formats.contains(format);
}

bool isHeif(const QByteArray &format)
{
    return format == "heic" || format == "heif";
}

QSize turned(const QSize &size, QImageIOHandler::Transformations transformation)
{
    return transformation & QImageIOHandler::TransformationRotate90 ? size.transposed() : size;
}

} // namespace

class PictureReaderPrivate
{
public:
    QFile file;
    // One of our readers on file, when it takes the file; Qt's choice otherwise.
    std::unique_ptr<QImageIOHandler> own;
    std::unique_ptr<QImageReader> reader;
    std::unique_ptr<HeifFile> heif;
};

PictureReader::PictureReader(const QString &path) : d(new PictureReaderPrivate)
{
    d->file.setFileName(path);
    if (d->file.open(QIODevice::ReadOnly)) {
        for (const OwnReader &reader : ownReaders()) {
            if (reader.plugin.capabilities(&d->file, QByteArray()) & QImageIOPlugin::CanRead) {
                d->own.reset(reader.plugin.create(&d->file, reader.format));
                return;
            }
        }
        d->file.close();
    }
    d->reader.reset(new QImageReader(path));
    d->reader->setAutoTransform(true);
    if (isHeif(d->reader->format())) {
        d->heif.reset(new HeifFile(path));
        if (!d->heif->isOpen())
            d->heif.reset();
    }
}

PictureReader::~PictureReader()
{
    delete d;
}

QByteArray PictureReader::format() const
{
    return d->own ? d->own->format() : d->reader->format();
}

QSize PictureReader::size() const
{
    if (d->own)
        return d->own->supportsOption(QImageIOHandler::Size) ? d->own->option(QImageIOHandler::Size).toSize() : QSize();
    // Qt's HEIC module decodes the whole picture to tell its size.
    if (d->heif)
        return d->heif->size();
    return turned(d->reader->size(), d->reader->transformation());
}

bool PictureReader::decodesAtReducedScale() const
{
    return !d->own && d->reader->supportsOption(QImageIOHandler::ScaledSize) && isScalableFormat(d->reader->format());
}

void PictureReader::setScaledSize(const QSize &size)
{
    // Qt scales the stored picture, then turns it.
    if (!d->own)
        d->reader->setScaledSize(turned(size, d->reader->transformation()));
}

QSize PictureReader::chooseEmbeddedThumbnail(const QSize &atLeast)
{
    return d->heif ? d->heif->chooseThumbnail(atLeast) : QSize();
}

QImage PictureReader::readEmbeddedThumbnail()
{
    return d->heif ? d->heif->readThumbnail() : QImage();
}

QImage PictureReader::read()
{
    if (!d->own)
        return d->reader->read();
    QImage image;
    return d->own->read(&image) ? image : QImage();
}

bool PictureReader::refused() const
{
    // Our readers took the file by its content, so a failed read is the data's fault.
    if (d->own)
        return true;
    const QImageReader::ImageReaderError error = d->reader->error();
    return error == QImageReader::UnsupportedFormatError || error == QImageReader::InvalidDataError;
}
