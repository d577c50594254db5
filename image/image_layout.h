// How an image's optional header is read, and the layout it was read in.
// A header of its own, free of the on-disk structures, so the report run's
// callers can name the choice beside <windows.h>, whose macros share those
// structures' names.
#pragma once

namespace tabrix {

// How the optional header is to be read.
enum class LayoutChoice {
    Pe32,  // always in the PE32 layout, whatever Magic says (--layout pe32)
    Auto,  // in the layout its Magic names, as the Windows loader reads it: the default
};

// The layout an image was read in.
enum class ImageLayout { Pe32, Pe32Plus };

}  // namespace tabrix
