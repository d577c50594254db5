#include "tests/hostile_images.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tabrix::testing {

namespace {
// The shapes are drawn against reads in blocks of this size, of which a
// reader that caches a few (eight, say) would have to refill one on almost
// every row.
constexpr uint32_t kBlock = 32 * 1024;
constexpr uint32_t kNameLength = 200;  // bytes of each name before its NUL
constexpr uint32_t kSectionTableOffset = 0x80 + 4 + sizeof(IMAGE_FILE_HEADER) + sizeof(IMAGE_OPTIONAL_HEADER32);
// Room for 96 section headers behind the optional header.
constexpr uint32_t kTablesStart = 0x1400;
// One section maps the whole file at this RVA, so RVA = kFileRva + offset.
constexpr uint32_t kFileRva = 0x100000;
// Names straddle block boundaries: each starts this far before one.
constexpr uint32_t kStraddle = kNameLength / 2;

// The export names array, repeated behind itself by sections that map it
// again and again at successive RVAs: the name cursor walks on through
// copies of it, so a small file holds rows enough to reach the ceiling.
constexpr uint32_t kArrayOffset = 0x2000;
constexpr uint32_t kArrayBytes = 0x4000;  // ends well before the first name
constexpr uint32_t kArrayRva = 0x10000000;
constexpr int kArrayCopies = 90;

uint32_t Rva(size_t offset) { return kFileRva + static_cast<uint32_t>(offset); }

void PutSection(Bytes& image, int index, uint32_t rva, uint32_t size, uint32_t pointer) {
    IMAGE_SECTION_HEADER entry{};
    std::memcpy(entry.Name, ".hostile", 8);
    entry.Misc = size;
    entry.VirtualAddress = rva;
    entry.SizeOfRawData = size;
    entry.PointerToRawData = pointer;
    entry.Characteristics = 0x40000040;
    std::memcpy(image.data() + kSectionTableOffset + sizeof entry * static_cast<size_t>(index), &entry,
                sizeof entry);
}

// The default builder's headers, the whole file mapped by section 0 and
// room behind the headers for up to 96 section headers.
Bytes Frame(size_t size) {
    Bytes headers = PeBuilder().Build();
    Bytes image(size, 0);
    std::memcpy(image.data(), headers.data(), kSectionTableOffset);
    SetU32(image, 0x80 + 4 + 20 + 60, kTablesStart);  // SizeOfHeaders
    PutSection(image, 0, kFileRva, static_cast<uint32_t>(size), 0);
    SetU16(image, 0x80 + 4 + 2, 1);  // NumberOfSections
    return image;
}

void SetDirectory(Bytes& image, int entry, uint32_t rva) {
    SetU32(image, 0x80 + 4 + 20 + 96 + 8 * static_cast<size_t>(entry), rva);
}

// Where name i lies: straddling the boundary of block first + i for a
// hostile image, packed one behind the other from block `first` on for
// a calm one.
size_t NameOffset(bool calm, uint32_t first, uint32_t i) {
    if (calm) return size_t{first} * kBlock + size_t{i} * (kNameLength + 2);
    return size_t{first + i} * kBlock - kStraddle;
}

// Writes `count` names, each of one letter repeated, with a NUL behind it.
void PutNames(Bytes& image, bool calm, uint32_t first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        size_t at = NameOffset(calm, first, i);
        std::memset(image.data() + at, 'A' + static_cast<int>(i % 26), kNameLength);
        image[at + kNameLength] = 0;
    }
}

// Names that fit between block `first` and the end of the file.
uint32_t NameCount(size_t size, uint32_t first) { return static_cast<uint32_t>(size / kBlock) - first; }

Bytes ExportNames(size_t size, bool calm) {
    Bytes image = Frame(size);
    const uint32_t first = 1;
    uint32_t names = NameCount(size, first);
    PutNames(image, calm, first, names);
    // The array points at the names in turn, cycling over all of them.
    for (uint32_t i = 0; i < kArrayBytes / 4; ++i)
        SetU32(image, kArrayOffset + 4 * size_t{i}, Rva(NameOffset(calm, first, i % names)));
    for (int copy = 0; copy < kArrayCopies; ++copy)
        PutSection(image, 1 + copy, kArrayRva + kArrayBytes * static_cast<uint32_t>(copy), kArrayBytes, kArrayOffset);
    SetU16(image, 0x80 + 4 + 2, 1 + kArrayCopies);

    // Functions, names and ordinals all read the one array; the count has
    // no end, so the report runs to its ceiling.
    IMAGE_EXPORT_DIRECTORY directory{};
    directory.Name = Rva(NameOffset(calm, first, 0));
    directory.NumberOfFunctions = 0xFFFFFFFFu;
    directory.NumberOfNames = 0xFFFFFFFFu;
    directory.AddressOfFunctions = kArrayRva;
    directory.AddressOfNames = kArrayRva;
    directory.AddressOfNameOrdinals = kArrayRva;
    std::memcpy(image.data() + kTablesStart, &directory, sizeof directory);
    SetDirectory(image, IMAGE_DIRECTORY_ENTRY_EXPORT, Rva(kTablesStart));
    return image;
}

Bytes ImportThunks(size_t size, bool calm) {
    Bytes image = Frame(size);
    // The thunk array fills the file's first half, the names its second.
    const uint32_t first = static_cast<uint32_t>(size / kBlock) / 2;
    uint32_t names = NameCount(size, first);
    PutNames(image, calm, first, names);

    const size_t arrayStart = kArrayOffset;
    const size_t arrayEnd = size_t{first - 1} * kBlock;  // clear of every name
    size_t thunks = (arrayEnd - arrayStart) / 4 - 1;     // and a zero behind them
    // Each thunk names a hint/name entry: two hint bytes, then the name.
    for (size_t i = 0; i < thunks; ++i)
        SetU32(image, arrayStart + 4 * i, Rva(NameOffset(calm, first, static_cast<uint32_t>(i % names)) - 2));

    // Descriptors enough to reach the ceiling, all over the same array.
    constexpr int kDescriptors = 8;
    const size_t moduleName = kTablesStart + 0x200;
    std::memcpy(image.data() + moduleName, "HOSTILE.dll", 12);
    for (int d = 0; d < kDescriptors; ++d) {
        IMAGE_IMPORT_DESCRIPTOR descriptor{Rva(arrayStart), 0, 0, Rva(moduleName), Rva(arrayStart)};
        std::memcpy(image.data() + kTablesStart + sizeof descriptor * static_cast<size_t>(d), &descriptor,
                    sizeof descriptor);
    }
    SetDirectory(image, IMAGE_DIRECTORY_ENTRY_IMPORT, Rva(kTablesStart));
    return image;
}
// The export tables of ExportNames with no copies: the array itself is
// long enough to reach the ceiling. The hostile image splits the file into
// 96 slices, one section each at RVA kFileRva + offset as before, and every
// row's name lies in another slice than the last row's.
Bytes SectionTable(size_t size, bool calm) {
    Bytes image = Frame(size);
    const uint32_t slice = static_cast<uint32_t>(size / kMaxSectionHeaders) & ~0xFFFu;
    const uint32_t entries = 640 * 1024;  // rows of about 130 bytes: past 64 MiB
    // Short names: the rows' cost is their lookups, not their bytes.
    constexpr uint32_t kShortName = 8;
    const uint32_t firstNameSlice = (kArrayOffset + 4 * entries) / slice + 1;
    const uint32_t names = kMaxSectionHeaders - firstNameSlice;
    auto nameOffset = [&](uint32_t i) { return size_t{firstNameSlice + i} * slice + 0x100; };
    for (uint32_t i = 0; i < names; ++i) {
        std::memset(image.data() + nameOffset(i), 'A' + static_cast<int>(i % 26), kShortName);
        image[nameOffset(i) + kShortName] = 0;
    }
    // Row after row, the next slice.
    for (uint32_t i = 0; i < entries; ++i)
        SetU32(image, kArrayOffset + 4 * size_t{i}, Rva(nameOffset(i % names)));
    if (!calm) {
        for (int index = 0; index < kMaxSectionHeaders; ++index) {
            uint32_t start = slice * static_cast<uint32_t>(index);
            uint32_t length = index + 1 == kMaxSectionHeaders ? static_cast<uint32_t>(size) - start : slice;
            PutSection(image, index, Rva(start), length, start);
        }
        SetU16(image, 0x80 + 4 + 2, kMaxSectionHeaders);
    }
    IMAGE_EXPORT_DIRECTORY directory{};
    directory.Name = Rva(nameOffset(0));
    directory.NumberOfFunctions = 0xFFFFFFFFu;
    directory.NumberOfNames = 0xFFFFFFFFu;
    directory.AddressOfFunctions = Rva(kArrayOffset);
    directory.AddressOfNames = Rva(kArrayOffset);
    directory.AddressOfNameOrdinals = Rva(kArrayOffset);
    std::memcpy(image.data() + kTablesStart, &directory, sizeof directory);
    SetDirectory(image, IMAGE_DIRECTORY_ENTRY_EXPORT, Rva(kTablesStart));
    return image;
}
}  // namespace

Bytes CacheHostileImage(HostileTable table, size_t size, bool calm) {
    switch (table) {
        case HostileTable::ExportNames: return ExportNames(size, calm);
        case HostileTable::ImportThunks: return ImportThunks(size, calm);
        case HostileTable::SectionTable: break;
    }
    return SectionTable(size, calm);
}

std::vector<CorpusFile> CacheHostileCorpus(bool withCalmTwins) {
    struct Shape {
        HostileTable table;
        const char* name;
    };
    static constexpr Shape kShapes[] = {{HostileTable::ExportNames, "export-names"},
                                        {HostileTable::ImportThunks, "import-thunks"}};
    static constexpr struct {
        size_t size;
        const char* name;
    } kSizes[] = {{640 * 1024, "640k"}, {10 * 1024 * 1024, "10m"}};
    std::vector<CorpusFile> files;
    for (bool calm : {false, true}) {
        if (calm && !withCalmTwins) continue;
        files.push_back({calm ? "calm-section-table-10m.dll" : "hostile-section-table-10m.dll",
                         CacheHostileImage(HostileTable::SectionTable, 10 * 1024 * 1024, calm), LoadStep::None});
    }
    for (const auto& size : kSizes) {
        for (const Shape& shape : kShapes) {
            for (bool calm : {false, true}) {
                if (calm && !withCalmTwins) continue;
                char name[64];
                std::snprintf(name, sizeof name, "%s-%s-%s.dll", calm ? "calm" : "hostile", shape.name, size.name);
                files.push_back({name, CacheHostileImage(shape.table, size.size, calm), LoadStep::None});
            }
        }
    }
    return files;
}

}  // namespace tabrix::testing
