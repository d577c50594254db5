// The import hash (imphash) and the export hash (exphash) of an image,
// computed as pefile's get_imphash() and get_exphash() compute them, so
// that the values match the ones sample stores and scanning services
// keep. docs/REPORT_FORMAT.md states the rules; in short:
//   imphash: MD5 of "module.function" entries joined by commas, in
//     descriptor and thunk order, all lowercase, the module's extension
//     dropped when it is .dll, .ocx or .sys, a function imported by
//     ordinal named from the tables of image/ordinal_names.h or "ordN";
//     delay-load imports do not count.
//   exphash: SHA-256 of the lowercase export names joined by commas, in
//     the order of the name pointer table.
// pefile reads a table the way its parser does, with its own stops for
// damaged tables; the walks here keep those stops, since a different stop
// gives a different hash.
#pragma once

#include <string>

#include "image/image_file.h"
#include "platform/digest.h"

namespace tabrix {

struct NameListHash {
    bool present = false;   // the image has entries to hash
    std::string absence;    // why not, when not present
    std::string list;       // the text hashed
    platform::DigestResult digest;
};

NameListHash ComputeImphash(const CImageFile& image);
NameListHash ComputeExphash(const CImageFile& image);

}  // namespace tabrix
