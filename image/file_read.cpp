/*
 * Reads bytes at an offset, through the path's open input session when one exists, otherwise by
 * opening the file directly.
 */
#include "image/file_read.h"

#include "image/input_session.h"
#include "platform/file_api.h"

namespace tabrix {

uint32_t ReadAt(const char* path, uint32_t offset, void* destination, uint32_t count) {
    if (InputSession* session = InputSession::For(path)) return session->ReadAt(offset, destination, count);
    platform::File file = platform::File::OpenForReading(path);
    file.SeekTo(AsFilePosition(offset));
    return file.Read(destination, count);
}

}  // namespace tabrix
