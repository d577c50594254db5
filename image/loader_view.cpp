#include "image/loader_view.h"

namespace tabrix {

namespace {

bool ReadAsTheLoaderDoes(const CImageFile& image) {
    bool wantsPe32Plus = image.m_optionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    if (wantsPe32Plus != (image.Layout() == ImageLayout::Pe32Plus)) return false;
    // The PE32 reading puts the section table behind 224 bytes of optional
    // header; the loader behind SizeOfOptionalHeader.
    return image.Layout() == ImageLayout::Pe32Plus ||
           image.m_fileHeader.SizeOfOptionalHeader == sizeof(IMAGE_OPTIONAL_HEADER32);
}
}  // namespace

LoaderView::LoaderView(const CImageFile& image) : m_view(&image) {
    if (ReadAsTheLoaderDoes(image)) return;
    m_twin = std::make_unique<CImageFile>();
    m_twin->SetFileName(image.FileName());
    m_twin->SetLayoutChoice(LayoutChoice::Auto);
    // The steps as far as they go; a short one leaves zeros, as it would
    // have in the record itself.
    if (m_twin->ReadDosHeader() && m_twin->ReadSignature() && m_twin->ReadFileHeader() &&
        m_twin->ReadOptionalHeader())
        m_twin->ReadSectionHeaders();
    m_view = m_twin.get();
}

uint32_t LoaderView::NumberOfRvaAndSizes() const {
    return m_view->Layout() == ImageLayout::Pe32Plus ? m_view->m_optionalHeader64.NumberOfRvaAndSizes
                                                     : m_view->m_optionalHeader.NumberOfRvaAndSizes;
}

}  // namespace tabrix
