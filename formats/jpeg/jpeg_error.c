/*
 * Starts from libjpeg's standard error manager and replaces three of its hooks, so a fatal error
 * jumps to the landing and nothing is printed. The landing must be armed with setjmp before a
 * libjpeg call that can fail.
 */
#include "formats/jpeg/jpeg_error.h"

static void exitWithCode(j_common_ptr cinfo) {
    struct quorvex_jpeg_error* error = (struct quorvex_jpeg_error*)cinfo->err;
    error->code = error->manager.msg_code;
    longjmp(error->landing, 1);
}

static void emitNothing(j_common_ptr cinfo, int level) {
    (void)level;
    /* Warnings still count, as libjpeg's own manager does, but say nothing. */
    if (level < 0) cinfo->err->num_warnings++;
}

static void outputNothing(j_common_ptr cinfo) { (void)cinfo; }

struct jpeg_error_mgr* quorvex_jpeg_error_init(struct quorvex_jpeg_error* error) {
    struct jpeg_error_mgr* manager = jpeg_std_error(&error->manager);
    manager->error_exit = exitWithCode;
    manager->emit_message = emitNothing;
    manager->output_message = outputNothing;
    error->code = 0;
    return manager;
}
