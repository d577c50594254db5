#include "image/import_walk.h"

namespace tabrix {

namespace {
constexpr uint32_t kDescriptorSize = sizeof(IMAGE_IMPORT_DESCRIPTOR);

bool IsTerminator(const IMAGE_IMPORT_DESCRIPTOR& d) {
    return d.OriginalFirstThunk == 0 && d.TimeDateStamp == 0 && d.ForwarderChain == 0 && d.Name == 0 &&
           d.FirstThunk == 0;
}

// Reads a table's records of recordSize bytes into slot, from offset on,
// until one is its terminator or the file ends; answers how many came
// before the terminator. A record narrower than its slot (a PE32 thunk in
// the 8 bytes a PE32+ thunk needs) is zero-extended.
template <typename Record, typename Terminator>
int CountToTerminator(const CImageFile& image, uint32_t offset, uint32_t recordSize, Record& slot,
                      Terminator isTerminator) {
    int count = 0;
    Record record{};
    for (uint64_t along = 0; image.ReadTable(offset, &record, recordSize, along) == recordSize; along += recordSize) {
        slot = record;
        if (isTerminator(slot)) break;
        ++count;
    }
    return count;
}
}  // namespace

ImportDescriptorWalk::ImportDescriptorWalk(const CImageFile& image)
    : m_image(image), m_offset(image.RvaToFileOffset(image.DataDirectories()[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress)) {}

int ImportDescriptorWalk::Count() {
    return CountToTerminator(m_image, m_offset, kDescriptorSize, m_descriptor, IsTerminator);
}

// Read from the start of the table, index + 1 records leave the one at
// index (true), unless an all-zero record comes first (false). The report
// asks only for indexes below the count, so no all-zero record lies before
// the one asked for, and a direct read at index gives the same answer in
// one read instead of index + 1: this keeps a report's cost linear in its
// number of descriptors. Only when the direct read comes up short is the
// table read from its start, which leaves the cursor exactly as reading it
// record by record would.
bool ImportDescriptorWalk::Read(int index) {
    if (index < 0) return false;  // no descriptor has a negative index
    IMAGE_IMPORT_DESCRIPTOR record;
    auto readAt = [&](int i) {
        return m_image.ReadTable(m_offset, &record, kDescriptorSize, uint64_t{kDescriptorSize} * static_cast<uint64_t>(i)) ==
               kDescriptorSize;
    };
    if (readAt(index)) {
        m_descriptor = record;
        return !IsTerminator(m_descriptor);
    }
    for (int i = 0;; ++i) {
        // The table ends without its terminator: the cursor keeps the last
        // whole record (or what it held before the call), and every read up
        // to index would come up short too.
        if (!readAt(i)) return !IsTerminator(m_descriptor);
        m_descriptor = record;
        if (IsTerminator(m_descriptor)) return false;
        if (i == index) return true;
    }
}

ImportThunkWalk::ImportThunkWalk(const CImageFile& image, const IMAGE_IMPORT_DESCRIPTOR& descriptor, bool readHints)
    : m_image(image),
      m_offset(image.RvaToFileOffset(descriptor.OriginalFirstThunk != 0 ? descriptor.OriginalFirstThunk
                                                                         : descriptor.FirstThunk)),
      m_thunkSize(image.ThunkSize()),
      m_readHints(readHints),
      m_count(CountToTerminator(image, m_offset, m_thunkSize, m_value, [](uint64_t thunk) { return thunk == 0; })),
      m_slot(descriptor.OriginalFirstThunk != 0 ? descriptor.OriginalFirstThunk : descriptor.FirstThunk),
      m_iatSlot(descriptor.FirstThunk) {}

// Reading index + 1 values from the start of the array leaves the value at
// index when all of them arrive, and whole values are contiguous: when the
// value at index arrives whole, so did every one before it. So a direct
// read at index gives the same value in one read. Only when it comes up
// short is the array read from its start, which leaves the last value that
// arrived whole (or the cursor as it was).
uint64_t ImportThunkWalk::Value(int index) {
    if (index < 0) return m_value;  // index + 1 reads: none
    uint64_t value = 0;
    if (m_image.ReadTable(m_offset, &value, m_thunkSize, uint64_t{m_thunkSize} * static_cast<uint64_t>(index)) ==
        m_thunkSize) {
        m_value = value;
        return m_value;
    }
    for (int i = 0; i <= index; ++i) {
        if (m_image.ReadTable(m_offset, &value, m_thunkSize, uint64_t{m_thunkSize} * static_cast<uint64_t>(i)) !=
            m_thunkSize)
            break;
        m_value = value;
    }
    return m_value;
}

// The ordinal flag is the thunk's top bit.
ImportThunk ImportThunkWalk::Next() {
    ImportThunk thunk;
    uint64_t value = Value(m_index++);
    thunk.slot = m_slot;
    thunk.iatRva = m_iatSlot;
    m_slot += m_thunkSize;
    m_iatSlot += m_thunkSize;
    thunk.byOrdinal = (value & m_image.OrdinalFlag()) != 0;
    if (thunk.byOrdinal) {
        thunk.ordinal = static_cast<uint32_t>(value & 0xFFFFu);
        return thunk;
    }
    // The hint/name entry lies at the RVA in the low 31 bits (in PE32 the
    // whole value, bit 31 being clear): a 2-byte hint, then the name.
    uint32_t entry = static_cast<uint32_t>(value & 0x7FFFFFFFu);
    // A 32-bit read at a 2-byte field: only its low half is the hint.
    if (m_readHints) thunk.hint = m_image.ReadDwordAtRva(entry) & 0xFFFFu;
    m_image.ReadStringAtRva(entry + 2, thunk.name);
    return thunk;
}

}  // namespace tabrix
