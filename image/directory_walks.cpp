// Directory walks: reads by RVA for the export and import sections.
#include "image/image_file.h"

namespace tabrix {

void CImageFile::ReadStringAtRva(uint32_t, char (&destination)[kStringBufferSize]) const {
    destination[0] = '\0';
}

uint32_t CImageFile::ReadDwordAtRva(uint32_t) const { return 0; }

int CImageFile::CountImportDescriptors() { return 0; }

bool CImageFile::ReadImportDescriptor(int) { return false; }

int CImageFile::CountThunks() { return 0; }

bool CImageFile::ReadThunk(int) { return true; }

}  // namespace tabrix
