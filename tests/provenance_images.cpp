/*
 * Builds the provenance test image on top of the sample builder and derives its hostile variants
 * from it. ProvenanceImage adds a .debug and a .clr section through the builder, then works on the
 * built bytes: the debug payload pointers need file offsets that exist only after Build, the Rich
 * header goes into the gap before the moved e_lfanew, and the certificate table is appended last
 * at the file's end. HostileProvenanceCases starts each case from a fresh copy of that one PE32
 * image and damages it.
 */
#include "tests/provenance_images.h"

#include <cstring>

namespace tabrix::testing {

namespace {
constexpr uint32_t kDans = 0x536E6144;
constexpr uint32_t kRich = 0x68636952;
// The payloads sit behind the 84-byte directory of three 28-byte entries: RSDS spans 0x60..0x8B,
// NB10 0xA0..0xBA and the 20-byte block 0xD0..0xE3, so none of them overlap.
constexpr uint32_t kRsdsRva = kDebugRva + 0x60;
constexpr uint32_t kNb10Rva = kDebugRva + 0xA0;
constexpr uint32_t kFeatureRva = kDebugRva + 0xD0;
// 0x48 is 72, the size of the CLR header written at kClrRva, so the metadata root starts right
// behind it.
constexpr uint32_t kMetadataRva = kClrRva + 0x48;

// Reads e_lfanew at offset 60 of the image itself, so it follows kProvenanceLfanew; data
// directories start 96 bytes into a PE32 optional header and 112 into a PE32+ one, 8 bytes per
// entry.
size_t DataDirectoryOffset(const Bytes& image, int index) {
    size_t optional = U32At(image, 60) + kOptionalHeaderFromSignature;
    bool pe32Plus = U16At(image, optional) == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    return optional + (pe32Plus ? 112 : 96) + 8 * static_cast<size_t>(index);
}


// Only the stamp, type, size and RVA are set; PointerToRawData stays 0 until SetPayloadPointers
// fills it from the built image.
void PutDebugEntry(PeBuilder& builder, int index, uint32_t type, uint32_t size, uint32_t rva) {
    IMAGE_DEBUG_DIRECTORY entry{};
    entry.TimeDateStamp = 0x4A5BC60F;
    entry.Type = type;
    entry.SizeOfData = size;
    entry.AddressOfRawData = rva;
    Bytes bytes(sizeof entry);
    std::memcpy(bytes.data(), &entry, sizeof entry);
    builder.Put(kDebugRva + 28 * static_cast<uint32_t>(index), bytes);
}

void AddDebugDirectory(PeBuilder& builder) {
    builder.AddSection(".debug", kDebugRva, 0x40000040);
    // RSDS: the GUID's bytes as stored, then Age 3 and the path.
    Bytes rsds = {'R', 'S', 'D', 'S', 0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                  0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 3, 0, 0, 0};
    std::string path = "C:\\build\\sample.pdb";
    rsds.insert(rsds.end(), path.begin(), path.end());
    rsds.push_back(0);
    builder.Put(kRsdsRva, rsds);
    Bytes nb10 = {'N', 'B', '1', '0', 0, 0, 0, 0, 0x0F, 0xC6, 0x5B, 0x4A, 2, 0, 0, 0};
    std::string oldPath = "sample.pdb";
    nb10.insert(nb10.end(), oldPath.begin(), oldPath.end());
    nb10.push_back(0);
    builder.Put(kNb10Rva, nb10);
    Bytes feature = {0, 0, 0, 0, 0x10, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0x0F, 0, 0, 0};
    builder.Put(kFeatureRva, feature);
    PutDebugEntry(builder, 0, 2, static_cast<uint32_t>(rsds.size()), kRsdsRva);
    PutDebugEntry(builder, 1, 2, static_cast<uint32_t>(nb10.size()), kNb10Rva);
    PutDebugEntry(builder, 2, 12, static_cast<uint32_t>(feature.size()), kFeatureRva);
    builder.DataDirectories()[IMAGE_DIRECTORY_ENTRY_DEBUG] = {kDebugRva, 3 * 28};
}

void AddClrHeader(PeBuilder& builder) {
    builder.AddSection(".clr", kClrRva, 0x60000020);
    IMAGE_COR20_HEADER header{};
    header.cb = sizeof header;
    header.MajorRuntimeVersion = 2;
    header.MinorRuntimeVersion = 5;
    header.MetaData = {kMetadataRva, 0x40};
    header.Flags = 0x00000009;  // ILONLY, STRONGNAMESIGNED
    header.EntryPointToken = 0x06000001;
    header.StrongNameSignature = {kClrRva + 0x100, 0x80};
    Bytes bytes(sizeof header);
    std::memcpy(bytes.data(), &header, sizeof header);
    builder.Put(kClrRva, bytes);
    // The root's length field at offset 12 holds 12: the 10-character version plus the two zero
    // bytes the resize adds, which also end the string.
    Bytes root = {'B', 'S', 'J', 'B', 1, 0, 1, 0, 0, 0, 0, 0, 12, 0, 0, 0};
    std::string version = "v4.0.30319";
    root.insert(root.end(), version.begin(), version.end());
    root.resize(root.size() + 2);
    builder.Put(kMetadataRva, root);
    builder.Put(kClrRva + 0x100, Bytes(0x80, 0x5A));
    builder.DataDirectories()[IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR] = {kClrRva, sizeof header};
}

// Each debug entry's PointerToRawData: its payload's file offset.
void SetPayloadPointers(Bytes& image) {
    // Runs after Build, since only the built section table maps an RVA to a file offset.
    size_t directory = FileOffsetOfRva(image, kDebugRva);
    for (size_t i = 0; i < 3; ++i) {
        size_t entry = directory + 28 * i;
        // An entry's offset 20 is AddressOfRawData and offset 24 is PointerToRawData; the golden
        // text shows 0x4060 mapped to 0xa60.
        SetU32(image, entry + 24, static_cast<uint32_t>(FileOffsetOfRva(image, U32At(image, entry + 20))));
    }
}

// The block spans 0x80..0xAF: DanS XORed with the key, three copies of the key, three XORed
// id/count pairs, then Rich and the key. It needs e_lfanew at 0xC0, because the default 0x80 would
// put it over the PE signature.
void WriteRichHeader(Bytes& image) {
    const std::vector<std::pair<uint32_t, uint32_t>> entries = {
        {0x01047A64, 12}, {0x01057A64, 30}, {0x01027AA4, 1}};  // Utc1900_C, Utc1900_CPP, Linker1400
    uint32_t start = 0x80;
    // The key covers only the bytes below 0x80 and is computed before anything is written there,
    // so the block that follows leaves it valid.
    uint32_t key = LinkerRichChecksum(image, start, entries);
    size_t at = start;
    SetU32(image, at, kDans ^ key);
    for (int i = 1; i <= 3; ++i) SetU32(image, at + 4 * i, key);
    at += 16;
    for (const auto& [id, count] : entries) {
        SetU32(image, at, id ^ key);
        SetU32(image, at + 4, count ^ key);
        at += 8;
    }
    SetU32(image, at, kRich);
    SetU32(image, at + 4, key);
}

void AppendCertificates(Bytes& image) {
    // Rounds the size up to a multiple of 8, so a size of 0xdf9 becomes 0xe00, because certificate
    // entries are 8-byte aligned.
    image.resize((image.size() + 7) & ~size_t{7});
    size_t table = image.size();
    // A PKCS#7 entry of 0x15 bytes, padded to 0x18, then an X.509 one.
    Bytes first = {0x15, 0, 0, 0, 0x00, 0x02, 0x02, 0x00, 0x30, 0x82, 0x01, 0x02, 0x06,
                   0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0, 0, 0};
    Bytes second = {0x10, 0, 0, 0, 0x00, 0x02, 0x01, 0x00, 0x30, 0x82, 0, 0, 0, 0, 0, 0};
    image.insert(image.end(), first.begin(), first.end());
    image.insert(image.end(), second.begin(), second.end());
    // This directory holds a file offset, not an RVA; the table lies past every section. Its size
    // is 24 + 16 = 40.
    SetU32(image, DataDirectoryOffset(image, IMAGE_DIRECTORY_ENTRY_SECURITY), static_cast<uint32_t>(table));
    SetU32(image, DataDirectoryOffset(image, IMAGE_DIRECTORY_ENTRY_SECURITY) + 4,
           static_cast<uint32_t>(first.size() + second.size()));
}

size_t CertificateTableOffset(const Bytes& image) {
    return U32At(image, DataDirectoryOffset(image, IMAGE_DIRECTORY_ENTRY_SECURITY));
}

size_t DebugEntryOffset(const Bytes& image, int index) { return FileOffsetOfRva(image, kDebugRva) + 28 * index; }
}  // namespace

// Sums start plus each of the first start bytes rotated left by its index, skipping 0x3C..0x3F so
// that e_lfanew does not change the key. Each id is then rotated by its count: {0x01027AA4, 1}
// adds 0x0204F548. The sums wrap modulo 2^32.
uint32_t LinkerRichChecksum(const Bytes& image, uint32_t start,
                            const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
    auto rotate = [](uint32_t value, uint32_t by) {
        by %= 32;
        // The modulo makes index 33 rotate by 1. A zero rotation returns the value unchanged,
        // because a shift by 32 would be undefined.
        return by ? (value << by) | (value >> (32 - by)) : value;
    };
    uint32_t sum = start;
    for (uint32_t i = 0; i < start; ++i)
        if (i < 0x3C || i > 0x3F) sum += rotate(image[i], i);
    for (const auto& [id, count] : entries) sum += rotate(id, count);
    return sum;
}

Bytes ProvenanceImage(ImageLayout layout) {
    PeBuilder builder = SampleBuilder(layout);
    builder.dos.e_lfanew = kProvenanceLfanew;
    AddDebugDirectory(builder);
    AddClrHeader(builder);
    Bytes image = builder.Build();
    // These steps patch raw bytes in the final layout, so they follow Build; the certificates come
    // last because they grow the file.
    SetPayloadPointers(image);
    WriteRichHeader(image);
    AppendCertificates(image);
    return image;
}

std::vector<ProvenanceCase> HostileProvenanceCases() {
    std::vector<ProvenanceCase> cases;
    const Bytes image = ProvenanceImage();
    auto add = [&](std::string name, Bytes bytes, std::string expected) {
        cases.push_back({std::move(name), std::move(bytes), std::move(expected)});
    };

    Bytes bytes = image;
    // Size 0xFFFFFFF0 claims far more than 256 entries; the added zero bytes keep the file from
    // ending before the cap, so the cap is what stops the read.
    SetU32(bytes, DataDirectoryOffset(bytes, IMAGE_DIRECTORY_ENTRY_DEBUG) + 4, 0xFFFFFFF0);
    bytes.resize(bytes.size() + 300 * 28);  // room for more than the cap
    add("debug-size-huge", bytes, "[truncated: more entries than the 256 read]");

    bytes = image;
    SetU32(bytes, DataDirectoryOffset(bytes, IMAGE_DIRECTORY_ENTRY_DEBUG) + 4, 0xFFFFFFF0);
    // The security offset is zeroed because the truncation drops the certificate table too; entry
    // 2 keeps 10 of its 28 bytes.
    SetU32(bytes, DataDirectoryOffset(bytes, IMAGE_DIRECTORY_ENTRY_SECURITY), 0);
    Truncate(bytes, DebugEntryOffset(bytes, 2) + 10);
    add("debug-directory-cut", bytes, "[truncated: the file ends inside the debug directory]");

    bytes = image;
    SetU32(bytes, DebugEntryOffset(bytes, 0) + 24, 0xFFFFFF00);
    add("debug-payload-outside-file", bytes, "The payload is not in the file.");

    bytes = image;
    // The RSDS path's NUL replaced, and SizeOfData ending at the path's end.
    SetU8(bytes, FileOffsetOfRva(bytes, kRsdsRva) + 24 + 19, 'X');
    add("debug-path-without-nul", bytes, "[truncated: the path has no NUL before the payload's end]");

    bytes = image;
    // The last entry's payload runs to the file's end.
    SetU32(bytes, DebugEntryOffset(bytes, 2) + 16, 0x7FFFFFFF);
    SetU32(bytes, DebugEntryOffset(bytes, 2) + 24, static_cast<uint32_t>(bytes.size() - 5));
    add("debug-payload-past-file-end", bytes, "[truncated: the file ends inside the payload]");

    bytes = image;
    // 0x80 + 16 + 24 = 0xA8, past the four leading values and the three pairs, which is the Rich
    // marker's slot.
    SetU32(bytes, 0x80 + 16 + 24, 0x12345678);  // "Rich" overwritten
    add("rich-without-end-marker", bytes, "[truncated: no \"Rich\" end marker before e_lfanew]");

    bytes = image;
    // "Rich" moved up one value: the third entry loses its count.
    SetU32(bytes, 0x80 + 16 + 20, 0x68636952);
    add("rich-odd-values", bytes, "[truncated: an odd number of values: the last has no pair]");

    bytes = image;
    bytes.push_back(0x5A);
    add("checksum-odd-length", bytes, "CheckSum");

    bytes = image;
    SetU32(bytes, CertificateTableOffset(bytes), 4);
    add("certificate-length-below-8", bytes, "[truncated: an entry's dwLength is below 8]");

    bytes = image;
    {
        // 0x1000 bytes of 8-byte entries.
        size_t table = CertificateTableOffset(bytes);
        bytes.resize(table + 0x1000);
        // 0x1000 / 8 = 512 entries of dwLength 8, header only, far above the cap of 64.
        for (size_t at = table; at < bytes.size(); at += 8) SetU32(bytes, at, 8);
        SetU32(bytes, DataDirectoryOffset(bytes, IMAGE_DIRECTORY_ENTRY_SECURITY) + 4, 0x1000);
    }
    add("certificate-many-entries", bytes, "[truncated: more entries than the 64 read]");

    bytes = image;
    SetU32(bytes, DataDirectoryOffset(bytes, IMAGE_DIRECTORY_ENTRY_SECURITY) + 4, 0xFFFFFF00);
    add("certificate-table-past-file", bytes, "[truncated: the file ends inside the certificate table]");

    bytes = image;
    SetU32(bytes, CertificateTableOffset(bytes), 0xFFFFFFF0);
    add("certificate-length-huge", bytes, "runs past the table's end");

    bytes = image;
    // Offset 12 of the root is the version length; with 0xFFFFFFFF there and 0x200 'v' bytes, no
    // NUL comes within 255 bytes.
    SetU32(bytes, FileOffsetOfRva(bytes, kMetadataRva) + 12, 0xFFFFFFFF);
    std::memset(bytes.data() + FileOffsetOfRva(bytes, kMetadataRva) + 16, 'v', 0x200);
    add("clr-version-without-nul", bytes, "[truncated: the version string is longer than 255 bytes]");

    bytes = image;
    SetU32(bytes, DataDirectoryOffset(bytes, IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR), 0x7FFF0000);
    add("clr-rva-in-no-section", bytes, "[truncated: the header's RVA lies in no section]");
    return cases;
}

}  // namespace tabrix::testing
