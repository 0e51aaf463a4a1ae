#include "formats/metafile/metafile.h"

#include <QGuiApplication>
#include <QImage>

#include "platform/error.h"
#include "formats/metafile/emf_plus_player.h"
#include "formats/metafile/emf_plus_records.h"
#include "formats/metafile/emf_reader.h"
#include "formats/metafile/player.h"
#include "formats/metafile/wmf_converter.h"

namespace formats::metafile {

using platform::PixelFormat;
using platform::Raster;
using platform::Rect;

Metafile::Metafile(std::vector<std::uint8_t> fileBytes) : bytes_(std::move(fileBytes)) {
    if (looksLikeEmf(bytes_)) {
        const EmfLayout layout = readEmfLayout(bytes_);
        info_ = layout.info;
        bytes_.resize(layout.totalBytes);  // what lies behind the total size is not the metafile's
        bytes_.shrink_to_fit();
        drawsFromPlus_ = drawsFromPlusRecords(bytes_);
    } else {
        info_ = readWmfLayout(bytes_);
    }
}

std::unique_ptr<RecordSource> Metafile::records() const {
    if (info_.kind == MetafileKind::Enhanced) return std::make_unique<EmfRecordReader>(bytes_);
    return std::make_unique<WmfConverter>(bytes_, info_);
}

void Metafile::play(Raster& target24, Rect dest) const {
    if (target24.format() != PixelFormat::Rgb24 || target24.empty() || dest.width() <= 0 || dest.height() <= 0) return;
    // The image paints straight into the raster's rows.
    QImage image(target24.bits(), target24.width(), target24.height(), static_cast<qsizetype>(target24.stride()),
                 QImage::Format_RGB888);
    image.setDotsPerMeterX(3780);  // 96 pixels per inch, so font sizes in points map to pixels
    image.setDotsPerMeterY(3780);

    PlaySetup setup;
    setup.handleCount = info_.handleCount;
    setup.drawText = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    const double spanX = dest.width() - 1;
    const double spanY = dest.height() - 1;
    if (info_.kind == MetafileKind::Enhanced) {
        // The frame, in hundredths of a millimetre, converted to reference-device pixels,
        // is what lands on dest.
        const double pixelsPerHmmX = info_.referencePixels.x / (100.0 * info_.referenceMillimetres.x);
        const double pixelsPerHmmY = info_.referencePixels.y / (100.0 * info_.referenceMillimetres.y);
        const double frameLeft = info_.frame.left * pixelsPerHmmX;
        const double frameTop = info_.frame.top * pixelsPerHmmY;
        const double frameWidth = static_cast<double>(info_.nominalWidth) * pixelsPerHmmX;
        const double frameHeight = static_cast<double>(info_.nominalHeight) * pixelsPerHmmY;
        if (frameWidth == 0 || frameHeight == 0) return;
        const double sx = spanX / frameWidth;
        const double sy = spanY / frameHeight;
        setup.deviceToTarget = QTransform(sx, 0, 0, sy, dest.left - frameLeft * sx, dest.top - frameTop * sy);
        setup.referencePixels = info_.referencePixels;
        setup.referenceMillimetres = info_.referenceMillimetres;
    } else {
        // The device is the screen the picture is sized for: its box, as the window, maps
        // onto the picture's size in pixels there, which is then scaled onto dest.
        if (info_.widthPixels == 0 || info_.heightPixels == 0) return;
        setup.referencePixels = {960, 960};  // a 96 pixels per inch screen, over 254 mm
        setup.referenceMillimetres = {254, 254};
        setup.viewportExtent = {info_.widthPixels, info_.heightPixels};
        const double sx = spanX / info_.widthPixels;
        const double sy = spanY / info_.heightPixels;
        setup.deviceToTarget = QTransform(sx, 0, 0, sy, dest.left, dest.top);
    }
    if (drawsFromPlus_) {
        PlusRecordReader plus(bytes_);
        playPlusRecords(plus, image, setup);
        return;
    }
    std::unique_ptr<RecordSource> source = records();
    playRecords(*source, image, setup);
}

}  // namespace formats::metafile
