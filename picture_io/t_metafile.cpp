/*
 * Passes size and drawing on to a metafile object built from the file's bytes; each draw plays it
 * anew.
 */
#include "picture_io/t_metafile.h"

namespace picture_io {

TMetafile::TMetafile(std::vector<std::uint8_t> fileBytes) : metafile_(std::move(fileBytes)) {}

int TMetafile::width() const { return metafile_.info().widthPixels; }
int TMetafile::height() const { return metafile_.info().heightPixels; }

void TMetafile::draw(platform::Raster& target, platform::Rect dest) { metafile_.play(target, dest); }

}  // namespace picture_io
