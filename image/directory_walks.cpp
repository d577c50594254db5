// Directory walks: reads by RVA for the export and import sections.
//
// Every walk opens the input file by name, positions, reads forward and
// closes it again; nothing is kept between calls. An offset of 0 (no
// section holds the RVA) means "not there" for strings and values, and
// "from the start of the file" for the import tables. A read that delivers
// fewer bytes than asked leaves the value it was reading into as it was,
// and ends the walk.
#include <cstring>

#include "image/file_read.h"
#include "image/forward_reader.h"
#include "image/image_file.h"

namespace tabrix {

namespace {
constexpr uint32_t kDescriptorSize = sizeof(IMAGE_IMPORT_DESCRIPTOR);
constexpr uint32_t kThunkSize = sizeof(uint32_t);
constexpr int64_t kLargestFilePosition = INT32_MAX;

bool IsTerminator(const IMAGE_IMPORT_DESCRIPTOR& d) {
    return d.OriginalFirstThunk == 0 && d.TimeDateStamp == 0 && d.ForwarderChain == 0 && d.Name == 0 &&
           d.FirstThunk == 0;
}

IMAGE_IMPORT_DESCRIPTOR DescriptorAt(const uint8_t* bytes) {
    IMAGE_IMPORT_DESCRIPTOR descriptor;
    std::memcpy(&descriptor, bytes, sizeof descriptor);
    return descriptor;
}

uint32_t ThunkAt(const uint8_t* bytes) {
    uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Reads a table's records into slot, from offset on, until one is its
// terminator or the file ends; answers how many came before the terminator.
template <typename Record, typename Terminator>
int CountToTerminator(const char* path, uint32_t offset, Record& slot, Terminator isTerminator) {
    RecordReader reader(path, offset, sizeof(Record));
    int count = 0;
    while (const uint8_t* record = reader.Next()) {
        std::memcpy(&slot, record, sizeof slot);
        if (isTerminator(slot)) break;
        ++count;
    }
    return count;
}

// Where entry index of a table that starts at offset lies in the file, or
// -1 when that cannot be positioned to. A table whose offset cannot be
// positioned to is read from offset 0, so its entries lie from there.
int64_t EntryPosition(uint32_t offset, int index, uint32_t entrySize) {
    int64_t start = AsFilePosition(offset) < 0 ? 0 : offset;
    int64_t position = start + static_cast<int64_t>(index) * entrySize;
    return position <= kLargestFilePosition ? position : -1;
}
}  // namespace

uint32_t CImageFile::ImportDirectoryOffset() const {
    // The directory's Size is not consulted.
    return RvaToFileOffset(m_optionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress);
}

uint32_t CImageFile::ThunkArrayOffset() const { return RvaToFileOffset(ThunkArrayRva()); }

void CImageFile::ReadStringAtRva(uint32_t rva, char (&destination)[kStringBufferSize]) const {
    destination[0] = '\0';
    uint32_t offset = RvaToFileOffset(rva);
    if (offset == 0) return;
    // One read of as much as the buffer holds; a longer string is cut to
    // its first kStringBufferSize - 1 bytes, and a string that meets the
    // end of the file ends there.
    uint32_t delivered = ReadAt(FileName(), offset, destination, kStringBufferSize - 1);
    destination[delivered] = '\0';
}

uint32_t CImageFile::ReadDwordAtRva(uint32_t rva) const {
    uint32_t offset = RvaToFileOffset(rva);
    if (offset == 0) return 0;
    // Fewer than 4 bytes before the end of the file give those bytes,
    // zero-extended.
    uint8_t bytes[4] = {};
    ReadAt(FileName(), offset, bytes, sizeof bytes);
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

int CImageFile::CountImportDescriptors() {
    return CountToTerminator(FileName(), ImportDirectoryOffset(), m_importDescriptor, IsTerminator);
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
    int64_t position = EntryPosition(offset, index, kDescriptorSize);
    if (position >= 0) {
        IMAGE_IMPORT_DESCRIPTOR descriptor;
        if (ReadAt(FileName(), static_cast<uint32_t>(position), &descriptor, sizeof descriptor) ==
            sizeof descriptor) {
            m_importDescriptor = descriptor;
            return !IsTerminator(m_importDescriptor);
        }
    }
    RecordReader reader(FileName(), offset, kDescriptorSize);
    for (int i = 0;; ++i) {
        const uint8_t* record = reader.Next();
        // The table ends without its terminator: the slot keeps the last
        // whole record (or what it held before the call), and every read up
        // to index would come up short too.
        if (!record) return !IsTerminator(m_importDescriptor);
        m_importDescriptor = DescriptorAt(record);
        if (IsTerminator(m_importDescriptor)) return false;
        if (i == index) return true;
    }
}

int CImageFile::CountThunks() {
    return CountToTerminator(FileName(), ThunkArrayOffset(), m_thunk, [](uint32_t thunk) { return thunk == 0; });
}

// Reading index + 1 values from the start of the array leaves the value at
// index when all of them arrive, and whole values are contiguous: when the
// value at index arrives whole, so did every one before it. So a direct
// read at index gives the same value in one read. Only when it comes up
// short is the array read from its start, which leaves the last value that
// arrived whole (or the slot as it was).
bool CImageFile::ReadThunk(int index) {
    if (index < 0) return true;  // index + 1 reads: none
    uint32_t offset = ThunkArrayOffset();
    int64_t position = EntryPosition(offset, index, kThunkSize);
    if (position >= 0) {
        uint32_t value;
        if (ReadAt(FileName(), static_cast<uint32_t>(position), &value, sizeof value) == sizeof value) {
            m_thunk = value;
            return true;
        }
    }
    RecordReader reader(FileName(), offset, kThunkSize);
    for (int i = 0; i <= index; ++i) {
        const uint8_t* record = reader.Next();
        if (!record) break;
        m_thunk = ThunkAt(record);
    }
    return true;
}

}  // namespace tabrix
