#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace korvane {

// libjpeg's own error handler ends the process. This one jumps back to the setjmp() of the function
// driving libjpeg, which then cleans up and reports the failure its own way; warnings are not printed.
//
//     JpegErrors errors;
//     info.err = errors.attach();
//     if (setjmp(errors.jump)) { /* destroy the codec, report errors.message */ }
//
// Between setjmp() and the jump only libjpeg calls and trivially destructible locals may live.
struct JpegErrors
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};

    jpeg_error_mgr* attach();
};

} // namespace korvane
