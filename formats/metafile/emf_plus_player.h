#pragma once

#include <QImage>

#include "formats/metafile/emf_plus_records.h"
#include "formats/metafile/player.h"

namespace formats::metafile {

// Plays the EMF+ records onto the image: their device pixels are
// those of the header's resolution, placed on the reference device of the enhanced
// metafile and mapped to target pixels through setup.deviceToTarget. The budget bounds
// the work as it does for the GDI records.
PlayResult playPlusRecords(PlusRecordReader& records, QImage& target, const PlaySetup& setup, PlayBudget budget = {});

}  // namespace formats::metafile
