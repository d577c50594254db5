// The record as the loader reads it, whatever layout the report chose: the
// layout its Magic gives, the section table where SizeOfOptionalHeader
// puts it. Hashes that name an image (imphash, exphash) must not change
// with the report's reading, so they read through this view.
#pragma once

#include <memory>

#include "image/image_file.h"

namespace tabrix {

class LoaderView {
public:
    // image itself when it was read so already; otherwise a twin record
    // read so from the same file.
    explicit LoaderView(const CImageFile& image);
    const CImageFile& operator*() const { return *m_view; }
    const CImageFile* operator->() const { return m_view; }
    // The optional header's NumberOfRvaAndSizes in the loader's layout.
    uint32_t NumberOfRvaAndSizes() const;

private:
    std::unique_ptr<CImageFile> m_twin;
    const CImageFile* m_view = nullptr;
};

}  // namespace tabrix
