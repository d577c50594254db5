// The image record's file name, load steps and RVA translation.
#include "image/image_file.h"

#include <algorithm>
#include <cstring>


namespace tabrix {

namespace {
constexpr uint32_t kSignatureSize = 4;
constexpr uint32_t kOptionalHeaderOffset = kSignatureSize + sizeof(IMAGE_FILE_HEADER);
}  // namespace

void CImageFile::SetFileName(const char* path) {
    size_t length = std::strlen(path);
    m_fileName = std::make_unique<char[]>(length + 1);
    std::memcpy(m_fileName.get(), path, length + 1);
    m_byteCounts.reset();
    m_allSections.reset();
    m_fileDigests.reset();
    m_input.SetPath(m_fileName.get());
}

void CImageFile::SetInputBytes(const void* data, size_t size) {
    m_byteCounts.reset();
    m_input.SetBytes(data, size);
}

bool CImageFile::ReadDosHeader() {
    m_byteCounts.reset();
    m_fileDigests.reset();
    return ReadStructure(0, m_dosHeader);
}

// e_lfanew is signed in the header; offsets are sums modulo 2^32 and a
// negative one is not positioned to (the read then happens at offset 0).
bool CImageFile::ReadSignature() {
    return ReadStructure(static_cast<uint32_t>(m_dosHeader.e_lfanew), m_signature);
}

bool CImageFile::ReadFileHeader() {
    return ReadStructure(static_cast<uint32_t>(m_dosHeader.e_lfanew) + kSignatureSize,
                         m_fileHeader);
}

// The PE32 layout is read first in any case: its Magic decides whether
// the PE32+ layout is read as well, when the choice is Auto.
bool CImageFile::ReadOptionalHeader() {
    uint32_t offset = static_cast<uint32_t>(m_dosHeader.e_lfanew) + kOptionalHeaderOffset;
    m_layout = ImageLayout::Pe32;
    if (!ReadStructure(offset, m_optionalHeader)) return false;
    if (m_layoutChoice != LayoutChoice::Auto || m_optionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) return true;
    m_layout = ImageLayout::Pe32Plus;
    return ReadStructure(offset, m_optionalHeader64);
}

// In the PE32 reading the table starts right behind a 224-byte optional
// header (4 + 20 + 224), and SizeOfOptionalHeader is not consulted; the
// Auto reading starts it behind SizeOfOptionalHeader bytes, as the Windows
// loader does. Both are sums modulo 2^32.
uint32_t CImageFile::SectionTableOffset() const {
    uint32_t optionalSize = m_layoutChoice == LayoutChoice::Auto ? m_fileHeader.SizeOfOptionalHeader
                                                                 : sizeof(IMAGE_OPTIONAL_HEADER32);
    return static_cast<uint32_t>(m_dosHeader.e_lfanew) + kOptionalHeaderOffset + optionalSize;
}

bool CImageFile::ReadSectionHeaders() {
    uint32_t offset = SectionTableOffset();
    // One position, then entry after entry; entries beyond the record's
    // room are neither read nor required.
    int count = HeldSectionCount();
    bool complete = true;
    for (int i = 0; i < count && complete; ++i)
        complete = ReadStructure(offset, m_sectionHeaders[i], uint64_t{sizeof(IMAGE_SECTION_HEADER)} * i);
    IndexSectionHeaders();
    return complete;
}

void CImageFile::IndexSectionHeaders() {
    m_sectionRanges.Build(m_sectionHeaders, HeldSectionCount());
    m_byteCounts.reset();
    m_allSections.reset();
    m_fileDigests.reset();
}

const SectionTable& CImageFile::AllSections() const {
    if (m_allSections) return *m_allSections;
    auto table = std::make_shared<SectionTable>();
    int held = HeldSectionCount();
    table->headers.assign(m_sectionHeaders, m_sectionHeaders + held);
    // Past the record's room, entry after entry up to the file's end.
    const uint32_t offset = SectionTableOffset();
    for (int i = held; i < m_fileHeader.NumberOfSections; ++i) {
        IMAGE_SECTION_HEADER header;
        if (!ReadStructure(offset, header, uint64_t{sizeof(IMAGE_SECTION_HEADER)} * i)) {
            table->cut = true;
            break;
        }
        table->headers.push_back(header);
    }
    table->ranges.Build(table->headers.data(), table->Count());
    table->memory.Build(table->headers.data(), table->Count(), SectionExtent::Memory);
    m_allSections = std::move(table);
    return *m_allSections;
}

bool CImageFile::ReadExportDirectory() {
    // Offset 0 (no section holds the RVA) is read like any other offset.
    uint32_t rva = DataDirectories()[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress;
    return ReadStructure(RvaToFileOffset(rva), m_exportDirectory);
}

const char* CImageFile::LayoutName() const { return m_layout == ImageLayout::Pe32Plus ? "pe32+" : "pe32"; }

bool CImageFile::Pe32PlusReadAsPe32() const {
    return m_layout == ImageLayout::Pe32 && m_optionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
}

const IMAGE_DATA_DIRECTORY (&CImageFile::DataDirectories() const)[IMAGE_NUMBEROF_DIRECTORY_ENTRIES] {
    return m_layout == ImageLayout::Pe32Plus ? m_optionalHeader64.DataDirectory : m_optionalHeader.DataDirectory;
}

int CImageFile::HeldSectionCount() const {
    return std::min<int>(m_fileHeader.NumberOfSections, kMaxSectionHeaders);
}

uint32_t CImageFile::RvaToFileOffset(uint32_t rva) const {
    int section = m_sectionRanges.Find(rva);
    if (section < 0) return 0;
    // A sum modulo 2^32, as all RVA arithmetic here.
    return m_sectionHeaders[section].PointerToRawData + (rva - m_sectionHeaders[section].VirtualAddress);
}

bool CImageFile::FileOffsetOfRva(uint32_t rva, uint32_t& offset) const {
    const SectionTable& table = AllSections();
    int section = table.ranges.Find(rva);
    if (section >= 0) {
        const IMAGE_SECTION_HEADER& header = table.headers[static_cast<size_t>(section)];
        // A sum modulo 2^32, as all RVA arithmetic here.
        offset = header.PointerToRawData + (rva - header.VirtualAddress);
        return true;
    }
    // Below every section the image is its headers, mapped as they stand.
    if (rva < table.ranges.LowestStart()) {
        offset = rva;
        return true;
    }
    return false;
}

}  // namespace tabrix
