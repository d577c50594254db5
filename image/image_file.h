// CImageFile: the in-memory record of one PE32 image's headers.
//
// The record loads anything long enough and validates nothing: no magic
// number, signature, size or count is compared; whatever the file holds is
// copied and later printed. Every load step and every walk opens the input
// file by name, positions, reads and closes it again; no file stays open
// between two operations.
#pragma once

#include <cstdint>
#include <memory>

#include "image/pe_structs.h"
#include "image/report_sections.h"

namespace tabrix {

class ReportWriter;

// Room in the record for section headers; a larger NumberOfSections loads
// its first kMaxSectionHeaders entries and everything that walks the table
// stops there.
constexpr int kMaxSectionHeaders = 96;

// The longest string a walk delivers, terminator included.
constexpr int kStringBufferSize = 256;

// The largest report written; a report that reaches it is cut there.
constexpr uint64_t kReportCeiling = 64ull * 1024 * 1024;

enum class ReportStatus {
    Written,      // every byte was written
    Cut,          // the report reached the ceiling and ends there
    WriteFailed,  // the report file could not be created or written
};

class CImageFile {
public:
    CImageFile() = default;
    CImageFile(const CImageFile&) = delete;
    CImageFile& operator=(const CImageFile&) = delete;

    void SetFileName(const char* path);
    const char* FileName() const { return m_fileName ? m_fileName.get() : ""; }

    // The load steps, to be run in this order; each is true when every
    // byte it asked for arrived.
    bool ReadDosHeader();
    bool ReadSignature();
    bool ReadFileHeader();
    bool ReadOptionalHeader();
    bool ReadSectionHeaders();
    bool ReadExportDirectory();

    // The file offset the section table gives for an RVA; 0 when no
    // section holds it.
    uint32_t RvaToFileOffset(uint32_t rva) const;
    // How many section-table entries the record holds and walks.
    int HeldSectionCount() const;

    // Directory walks: each reads the input file afresh.
    void ReadStringAtRva(uint32_t rva, char (&destination)[kStringBufferSize]) const;
    uint32_t ReadDwordAtRva(uint32_t rva) const;
    int CountImportDescriptors();
    bool ReadImportDescriptor(int index);
    int CountThunks();
    bool ReadThunk(int index);
    // Where the current descriptor's thunks lie: OriginalFirstThunk, or
    // FirstThunk when that is 0. The thunk walks and the report's slot
    // addresses all start here.
    uint32_t ThunkArrayRva() const {
        return m_importDescriptor.OriginalFirstThunk != 0 ? m_importDescriptor.OriginalFirstThunk
                                                          : m_importDescriptor.FirstThunk;
    }

    // Writes the chosen sections to a new file at outputPath.
    ReportStatus WriteReport(const char* outputPath, uint32_t sections,
                             uint64_t ceiling = kReportCeiling);
    // Writes the chosen sections through an open writer.
    void WriteReport(ReportWriter& out, uint32_t sections);

    IMAGE_FILE_HEADER m_fileHeader{};
    IMAGE_DOS_HEADER m_dosHeader{};
    IMAGE_SECTION_HEADER m_sectionHeaders[kMaxSectionHeaders]{};
    IMAGE_OPTIONAL_HEADER32 m_optionalHeader{};
    IMAGE_EXPORT_DIRECTORY m_exportDirectory{};
    IMAGE_IMPORT_DESCRIPTOR m_importDescriptor{};
    uint32_t m_thunk = 0;
    uint32_t m_signature = 0;
    std::unique_ptr<char[]> m_fileName;

private:
    uint32_t ImportDirectoryOffset() const;
    uint32_t ThunkArrayOffset() const;
};

}  // namespace tabrix
