// Where an image's addresses lead: its ImageBase in the layout read,
// virtual addresses turned into RVAs, the section an RVA falls in, and how
// a bounded walk of a loader structure ended. The loader parts (TLS, load
// configuration, delay-load and bound imports) read through these.
#pragma once

#include <cstdint>
#include <string>

#include "image/image_file.h"

namespace tabrix {

// Why a bounded walk stopped.
enum class WalkEnd {
    Complete,      // its terminator, or the count it was given
    DirectoryEnd,  // the data directory's Size ended it first
    FileEnd,       // the file ended inside it
    Cap,           // it reached the walk's cap
    NotMapped,     // its start lies in no section, nor in the headers
};

// NumberOfRvaAndSizes of the optional header in the layout read.
uint32_t NumberOfRvaAndSizesOf(const CImageFile& image);
// Whether the loader looks at data directory index: only those below
// NumberOfRvaAndSizes are.
inline bool DirectoryCounted(const CImageFile& image, int index) {
    return static_cast<uint32_t>(index) < NumberOfRvaAndSizesOf(image);
}
// Data directory index as the loader reads it: the entry as stored, or
// all zero (no directory) when it lies at or past NumberOfRvaAndSizes.
IMAGE_DATA_DIRECTORY LoaderDirectory(const CImageFile& image, int index);

// ImageBase of the optional header in the layout read.
uint64_t ImageBaseOf(const CImageFile& image);
// Pointer-sized fields: 4 bytes in PE32, 8 in PE32+.
inline uint32_t PointerSizeOf(const CImageFile& image) { return image.ThunkSize(); }

// A virtual address as an RVA: false when it lies below ImageBase or 4 GiB
// or more above it.
bool VaToRva(const CImageFile& image, uint64_t va, uint32_t& rva);

// The index of the section whose memory holds rva (VirtualAddress up to
// the larger of VirtualSize and SizeOfRawData, summed modulo 2^32 as every
// RVA here); the last such section of the whole table (AllSections), as
// RvaToFileOffset decides; -1 when none does.
int SectionIndexOfRva(const CImageFile& image, uint32_t rva);

// Up to maxLength bytes from the file offset on, to the first NUL or the
// file's end; a name read this way is never longer than the import walk's.
std::string ReadStringAt(const CImageFile& image, uint64_t offset, uint32_t maxLength = kStringBufferSize - 1);

// Little-endian value of size bytes (at most 8) at bytes.
uint64_t LittleEndianAt(const uint8_t* bytes, uint32_t size);

}  // namespace tabrix
