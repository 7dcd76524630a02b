#include "HeifFile.h"

#include <libheif/heif.h>

#include <QFile>
#include <memory>
#include <vector>

namespace {

// libheif's plugins live while someone holds a reference; Qt's HEIF module takes and drops its
// own around each picture, which would unload them under us when it drops the last one.
class LibheifReference
{
public:
    LibheifReference() { heif_init(nullptr); }
    ~LibheifReference() { heif_deinit(); }
};

struct HandleRelease
{
    void operator()(heif_image_handle *handle) const { heif_image_handle_release(handle); }
};
using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;

QSize shownSize(const heif_image_handle *handle)
{
    return QSize(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle));
}

bool isPortrait(const QSize &size)
{
    return size.height() > size.width();
}

// Copies a decoded interleaved picture out of libheif's planes.
QImage toQImage(const heif_image *picture, bool alpha)
{
    int stride = 0;
    const uint8_t *pixels = heif_image_get_plane_readonly(picture, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(picture, heif_channel_interleaved);
    const int height = heif_image_get_height(picture, heif_channel_interleaved);
    if (!pixels || width <= 0 || height <= 0)
        return QImage();
    const QImage wrapped(pixels, width, height, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    return wrapped.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

} // namespace

class HeifFilePrivate
{
public:
    heif_context *context = nullptr;
    Handle primary;
};

HeifFile::HeifFile(const QString &path) : d(new HeifFilePrivate)
{
    static const LibheifReference libheif;
    d->context = heif_context_alloc();
    if (!d->context)
        return;
    heif_image_handle *primary = nullptr;
    if (heif_context_read_from_file(d->context, QFile::encodeName(path).constData(), nullptr).code == heif_error_Ok
        && heif_context_get_primary_image_handle(d->context, &primary).code == heif_error_Ok)
        d->primary.reset(primary);
}

HeifFile::~HeifFile()
{
    d->primary.reset();
    if (d->context)
        heif_context_free(d->context);
    delete d;
}

bool HeifFile::isOpen() const
{
    return d->primary != nullptr;
}

QSize HeifFile::size() const
{
    return d->primary ? shownSize(d->primary.get()) : QSize();
}

QImage HeifFile::thumbnail(const QSize &atLeast) const
{
    if (!d->primary)
        return QImage();
    const int count = heif_image_handle_get_number_of_thumbnails(d->primary.get());
    if (count <= 0)
        return QImage();
    std::vector<heif_item_id> ids(size_t(count), 0);
    heif_image_handle_get_list_of_thumbnail_IDs(d->primary.get(), ids.data(), count);
    Handle chosen;
    for (heif_item_id id : ids) {
        heif_image_handle *candidate = nullptr;
        if (heif_image_handle_get_thumbnail(d->primary.get(), id, &candidate).code != heif_error_Ok)
            continue;
        Handle held(candidate);
        const QSize size = shownSize(candidate);
        if (size.width() < atLeast.width() || size.height() < atLeast.height())
            continue;
        if (!chosen || size.width() < shownSize(chosen.get()).width())
            chosen = std::move(held);
    }
    // libheif turns a thumbnail by its own transformations; one stored without them would show
    // a portrait photo lying on its side, so a thumbnail of another shape is not used.
    if (!chosen || isPortrait(shownSize(chosen.get())) != isPortrait(size()))
        return QImage();
    const bool alpha = heif_image_handle_has_alpha_channel(chosen.get());
    heif_image *decoded = nullptr;
    if (heif_decode_image(chosen.get(), &decoded, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr).code != heif_error_Ok)
        return QImage();
    const QImage image = toQImage(decoded, alpha);
    heif_image_release(decoded);
    return image;
}
