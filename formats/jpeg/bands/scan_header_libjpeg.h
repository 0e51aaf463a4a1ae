/* The scan header as libjpeg reads it: jpeg_read_header over the file's bytes, with its
 * fatal errors landing by longjmp in the C file that calls it. */
#ifndef QUORVEX_FORMATS_JPEG_BANDS_SCAN_HEADER_LIBJPEG_H
#define QUORVEX_FORMATS_JPEG_BANDS_SCAN_HEADER_LIBJPEG_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct quorvex_scan_table {
    int present;
    unsigned char counts[17]; /* counts[n]: codes of n bits */
    unsigned char values[256];
    int valueCount;
};

struct quorvex_scan_component {
    int horizontal, vertical, dcTable, acTable;
};

struct quorvex_scan_facts {
    unsigned width, height;
    int frameComponents, scanComponents;
    struct quorvex_scan_component components[4]; /* in scan order */
    struct quorvex_scan_table dcTables[4], acTables[4];
    unsigned restartInterval;
    int progressive, arithmetic, precision;
    size_t dataStart; /* where libjpeg's source stands after the header */
};

/* 1 when libjpeg read a header up to a scan, 0 when it refused the bytes (or found no scan,
 * or its source stood outside the bytes afterwards). */
int quorvex_read_scan_facts(const unsigned char* bytes, size_t size, struct quorvex_scan_facts* facts);

#ifdef __cplusplus
}
#endif

#endif
