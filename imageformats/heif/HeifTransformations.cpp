#include "HeifTransformations.h"

#include <QColorSpace>
#include <QFile>
#include <QHash>
#include <QTransform>

namespace {

// The item properties of a phone's photo take a few hundred bytes; a meta box larger than
// this is not read.
constexpr qint64 maxMetaBytes = qint64(4) << 20;

quint32 bigEndian32(const uchar *bytes)
{
    return quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | bytes[3];
}

quint64 bigEndian64(const uchar *bytes)
{
    return quint64(bigEndian32(bytes)) << 32 | bigEndian32(bytes + 4);
}

// A box's header at bytes (available of them readable, room of them left in its container):
// its whole size and the header's own; false when it does not fit.
bool readBoxHeader(const uchar *bytes, qint64 available, qint64 room, quint64 &size, int &header)
{
    if (available < 8)
        return false;
    size = bigEndian32(bytes);
    header = 8;
    if (size == 1) {
        if (available < 16)
            return false;
        size = bigEndian64(bytes + 8);
        header = 16;
    } else if (size == 0) {
        size = quint64(room);
    }
    return size >= quint64(header) && size <= quint64(room);
}

// One box inside a byte range: its type and where its body lies.
struct Box
{
    QByteArray type;
    int bodyStart = 0;
    int end = 0;
};

// The boxes of data[begin, end), in order; stops at the first one that does not fit.
QVector<Box> childBoxes(const QByteArray &data, int begin, int end)
{
    QVector<Box> boxes;
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    quint64 size = 0;
    int header = 0;
    for (int at = begin; readBoxHeader(bytes + at, end - at, end - at, size, header); at += int(size))
        boxes.append({data.mid(at + 4, 4), at + header, at + int(size)});
    return boxes;
}

const Box *findBox(const QVector<Box> &boxes, const char *type)
{
    for (const Box &box : boxes) {
        if (box.type == type)
            return &box;
    }
    return nullptr;
}

// The body of the file's top-level meta box, read by skipping over the others (the picture
// data may come first).
QByteArray readMetaBox(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    for (qint64 at = 0; file.seek(at);) {
        const QByteArray start = file.read(16);
        quint64 size = 0;
        int header = 0;
        if (!readBoxHeader(reinterpret_cast<const uchar *>(start.constData()), start.size(), file.size() - at, size, header))
            return QByteArray();
        if (start.mid(4, 4) == "meta") {
            if (qint64(size) > maxMetaBytes || !file.seek(at + header))
                return QByteArray();
            return file.read(qint64(size) - header);
        }
        at += qint64(size);
    }
    return QByteArray();
}

} // namespace

class HeifTransformationsPrivate
{
public:
    bool read = false;
    QHash<quint32, QVector<HeifTransformations::Step>> steps;

    void readProperties(const QByteArray &meta);
};

// meta (a full box) holds iprp, which holds ipco, the properties, and ipma, which gives each
// item its properties by 1-based index into ipco, in the order they apply.
void HeifTransformationsPrivate::readProperties(const QByteArray &meta)
{
    if (meta.size() < 4)
        return;
    const QVector<Box> metaChildren = childBoxes(meta, 4, meta.size());
    const Box *properties = findBox(metaChildren, "iprp");
    if (!properties)
        return;
    const QVector<Box> propertyBoxes = childBoxes(meta, properties->bodyStart, properties->end);
    const Box *container = findBox(propertyBoxes, "ipco");
    const Box *associations = findBox(propertyBoxes, "ipma");
    if (!container || !associations)
        return;
    const QVector<Box> all = childBoxes(meta, container->bodyStart, container->end);
    const auto *bytes = reinterpret_cast<const uchar *>(meta.constData());

    int at = associations->bodyStart;
    const int end = associations->end;
    if (end - at < 8)
        return;
    const int version = bytes[at];
    const bool wideIndex = bytes[at + 3] & 1;
    const quint32 entries = bigEndian32(bytes + at + 4);
    at += 8;
    for (quint32 entry = 0; entry < entries; ++entry) {
        const int idBytes = version < 1 ? 2 : 4;
        if (end - at < idBytes + 1)
            return;
        const quint32 item = idBytes == 2 ? quint32(bytes[at]) << 8 | bytes[at + 1] : bigEndian32(bytes + at);
        at += idBytes;
        const int count = bytes[at++];
        QVector<HeifTransformations::Step> itemSteps;
        for (int k = 0; k < count; ++k) {
            const int indexBytes = wideIndex ? 2 : 1;
            if (end - at < indexBytes)
                return;
            const int index = wideIndex ? (bytes[at] & 0x7f) << 8 | bytes[at + 1] : bytes[at] & 0x7f;
            at += indexBytes;
            if (index < 1 || index > all.size())
                continue;
            const Box &property = all.at(index - 1);
            const bool hasByte = property.end > property.bodyStart;
            if (property.type == "irot" && hasByte)
                itemSteps.append({HeifTransformations::Step::Rotate, bytes[property.bodyStart] & 3});
            else if (property.type == "imir" && hasByte)
                itemSteps.append({HeifTransformations::Step::Mirror, bytes[property.bodyStart] & 1});
            else if (property.type == "clap")
                itemSteps.append({HeifTransformations::Step::Crop, 0});
        }
        steps.insert(item, itemSteps);
    }
    read = true;
}

HeifTransformations::HeifTransformations(const QString &path) : d(new HeifTransformationsPrivate)
{
    d->readProperties(readMetaBox(path));
}

HeifTransformations::~HeifTransformations()
{
    delete d;
}

bool HeifTransformations::isRead() const
{
    return d->read;
}

QVector<HeifTransformations::Step> HeifTransformations::of(quint32 itemId) const
{
    return d->steps.value(itemId);
}

QImage HeifTransformations::applied(const QImage &image, const QVector<Step> &steps)
{
    QImage result = image;
    for (const Step &step : steps) {
        switch (step.kind) {
        case Step::Rotate:
            // Anticlockwise on screen, where Qt's angles turn clockwise.
            if (step.value)
                result = result.transformed(QTransform().rotate(-90 * step.value));
            break;
        case Step::Mirror:
            result = result.mirrored(step.value == 1, step.value == 0);
            break;
        case Step::Crop:
            return QImage();
        }
    }
    result.setColorSpace(image.colorSpace());
    return result;
}
