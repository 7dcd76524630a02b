/*
 * Opens a HEIF file through libheif, holds a handle to its primary picture, and picks and decodes
 * one of the thumbnails stored beside it. chooseThumbnail() leaves its choice, with the turn still
 * to be applied, in the private object; readThumbnail() decodes that choice, so it yields a null
 * image unless a choice was made first. libheif applies an item's own transformations, and
 * HeifTransformations supplies the photo's when the thumbnail carries none. Failures come out as
 * invalid sizes or null images.
 */
#include "HeifFile.h"

#include "HeifTransformations.h"

#include <libheif/heif.h>

#include <QColorSpace>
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

// libheif reports these sizes with the item's own transformations already applied, so turnedBy()
// has to account only for steps added here.
QSize shownSize(const heif_image_handle *handle)
{
    return QSize(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle));
}

QSize turnedBy(const QSize &size, const QVector<HeifTransformations::Step> &steps)
{
    // Only an odd total swaps the sides: 320 x 240 with one quarter turn becomes 240 x 320, with
    // two it stays as it is. Mirrors never change the size.
    int quarterTurns = 0;
    for (const HeifTransformations::Step &step : steps) {
        if (step.kind == HeifTransformations::Step::Rotate)
            quarterTurns += step.value;
    }
    return quarterTurns % 2 ? size.transposed() : size;
}

// A Step keeps no crop rectangle and applied() returns a null image for one, so a crop the
// thumbnail lacks cannot be made up afterwards.
bool hasCrop(const QVector<HeifTransformations::Step> &steps)
{
    for (const HeifTransformations::Step &step : steps) {
        if (step.kind == HeifTransformations::Step::Crop)
            return true;
    }
    return false;
}

// The colours a picture's numbers mean: an ICC profile, or the video-style code points phones
// write (Display P3 with sRGB's curve, mostly); invalid when absent or not one Qt can apply.
QColorSpace colourSpaceOf(const heif_image_handle *handle)
{
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        QByteArray icc(int(heif_image_handle_get_raw_color_profile_size(handle)), Qt::Uninitialized);
        if (icc.isEmpty() || heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok)
            return QColorSpace();
        return QColorSpace::fromIccProfile(icc);
    }
    if (type != heif_color_profile_type_nclx)
        return QColorSpace();
    // libheif allocates this profile and the caller frees it, so nothing may return between a
    // successful call and the free below.
    heif_color_profile_nclx *nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || !nclx)
        return QColorSpace();
    // Custom stands for "not recognised" here and for the curve below; if either keeps it, the
    // result is an invalid colour space.
    QColorSpace::Primaries primaries = QColorSpace::Primaries::Custom;
    if (nclx->color_primaries == heif_color_primaries_ITU_R_BT_709_5)
        primaries = QColorSpace::Primaries::SRgb;
    else if (nclx->color_primaries == heif_color_primaries_SMPTE_EG_432_1)
        primaries = QColorSpace::Primaries::DciP3D65;
    QColorSpace::TransferFunction transfer = QColorSpace::TransferFunction::Custom;
    switch (nclx->transfer_characteristics) {
    case heif_transfer_characteristic_IEC_61966_2_1:
    case heif_transfer_characteristic_ITU_R_BT_709_5:
    case heif_transfer_characteristic_ITU_R_BT_601_6:
        transfer = QColorSpace::TransferFunction::SRgb;
        break;
    case heif_transfer_characteristic_linear:
        transfer = QColorSpace::TransferFunction::Linear;
        break;
    default:
        break;
    }
    heif_nclx_color_profile_free(nclx);
    if (primaries == QColorSpace::Primaries::Custom || transfer == QColorSpace::TransferFunction::Custom)
        return QColorSpace();
    return QColorSpace(primaries, transfer);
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
    // This image only borrows libheif's pixels, with stride covering any row padding. The
    // conversion always changes the format and so makes a copy, which lets readThumbnail() release
    // the decoded picture afterwards.
    const QImage wrapped(pixels, width, height, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    return wrapped.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

} // namespace

class HeifFilePrivate
{
public:
    heif_context *context = nullptr;
    Handle primary;
    heif_item_id primaryId = 0;
    QString path;
    // The thumbnail chooseThumbnail() chose, and what turns it as the photo is turned.
    Handle chosen;
    QVector<HeifTransformations::Step> chosenTurn;
};

HeifFile::HeifFile(const QString &path) : d(new HeifFilePrivate)
{
    // Static, so the first HeifFile takes one reference and it is held until the program exits,
    // not once per file.
    static const LibheifReference libheif;
    d->context = heif_context_alloc();
    if (!d->context)
        return;
    d->path = path;
    heif_image_handle *primary = nullptr;
    // The chain stops at the first failure and leaves primary null, which is what isOpen() tests;
    // the destructor still frees the context.
    if (heif_context_read_from_file(d->context, QFile::encodeName(path).constData(), nullptr).code == heif_error_Ok
        && heif_context_get_primary_image_ID(d->context, &d->primaryId).code == heif_error_Ok
        && heif_context_get_primary_image_handle(d->context, &primary).code == heif_error_Ok)
        d->primary.reset(primary);
}

HeifFile::~HeifFile()
{
    // Reset by hand because delete d would release the handles only after their context had been
    // freed.
    d->chosen.reset();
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

QSize HeifFile::chooseThumbnail(const QSize &atLeast)
{
    // Dropping the earlier choice first means that a call finding nothing leaves nothing for
    // readThumbnail().
    d->chosen.reset();
    if (!d->primary)
        return QSize();
    const int count = heif_image_handle_get_number_of_thumbnails(d->primary.get());
    if (count <= 0)
        return QSize();
    // libheif turns each item by the item's own transformations: a thumbnail stored with other
    // ones than the photo's is turned here as the photo is, or not used.
    const HeifTransformations transformations(d->path);
    if (!transformations.isRead())
        return QSize();
    const QVector<HeifTransformations::Step> photoTurn = transformations.of(d->primaryId);
    std::vector<heif_item_id> ids(size_t(count), 0);
    heif_image_handle_get_list_of_thumbnail_IDs(d->primary.get(), ids.data(), count);
    QSize chosenSize;
    for (heif_item_id id : ids) {
        const QVector<HeifTransformations::Step> ownTurn = transformations.of(id);
        QVector<HeifTransformations::Step> extraTurn;
        // Equal steps need nothing more, as libheif applies them itself. A thumbnail without steps
        // takes all of the photo's: with one quarter turn, a stored 320 x 240 counts as 240 x 320.
        // Other differences rule it out.
        if (ownTurn != photoTurn) {
            if (!ownTurn.isEmpty() || hasCrop(photoTurn))
                continue;
            extraTurn = photoTurn;
        }
        heif_image_handle *candidate = nullptr;
        if (heif_image_handle_get_thumbnail(d->primary.get(), id, &candidate).code != heif_error_Ok)
            continue;
        // Takes ownership before the size checks, so a rejected candidate is released at the end
        // of its pass.
        Handle held(candidate);
        const QSize size = turnedBy(shownSize(candidate), extraTurn);
        if (size.width() < atLeast.width() || size.height() < atLeast.height())
            continue;
        // Widths alone decide, and the earlier of two equal ones stays. For at least 200 x 150,
        // among 160 x 120, 512 x 384 and 320 x 240 the first is skipped, the second taken, then
        // replaced by the third.
        if (!d->chosen || size.width() < chosenSize.width()) {
            d->chosen = std::move(held);
            d->chosenTurn = extraTurn;
            chosenSize = size;
        }
    }
    return chosenSize;
}

QImage HeifFile::readThumbnail()
{
    if (!d->chosen)
        return QImage();
    const bool alpha = heif_image_handle_has_alpha_channel(d->chosen.get());
    heif_image *decoded = nullptr;
    // The interleaved layout must agree with the alpha flag given to toQImage(), which reads four
    // bytes a pixel with alpha and three without.
    if (heif_decode_image(d->chosen.get(), &decoded, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr).code != heif_error_Ok)
        return QImage();
    QImage image = toQImage(decoded, alpha);
    heif_image_release(decoded);
    // A thumbnail without a profile of its own has the photo's colours.
    QColorSpace space = colourSpaceOf(d->chosen.get());
    if (!space.isValid())
        space = colourSpaceOf(d->primary.get());
    // Set before the turn, because applied() carries the colour space of its input over to the
    // result.
    image.setColorSpace(space);
    return HeifTransformations::applied(image, d->chosenTurn);
}
