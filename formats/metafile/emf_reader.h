#pragma once

#include <cstdint>
#include <deque>
#include <span>

#include "formats/metafile/metafile.h"
#include "formats/metafile/record.h"

namespace formats::metafile {

// Inside the metafile folder: the enhanced form read into typed records (Metafile is
// the public face of both forms).

// Whether the bytes start like an enhanced metafile: more than 100 bytes, a first word of
// 1 and the signature " EMF" at byte 40.
bool looksLikeEmf(std::span<const std::uint8_t> file);

// The header of an enhanced metafile and its total size in bytes; checks that the file
// holds that many bytes ("Stream read error") and that the header and the chain of
// record sizes hold together ("Metafile is not valid").
struct EmfLayout {
    MetafileInfo info;
    std::uint32_t totalBytes = 0;
};
EmfLayout readEmfLayout(std::span<const std::uint8_t> file);

// The records of an enhanced metafile whose layout was checked, as typed records.
class EmfRecordReader : public RecordSource {
public:
    explicit EmfRecordReader(std::span<const std::uint8_t> emf);
    bool next(Record& out) override;

private:
    std::span<const std::uint8_t> emf_;
    std::uint64_t offset_ = 0;
    std::deque<Record> pending_;  // the further items of a record that holds several
};

}  // namespace formats::metafile
