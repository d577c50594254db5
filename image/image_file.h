// CImageFile: the in-memory record of one PE32 image's headers.
//
// The record loads anything long enough and validates nothing: no magic
// number, signature, size or count is compared; whatever the file holds is
// copied and later printed. The load steps, the walks and the report's file
// size all read the input through one ImageInput, which the record owns: the
// file is opened by the first read and stays open, read-only and shared for
// reading only, until the name changes or the record ends.
//
// By default every image is read in the PE32 layout, whatever its Magic
// says. Asked to (LayoutChoice::Auto), the record reads an image the way
// the Windows loader does: a Magic of 0x20B gives the PE32+ layout, with
// its 240-byte optional header and 8-byte import thunks, and the section
// table starts behind SizeOfOptionalHeader bytes.
#pragma once

#include <cstdint>
#include <memory>

#include "image/image_input.h"
#include "image/image_layout.h"
#include "image/pe_structs.h"
#include "image/section_ranges.h"
#include "image/section_table.h"
#include "platform/status.h"

namespace tabrix {

class FileByteCounts;
struct FileDigests;

// The longest string a walk delivers, terminator included.
constexpr int kStringBufferSize = 256;

class CImageFile {
public:
    CImageFile() = default;
    CImageFile(const CImageFile&) = delete;
    CImageFile& operator=(const CImageFile&) = delete;

    void SetFileName(const char* path);
    // Reads the image from size bytes at data instead of the named file;
    // the name stays the one the report shows. Given after the name, and
    // kept unchanged by the caller until the record ends or the name
    // changes.
    void SetInputBytes(const void* data, size_t size);
    const char* FileName() const { return m_fileName ? m_fileName.get() : ""; }

    // Chosen before the load steps run; LayoutChoice::Pe32 when not set.
    void SetLayoutChoice(LayoutChoice choice) { m_layoutChoice = choice; }
    // The layout ReadOptionalHeader settled on.
    ImageLayout Layout() const { return m_layout; }
    // "pe32" or "pe32+", for texts that name the layout read.
    const char* LayoutName() const;
    // True when Magic says PE32+ but the image was read in the PE32 layout.
    bool Pe32PlusReadAsPe32() const;
    // The data directories of the optional header in the layout read.
    const IMAGE_DATA_DIRECTORY (&DataDirectories() const)[IMAGE_NUMBEROF_DIRECTORY_ENTRIES];
    // Calls visit with the optional header in the layout read:
    // m_optionalHeader or m_optionalHeader64.
    template <typename Visitor>
    void VisitOptionalHeader(Visitor&& visit) const {
        if (m_layout == ImageLayout::Pe32Plus)
            visit(m_optionalHeader64);
        else
            visit(m_optionalHeader);
    }
    // The width of an import thunk, and its by-ordinal flag: 4 bytes and
    // bit 31 in PE32, 8 bytes and bit 63 in PE32+.
    uint32_t ThunkSize() const { return m_layout == ImageLayout::Pe32Plus ? 8 : 4; }
    uint64_t OrdinalFlag() const {
        return m_layout == ImageLayout::Pe32Plus ? IMAGE_ORDINAL_FLAG64 : IMAGE_ORDINAL_FLAG32;
    }

    // Opens the input file now rather than at the first read; the system's
    // reason when it cannot be opened.
    platform::Status OpenInput() { return m_input.Open(); }

    // The load steps, to be run in this order; each is true when every
    // byte it asked for arrived.
    bool ReadDosHeader();
    bool ReadSignature();
    bool ReadFileHeader();
    bool ReadOptionalHeader();
    bool ReadSectionHeaders();
    bool ReadExportDirectory();

    // The file offset the section table gives for an RVA; 0 when no
    // section holds it. Answered from the ranges ReadSectionHeaders builds.
    uint32_t RvaToFileOffset(uint32_t rva) const;
    // Builds the ranges RvaToFileOffset answers from, out of the held
    // entries of m_sectionHeaders; ReadSectionHeaders calls it, and so must
    // whoever fills the table by other means.
    void IndexSectionHeaders();
    // How many section-table entries the record holds and walks.
    int HeldSectionCount() const;
    // The whole table, NumberOfSections entries as far as the file holds
    // them, read at the first ask: the optional parts' view. Its first 96
    // entries are the record's.
    const SectionTable& AllSections() const;

    // The directory walks' reads by RVA (image/export_walk.h,
    // image/import_walk.h): a string cut to the buffer, and a 32-bit value.
    void ReadStringAtRva(uint32_t rva, char (&destination)[kStringBufferSize]) const;
    uint32_t ReadDwordAtRva(uint32_t rva) const;
    // Reads count bytes from `along` bytes into a table that starts at the
    // file offset, as the load steps read: an offset of 2^31 or more cannot
    // be positioned to, and the table is read from the start of the file.
    // Returns how many bytes arrived.
    uint32_t ReadTable(uint32_t offset, void* destination, uint32_t count, uint64_t along = 0) const {
        return m_input.Read(offset, destination, count, along);
    }

    // Reads up to count bytes from the file offset on, as the optional
    // parts read: no quirk of the header reading applies. Returns how
    // many bytes arrived: fewer at the file's end, none past it.
    uint32_t ReadAt(uint64_t offset, void* destination, uint32_t count) const {
        return m_input.ReadAt(offset, destination, count);
    }
    // ReadAt that a second thread may call while the first reads on, when
    // CanReadBeside() says it can (a mapped regular file).
    bool CanReadBeside() const { return m_input.CanReadBeside(); }
    uint32_t ReadBeside(uint64_t offset, void* destination, uint32_t count) const {
        return m_input.ReadBeside(offset, destination, count);
    }
    // The file offset of an RVA, by the section rule of RvaToFileOffset
    // over the whole table (AllSections), with an RVA below the first
    // section's start (in the headers) read at the same offset; false when
    // no section and not the headers hold it.
    bool FileOffsetOfRva(uint32_t rva, uint32_t& offset) const;
    // The input file's size, all 64 bits; 0 when it cannot be opened.
    uint64_t InputSize() const { return m_input.Size64(); }

    // The input file's size, low 32 bits; false when it cannot be opened.
    bool InputFileSize(uint32_t& size) const { return m_input.Size(size); }
    // True when the input file is not in the state it was opened in (cut
    // short, written to, replaced): a report of it cannot be trusted.
    bool InputChanged() const { return m_input.Changed(); }
    // Why the input's reads came up short other than by its end: it could
    // not be opened, or the system failed a read. Ok otherwise.
    platform::Status InputError() const { return m_input.Error(); }

    IMAGE_FILE_HEADER m_fileHeader{};
    IMAGE_DOS_HEADER m_dosHeader{};
    IMAGE_SECTION_HEADER m_sectionHeaders[kMaxSectionHeaders]{};
    // The optional header in the PE32 layout. When the image is read as
    // PE32+ it holds the same bytes taken in the PE32 layout, and the
    // values are those of m_optionalHeader64.
    IMAGE_OPTIONAL_HEADER32 m_optionalHeader{};
    IMAGE_OPTIONAL_HEADER64 m_optionalHeader64{};
    IMAGE_EXPORT_DIRECTORY m_exportDirectory{};
    uint32_t m_signature = 0;
    std::unique_ptr<char[]> m_fileName;
    // The byte counts the entropy and checksum measures share
    // (image/file_byte_counts.h), once taken; dropped when the file, its
    // DOS header or its section table is read anew.
    mutable std::shared_ptr<const FileByteCounts> m_byteCounts;
    // AllSections, once read; dropped with the record's table.
    mutable std::shared_ptr<const SectionTable> m_allSections;
    // The file's digests (image/file_digests.h), once taken; dropped with
    // the byte counts.
    mutable std::shared_ptr<const FileDigests> m_fileDigests;

private:
    template <typename T>
    bool ReadStructure(uint32_t offset, T& destination, uint64_t further = 0) const {
        return m_input.Read(offset, &destination, sizeof destination, further) == sizeof destination;
    }
    uint32_t SectionTableOffset() const;

    // Reads may happen in const walks; the input's state is no part of
    // the record's value.
    mutable ImageInput m_input;
    SectionRanges m_sectionRanges;
    LayoutChoice m_layoutChoice = LayoutChoice::Pe32;
    ImageLayout m_layout = ImageLayout::Pe32;
};

}  // namespace tabrix
