/*
 * Sets up libjpeg's standard error manager so that a fatal error formats its message into
 * JpegErrors::message and longjmps to jump, while warnings print nothing.
 */
#include "core/JpegErrors.h"

namespace korvane {

namespace {
[[noreturn]] void jumpBack(j_common_ptr codec)
{
    // The cast works because manager is the first member of JpegErrors.
    auto* errors = reinterpret_cast<JpegErrors*>(codec->err);
    (*codec->err->format_message)(codec, errors->message);
    std::longjmp(errors->jump, 1);
}

void stayQuiet(j_common_ptr) {}
} // namespace

jpeg_error_mgr* JpegErrors::attach()
{
    jpeg_std_error(&manager);
    manager.error_exit = jumpBack;
    manager.output_message = stayQuiet;
    return &manager;
}

} // namespace korvane
