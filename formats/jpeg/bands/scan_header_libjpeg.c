/*
 * Lets libjpeg parse the header from memory and copies what the scan walk needs into a plain
 * struct that outlives the decompressor. The order is fixed: zero both structs, install the error
 * handler, read, copy, then destroy. A fatal libjpeg error jumps back into readHeader, which
 * reports it as 0.
 */
#include "formats/jpeg/bands/scan_header_libjpeg.h"

#include <stdint.h>
#include <stdio.h> /* jpeglib.h needs FILE */
#include <string.h>

#include <jpeglib.h>

#include "formats/jpeg/jpeg_error.h"

struct header_reader {
    struct jpeg_decompress_struct decompressor;
    struct quorvex_jpeg_error error;
};

/* libjpeg's state lives in *reader, not in this frame's locals, so it is well defined
 * when error_exit jumps back. */
static int readHeader(struct header_reader* reader, const unsigned char* bytes, size_t size, int* status) {
    j_decompress_ptr cinfo = &reader->decompressor;
    /* The landing point has to be set before the first libjpeg call, since creating the
       decompressor can already fail. */
    if (setjmp(reader->error.landing)) return 0;
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, bytes, (unsigned long)size);
    *status = jpeg_read_header(cinfo, TRUE);
    return 1;
}

/* A missing table leaves *out untouched, so present stays 0 from the caller's memset. */
static void copyTable(const JHUFF_TBL* table, struct quorvex_scan_table* out) {
    int n;
    if (table == NULL) return;
    out->present = 1;
    out->valueCount = 0;
    /* Code lengths run from 1 to 16 bits; entry 0 has no meaning and is forced to 0. */
    for (n = 0; n <= 16; ++n) out->counts[n] = n == 0 ? 0 : table->bits[n];
    for (n = 1; n <= 16; ++n) out->valueCount += table->bits[n];
    if (out->valueCount > 256) out->valueCount = 256; /* libjpeg refuses more; kept in bounds all the same */
    memcpy(out->values, table->huffval, (size_t)out->valueCount);
}

static void copyFacts(const struct jpeg_decompress_struct* cinfo, struct quorvex_scan_facts* facts) {
    int i;
    facts->width = cinfo->image_width;
    facts->height = cinfo->image_height;
    facts->frameComponents = cinfo->num_components;
    facts->scanComponents = cinfo->comps_in_scan;
    for (i = 0; i < cinfo->comps_in_scan && i < 4; ++i) {
        const jpeg_component_info* component = cinfo->cur_comp_info[i];
        facts->components[i].horizontal = component->h_samp_factor;
        facts->components[i].vertical = component->v_samp_factor;
        facts->components[i].dcTable = component->dc_tbl_no;
        facts->components[i].acTable = component->ac_tbl_no;
    }
    for (i = 0; i < 4; ++i) {
        /* All four slots are copied, including ones this scan doesn't use; an undefined slot is a
           null pointer. */
        copyTable(cinfo->dc_huff_tbl_ptrs[i], &facts->dcTables[i]);
        copyTable(cinfo->ac_huff_tbl_ptrs[i], &facts->acTables[i]);
    }
    facts->restartInterval = cinfo->restart_interval;
    facts->progressive = cinfo->progressive_mode ? 1 : 0;
    facts->arithmetic = cinfo->arith_code ? 1 : 0;
    facts->precision = cinfo->data_precision;
}

int quorvex_read_scan_facts(const unsigned char* bytes, size_t size, struct quorvex_scan_facts* facts) {
    struct header_reader reader;
    int status = 0;
    int read;
    const unsigned char* next;

    /* With the memory manager pointer zeroed, the destroy call below works even if creation
       failed. */
    memset(&reader, 0, sizeof reader);
    memset(facts, 0, sizeof *facts);
    reader.decompressor.err = quorvex_jpeg_error_init(&reader.error);
    read = readHeader(&reader, bytes, size, &status) && status == JPEG_HEADER_OK;
    if (read) {
        copyFacts(&reader.decompressor, facts);
        /* After the end of the bytes the source hands out an end-of-image marker of its
         * own; then no scan data follows in the file. */
        next = reader.decompressor.src->next_input_byte;
        /* Compared as integers because next may point into libjpeg's own marker buffer, and
           ordering pointers to unrelated objects is undefined. Standing exactly at the end is
           accepted, giving dataStart == size. */
        if ((uintptr_t)next < (uintptr_t)bytes || (uintptr_t)next - (uintptr_t)bytes > size)
            read = 0;
        else
            facts->dataStart = (size_t)((uintptr_t)next - (uintptr_t)bytes);
    }
    /* Reached on success and failure alike; it frees the Huffman tables, so copyFacts must have
       run by now. */
    jpeg_destroy_decompress(&reader.decompressor);
    return read;
}
