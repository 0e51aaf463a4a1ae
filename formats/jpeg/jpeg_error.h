/* The error manager shared by JPEG decoding and encoding.
 *
 * libjpeg reports a fatal error by calling error_exit, which must not return. Throwing
 * a C++ exception through libjpeg's C frames is not portable, so error_exit jumps back
 * (longjmp) to a setjmp landing in the C function that drives libjpeg. Only plain C
 * state lives between the setjmp and the jump; the C++ caller turns the code it gets
 * back into the failure "JPEG error #%d". Warnings and messages are silent. */
#ifndef QUORVEX_FORMATS_JPEG_ERROR_H
#define QUORVEX_FORMATS_JPEG_ERROR_H

#include <setjmp.h>
#include <stddef.h>
#include <stdio.h>

#include <jpeglib.h>

#ifdef __cplusplus
extern "C" {
#endif

struct quorvex_jpeg_error {
    struct jpeg_error_mgr manager; /* first, so a pointer to it is a pointer to this */
    jmp_buf landing;
    int code; /* libjpeg's msg_code of the fatal error */
};

/* Sets up the silent error manager; error_exit stores msg_code and jumps to landing. */
struct jpeg_error_mgr* quorvex_jpeg_error_init(struct quorvex_jpeg_error* error);

#ifdef __cplusplus
}
#endif

#endif
