/*
 * Builds, in memory, the PE images that the report documentation draws its examples from.
 * ResolvedExportsImage writes an export directory and two import descriptors byte by byte through
 * PeBuilder, and AppendedOverlayImage adds bytes to the end of LongNamedImage. DocExampleImages
 * pairs each image with its file name and the load result it must give, LoadStep::None.
 */
#include "tests/doc_example_images.h"

#include <string>

#include "tests/layout_part_images.h"
#include "tests/pe_builder.h"
#include "tests/symbol_images.h"

namespace tabrix::testing {

Bytes ResolvedExportsImage() {
    PeBuilder builder;
    builder.AddSection(".text", 0x1000, 0x60000020).data.assign(0x40, 0xC3);
    builder.AddSection(".edata", 0x2000, 0x40000040);
    IMAGE_EXPORT_DIRECTORY directory{};
    directory.Base = 5;
    directory.NumberOfFunctions = 4;
    directory.NumberOfNames = 3;
    // The arrays follow the 40-byte directory: four function RVAs at 0x2028, three name RVAs at
    // 0x2038, three 16-bit indexes at 0x2044, then the module name at 0x204C.
    directory.AddressOfFunctions = 0x2028;
    directory.AddressOfNames = 0x2038;
    directory.AddressOfNameOrdinals = 0x2044;
    directory.Name = 0x204C;
    builder.Put(0x2000, Bytes(reinterpret_cast<const uint8_t*>(&directory),
                              reinterpret_cast<const uint8_t*>(&directory) + sizeof directory));
    // Slot 1 is the empty slot; 0x2060 lies inside the directory range set below, so slot 2 is the
    // forwarder.
    const uint32_t functions[] = {0x1010, 0, 0x2060, 0x1030};
    for (uint32_t i = 0; i < 4; ++i) builder.PutU32(0x2028 + 4 * i, functions[i]);
    const struct {
        const char* name;
        uint16_t index;
    } names[] = {{"Alloc", 2}, {"Start", 3}, {"Zeta", 0}};
    for (uint32_t i = 0; i < 3; ++i) {
        // The name strings lie 16 bytes apart, at 0x2080, 0x2090 and 0x20A0, which is room enough
        // for each name and its terminator.
        builder.PutU32(0x2038 + 4 * i, 0x2080 + 0x10 * i);
        builder.PutString(0x2080 + 0x10 * i, names[i].name);
        builder.PutU16(0x2044 + 2 * i, names[i].index);
    }
    builder.PutString(0x204C, "golden.dll");
    builder.PutString(0x2060, "NTDLL.RtlAllocateHeap");
    // Size 0xB0 makes the directory run from 0x2000 to 0x20AF, so it holds the forwarder string at
    // 0x2060.
    builder.DataDirectories()[IMAGE_DIRECTORY_ENTRY_EXPORT] = {0x2000, 0xB0};

    builder.AddSection(".idata", 0x3000, 0xC0000040);
    builder.AddImports(0x3000, {{"KERNEL32.dll", {{"GetTickCount", 0, 0x1F3}, {"Sleep", 0, 0x57E}}},
                                {"WS2_32.dll", {{"", 23}, {"select", 0, 0x12}}}});
    uint32_t descriptors = builder.DataDirectories()[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    // Descriptors are 20 bytes long, so +20 is the second descriptor's first field.
    builder.PutU32(descriptors + 20, 0);  // WS2_32's OriginalFirstThunk
    return builder.Build();
}

Bytes AppendedOverlayImage() {
    Bytes image = LongNamedImage();
    // 27 characters, the overlay length that the header gives.
    const std::string appended = "Appended: 0123456789abcdef!";
    image.insert(image.end(), appended.begin(), appended.end());
    return image;
}

std::vector<CorpusFile> DocExampleImages() {
    return {{"resolved-exports.dll", ResolvedExportsImage(), LoadStep::None},
            {"appended-overlay.dll", AppendedOverlayImage(), LoadStep::None},
            {"symbols.dll", SymbolTableImage(), LoadStep::None}};
}

}  // namespace tabrix::testing
