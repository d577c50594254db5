// Directory walks: reads by RVA for the export and import sections.
//
// Every walk reads through the record's input: one position, then forward
// from there. An offset of 0 (no section holds the RVA) means "not there"
// for strings and values, and "from the start of the file" for the import
// tables. A read that delivers fewer bytes than asked leaves the value it
// was reading into as it was, and ends the walk.
#include <cstring>

#include "image/image_file.h"

namespace tabrix {

namespace {
constexpr uint64_t kDescriptorSize = sizeof(IMAGE_IMPORT_DESCRIPTOR);

bool IsTerminator(const IMAGE_IMPORT_DESCRIPTOR& d) {
    return d.OriginalFirstThunk == 0 && d.TimeDateStamp == 0 && d.ForwarderChain == 0 && d.Name == 0 &&
           d.FirstThunk == 0;
}
}  // namespace

uint32_t CImageFile::ImportDirectoryOffset() const {
    // The directory's Size is not consulted.
    return RvaToFileOffset(DataDirectories()[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress);
}

uint32_t CImageFile::ThunkArrayOffset() const { return RvaToFileOffset(ThunkArrayRva()); }

void CImageFile::ReadStringAtRva(uint32_t rva, char (&destination)[kStringBufferSize]) const {
    destination[0] = '\0';
    uint32_t offset = RvaToFileOffset(rva);
    if (offset == 0) return;
    // One read of as much as the buffer holds; a longer string is cut to
    // its first kStringBufferSize - 1 bytes, and a string that meets the
    // end of the file ends there.
    uint32_t delivered = m_input.Read(offset, destination, kStringBufferSize - 1);
    destination[delivered] = '\0';
}

uint32_t CImageFile::ReadDwordAtRva(uint32_t rva) const {
    uint32_t offset = RvaToFileOffset(rva);
    if (offset == 0) return 0;
    // Fewer than 4 bytes before the end of the file give those bytes,
    // zero-extended.
    uint8_t bytes[4] = {};
    m_input.Read(offset, bytes, sizeof bytes);
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Reads a table's records of recordSize bytes into slot, from offset on,
// until one is its terminator or the file ends; answers how many came
// before the terminator. A record narrower than its slot (a PE32 thunk in
// the 8 bytes a PE32+ thunk needs) is zero-extended.
template <typename Record, typename Terminator>
int CImageFile::CountToTerminator(uint32_t offset, uint32_t recordSize, Record& slot, Terminator isTerminator) const {
    int count = 0;
    Record record{};
    for (uint64_t along = 0; m_input.Read(offset, &record, recordSize, along) == recordSize; along += recordSize) {
        slot = record;
        if (isTerminator(slot)) break;
        ++count;
    }
    return count;
}

int CImageFile::CountImportDescriptors() {
    return CountToTerminator(ImportDirectoryOffset(), kDescriptorSize, m_importDescriptor, IsTerminator);
}

// Read from the start of the table, index + 1 records leave the one at
// index (true), unless an all-zero record comes first (false). The report
// asks only for indexes below the count CountImportDescriptors gave, so no
// all-zero record lies before the one asked for, and a direct read at
// index gives the same answer in one read instead of index + 1: this keeps
// a report's cost linear in its number of descriptors. Only when the direct
// read comes up short is the table read from its start, which leaves the
// slot exactly as reading it record by record would.
bool CImageFile::ReadImportDescriptor(int index) {
    if (index < 0) return false;  // no descriptor has a negative index
    uint32_t offset = ImportDirectoryOffset();
    IMAGE_IMPORT_DESCRIPTOR record;
    if (ReadStructure(offset, record, kDescriptorSize * static_cast<uint64_t>(index))) {
        m_importDescriptor = record;
        return !IsTerminator(m_importDescriptor);
    }
    for (int i = 0;; ++i) {
        // The table ends without its terminator: the slot keeps the last
        // whole record (or what it held before the call), and every read up
        // to index would come up short too.
        if (!ReadStructure(offset, record, kDescriptorSize * static_cast<uint64_t>(i)))
            return !IsTerminator(m_importDescriptor);
        m_importDescriptor = record;
        if (IsTerminator(m_importDescriptor)) return false;
        if (i == index) return true;
    }
}

int CImageFile::CountThunks() {
    return CountToTerminator(ThunkArrayOffset(), ThunkSize(), m_thunk, [](uint64_t thunk) { return thunk == 0; });
}

// Reading index + 1 values from the start of the array leaves the value at
// index when all of them arrive, and whole values are contiguous: when the
// value at index arrives whole, so did every one before it. So a direct
// read at index gives the same value in one read. Only when it comes up
// short is the array read from its start, which leaves the last value that
// arrived whole (or the slot as it was). Thunks are ThunkSize() bytes wide,
// zero-extended into the slot.
bool CImageFile::ReadThunk(int index) {
    if (index < 0) return true;  // index + 1 reads: none
    uint32_t offset = ThunkArrayOffset();
    uint32_t size = ThunkSize();
    uint64_t value = 0;
    if (m_input.Read(offset, &value, size, uint64_t{size} * static_cast<uint64_t>(index)) == size) {
        m_thunk = value;
        return true;
    }
    for (int i = 0; i <= index; ++i) {
        if (m_input.Read(offset, &value, size, uint64_t{size} * static_cast<uint64_t>(i)) != size) break;
        m_thunk = value;
    }
    return true;
}

}  // namespace tabrix
