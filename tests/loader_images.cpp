/*
 * Builds the test images for the loader's structures by writing them into a PeBuilder made from
 * the sample image, then derives the corpus and hostile variants from them. LoaderBuilder adds a
 * ".ldr" section at the fixed RVAs of LoaderRvas, and AddTls, AddLoadConfigIn and AddDelayImports
 * fill it, each forming pointers from ImageBase, so PE32 and PE32+ differ only in width and base.
 * By default the bound import directory sits in the headers, where the builder is never given its
 * bytes, so BuildLoaderImage and WithBoundDirectory copy them into the built image at
 * kBoundImportOffset. The hostile images start from the same builder and then patch single fields,
 * append a filled last section, or cut the file short.
 */
#include "tests/loader_images.h"

#include <cstring>

namespace tabrix::testing {

namespace {
using R = LoaderRvas;

// Every virtual address below is this base plus an RVA; the tests' numbers show 0x10000000 for the
// PE32 sample and 0x180000000 for PE32+.
uint64_t ImageBase(const PeBuilder& b) {
    return b.layout == ImageLayout::Pe32Plus ? b.optional64.ImageBase : b.optional.ImageBase;
}

// A pointer-sized value: 4 bytes in PE32, 8 in PE32+.
void PutPointer(PeBuilder& b, uint32_t rva, uint64_t value) { b.PutThunk(rva, value); }

// Writes the four pointer fields as pointer-width virtual addresses, then SizeOfZeroFill and
// Characteristics as 32-bit words, so the directory spans 4*4+8 = 24 bytes in PE32 and 4*8+8 = 40
// in PE32+, the sizes recorded in the data directory. Three callback slots follow: two callbacks
// into .text, then either a zero terminator or a third callback with nothing after it.
void AddTls(PeBuilder& b, bool terminated) {
    const uint64_t base = ImageBase(b);
    const uint32_t width = b.ThunkSize();
    // The unterminated array goes to 0x6000, the first bytes of its own ".tlscb" section, so
    // BuildLoaderImage can end the file right behind its third slot.
    const uint32_t callbacks = terminated ? R::kCallbacks : R::kUnterminatedCallbacks;
    const uint64_t fields[] = {base + R::kTlsData, base + R::kTlsData + 8, base + R::kTlsData + 0x10,
                               base + callbacks};
    // Slot i sits at kTls + width*i; in PE32, AddressOfCallBacks (i = 3) lands at kTls + 12, the
    // word the endless-callbacks image repoints.
    for (uint32_t i = 0; i < 4; ++i) PutPointer(b, R::kTls + width * i, fields[i]);
    b.PutU32(R::kTls + 4 * width, 0);               // SizeOfZeroFill
    b.PutU32(R::kTls + 4 * width + 4, 0x00300000);  // IMAGE_SCN_ALIGN_4BYTES
    // Added after ".ldr", this section becomes the last one, which the truncation in
    // BuildLoaderImage relies on.
    if (!terminated) b.AddSection(".tlscb", R::kUnterminatedCallbacks, 0x40000040);
    PutPointer(b, callbacks, base + 0x1010);
    PutPointer(b, callbacks + width, base + 0x1020);
    PutPointer(b, callbacks + 2 * width, terminated ? 0 : base + 0x1030);
    b.DataDirectories()[IMAGE_DIRECTORY_ENTRY_TLS] = {R::kTls, b.layout == ImageLayout::Pe32Plus ? 40u : 24u};
}

// Fills the load configuration in the chosen layout's structure and writes it, with its SafeSEH
// and Control Flow Guard tables, at fixed places in .ldr. Pointer fields are virtual addresses;
// table entries are 32-bit RVAs. Size and the directory entry's Size are set independently so
// tests can make them disagree, while the fields themselves are set the same way whatever Size
// says.
template <typename Config>
void AddLoadConfigIn(PeBuilder& b, const LoaderOptions& options, uint32_t defaultSize) {
    Config config{};
    const uint64_t base = ImageBase(b);
    // A zero option falls back to the layout's size through GuardFlags (92 or 148), passed in as
    // defaultSize.
    config.Size = options.loadConfigSize ? options.loadConfigSize : defaultSize;
    config.TimeDateStamp = 0x5F000000;
    config.MajorVersion = 1;
    config.SecurityCookie = base + R::kTlsData + 0x20;
    config.SEHandlerTable = base + R::kSeHandlers;
    config.SEHandlerCount = 2;
    config.GuardCFCheckFunctionPointer = base + R::kTlsData + 0x28;
    config.GuardCFFunctionTable = base + R::kGuardCfFunctions;
    config.GuardCFFunctionCount = 3;
    // Instrumented, function table present, one byte behind each entry.
    config.GuardFlags = 0x10000500;
    Bytes bytes = AsBytes(config);
    b.Put(R::kLoadConfig, bytes);
    b.PutU32(R::kSeHandlers, 0x1010);
    b.PutU32(R::kSeHandlers + 4, 0x1020);
    const uint32_t functions[] = {0x1010, 0x1020, 0x1030};
    // Each guard entry takes 5 bytes, a 4-byte RVA and one zero metadata byte, so the three
    // entries start at kGuardCfFunctions + 0, 5 and 10.
    for (int i = 0; i < 3; ++i) {
        b.PutU32(R::kGuardCfFunctions + 5 * i, functions[i]);
        b.Put(R::kGuardCfFunctions + 5 * i + 4, {0});
    }
    // A zero option makes the directory's Size equal to the structure's; LoaderCheckImages sets 64
    // or 0x44 to test which of the two sizes the reader honours.
    uint32_t directorySize = options.loadConfigDirectorySize ? options.loadConfigDirectorySize : config.Size;
    b.DataDirectories()[IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG] = {R::kLoadConfig, directorySize};
}

// One delay-loaded module; hints runs parallel to functions and is read only for named entries,
// while an entry with an empty name is imported by ordinal.
struct DelayModule {
    std::string name;
    std::vector<ImportedFunction> functions;
    std::vector<uint16_t> hints;
};

// Writes two delay-load descriptors and an all-zero terminator at kDelayDescriptors, module handle
// slots at +0x80, IAT and name-table pairs from +0x100, and hint/name entries and DLL names from
// +0x200. In the RVA form Attributes is 1 and the fields are RVAs; in the old form Attributes is 0
// and the descriptor fields and name thunks are virtual addresses. rvaEntry makes UuidCreate's
// name thunk a bare RVA even in the old form.
void AddDelayImports(PeBuilder& b, bool oldForm, bool rvaEntry) {
    const std::vector<DelayModule> modules = {
        {"ADVAPI32.dll", {{"RegOpenKeyExA"}, {"", 0x10}}, {0x25B, 0}},
        {"RPCRT4.dll", {{"UuidCreate"}}, {0x1D0}},
    };
    const uint32_t width = b.ThunkSize();
    const uint64_t ordinalFlag = b.layout == ImageLayout::Pe32Plus ? IMAGE_ORDINAL_FLAG64 : IMAGE_ORDINAL_FLAG32;
    // In the old form every address field and name thunk is a virtual
    // address (32 bits wide in the descriptor).
    const uint64_t base = oldForm ? ImageBase(b) : 0;
    // Descriptor fields are 32 bits wide, hence the cast.
    auto address = [&](uint32_t rva) { return static_cast<uint32_t>(base + rva); };
    uint32_t handles = R::kDelayDescriptors + 0x80, tables = R::kDelayDescriptors + 0x100;
    uint32_t names = R::kDelayDescriptors + 0x200;
    for (size_t m = 0; m < modules.size(); ++m) {
        const DelayModule& module = modules[m];
        uint32_t count = static_cast<uint32_t>(module.functions.size());
        // Each module takes an IAT and then a name table of count+1 slots, the last slot being the
        // zero terminator. With width 8, ADVAPI32 gets its IAT at 0x4B00 and its name table at
        // 0x4B18, and RPCRT4 starts at 0x4B30.
        uint32_t iat = tables, intTable = tables + width * (count + 1);
        tables = intTable + width * (count + 1);
        for (uint32_t f = 0; f < count; ++f) {
            const ImportedFunction& function = module.functions[f];
            // Unnamed entries keep this value: the ordinal with the layout's ordinal flag set.
            uint64_t thunk = ordinalFlag | function.ordinal;
            if (!function.name.empty()) {
                thunk = (rvaEntry && function.name == "UuidCreate" ? 0 : base) + names;
                b.PutU16(names, module.hints[f]);
                b.PutString(names + 2, function.name);
                // An entry is a 2-byte hint plus the name and its NUL, rounded up to even length:
                // "RegOpenKeyExA" takes 2+13+1 = 16 bytes, "UuidCreate" 2+10+1 = 13, rounded to
                // 14.
                names += (2 + static_cast<uint32_t>(function.name.size()) + 1 + 1) & ~1u;
            }
            b.PutThunk(intTable + width * f, thunk);
            // IAT slots hold virtual addresses in both forms, one per function, 0x10 apart from
            // .text's 0x1030.
            b.PutThunk(iat + width * f, ImageBase(b) + 0x1030 + 0x10 * f);  // the helper's thunk code
        }
        b.PutThunk(intTable + width * count, 0);
        b.PutThunk(iat + width * count, 0);
        IMAGE_DELAYLOAD_DESCRIPTOR d{};
        d.Attributes = oldForm ? 0 : 1;
        // DllNameRVA takes the current position because the module's name is written there next,
        // behind its functions' hint/name entries: ADVAPI32.dll at 0x4C10, RPCRT4.dll at 0x4C2B.
        d.DllNameRVA = address(names);
        d.ModuleHandleRVA = address(handles + width * static_cast<uint32_t>(m));
        d.ImportAddressTableRVA = address(iat);
        d.ImportNameTableRVA = address(intTable);
        b.PutString(names, module.name);
        names += static_cast<uint32_t>(module.name.size()) + 1;
        b.Put(R::kDelayDescriptors + 32 * static_cast<uint32_t>(m), AsBytes(d));
    }
    // The all-zero third descriptor ends the array, and the directory Size of 32*3 = 96 includes
    // it.
    b.Put(R::kDelayDescriptors + 32 * static_cast<uint32_t>(modules.size()), Bytes(32, 0));
    b.DataDirectories()[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT] = {R::kDelayDescriptors,
                                                              32 * static_cast<uint32_t>(modules.size() + 1)};
}

// The bound import directory's bytes: descriptor, its reference, the second
// descriptor, the terminator, then the names.
Bytes BoundImportDirectory() {
    // Four 8-byte records fill 0x20 bytes, so the names start at offset 0x20: KERNEL32.dll's 13
    // bytes end at 0x2D, NTDLL.DLL's 10 at 0x37, and USER32.dll's 11 at 0x42, the directory length
    // the hostile images pass.
    Bytes bytes;
    auto record = [&](uint32_t stamp, uint16_t name, uint16_t refs) {
        Bytes r = AsBytes(IMAGE_BOUND_IMPORT_DESCRIPTOR{stamp, name, refs});
        bytes.insert(bytes.end(), r.begin(), r.end());
    };
    // One forwarder reference makes the next record KERNEL32's reference rather than a descriptor;
    // name offsets count from the directory start.
    record(0x11111111, 0x20, 1);  // KERNEL32.dll
    record(0x22222222, 0x2D, 0);  // its forwarder: NTDLL.DLL (Reserved 0)
    record(0x33333333, 0x37, 0);  // USER32.dll
    record(0, 0, 0);
    for (const char* name : {"KERNEL32.dll", "NTDLL.DLL", "USER32.dll"}) bytes.insert(bytes.end(), name, name + std::strlen(name) + 1);
    return bytes;
}

// Byte counts of each layout's structure through the end of GuardFlags (at offset 88 in PE32, 144
// in PE32+), used when LoaderOptions leaves Size zero.
constexpr uint32_t kLoadConfigThroughGuardFlags32 = 92;
constexpr uint32_t kLoadConfigThroughGuardFlags64 = 148;
}  // namespace

// Steps run in a fixed order: ".ldr" first, so a ".tlscb" added by AddTls follows it as the last
// section. With bound imports in the headers, only the directory entry is set here; whoever builds
// must copy BoundImportDirectory() to kBoundImportOffset.
PeBuilder LoaderBuilder(ImageLayout layout, const LoaderOptions& options) {
    PeBuilder b = SampleBuilder(layout);
    b.AddSection(".ldr", R::kSection, 0xC0000040);
    AddTls(b, options.terminateCallbacks);
    if (layout == ImageLayout::Pe32Plus)
        AddLoadConfigIn<IMAGE_LOAD_CONFIG_DIRECTORY64>(b, options, kLoadConfigThroughGuardFlags64);
    else
        AddLoadConfigIn<IMAGE_LOAD_CONFIG_DIRECTORY32>(b, options, kLoadConfigThroughGuardFlags32);
    AddDelayImports(b, options.oldFormDelayImports, options.oldFormRvaEntry);
    const Bytes bound = BoundImportDirectory();
    uint32_t boundRva = R::kBoundImportOffset;
    // Inside .ldr the builder writes the bytes itself at 0x4F00, where RVA and file offset differ.
    if (options.boundImportsInSection) {
        boundRva = R::kBoundImportsInSection;
        b.Put(boundRva, bound);
    }
    b.DataDirectories()[IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT] = {boundRva, static_cast<uint32_t>(bound.size())};
    return b;
}

// Builds the image, then does the two things the builder does not: places the header copy of the
// bound imports and cuts off the callback array.
Bytes BuildLoaderImage(ImageLayout layout, const LoaderOptions& options) {
    Bytes image = LoaderBuilder(layout, options).Build();
    Bytes bound = BoundImportDirectory();
    if (!options.boundImportsInSection) std::memcpy(image.data() + R::kBoundImportOffset, bound.data(), bound.size());
    if (!options.terminateCallbacks) {
        // The file ends right behind the third callback, in the last section.
        size_t width = layout == ImageLayout::Pe32Plus ? 8 : 4;
        PeBuilder builder = LoaderBuilder(layout, options);
        size_t last = builder.sections.size() - 1;
        // A second builder with the same arguments supplies the section count and section table
        // offset. Offset 20 of a section header is PointerToRawData, so the file keeps the last
        // section's first 3*width bytes (12 in PE32), the three callbacks, and nothing after them.
        Truncate(image, U32At(image, builder.SectionTableOffset() + sizeof(IMAGE_SECTION_HEADER) * last + 20) + 3 * width);
    }
    return image;
}

namespace {
// A data directory's field in a built image of the PE32 layout.
size_t DirectoryField(const Bytes& image, int entry, size_t field) {
    // Each data directory entry is 8 bytes, with VirtualAddress at field 0 and Size at field 4;
    // the offsets are PE32's, so this applies only to PE32 images.
    return OptionalHeaderOffset(image, offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) + 8 * entry + field);
}

// A last section at rva of size bytes of fill.
void AddFilledSection(PeBuilder& b, const char* name, uint32_t rva, size_t size, uint8_t fill) {
    // The section's data is size copies of fill, so a table pointed into it runs on without any
    // zero entry.
    b.AddSection(name, rva, 0x40000040).data.assign(size, fill);
}

// Takes the builder by value, so one builder can yield several images with different directory
// entries. The bound bytes always land at kBoundImportOffset, even when offset points elsewhere,
// as in loader-bound-nowhere.
Bytes WithBoundDirectory(PeBuilder b, uint32_t offset, uint32_t size) {
    b.DataDirectories()[IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT] = {offset, size};
    Bytes image = b.Build();
    Bytes bound = BoundImportDirectory();
    std::memcpy(image.data() + R::kBoundImportOffset, bound.data(), bound.size());
    return image;
}
}  // namespace

std::vector<CorpusFile> LoaderCheckImages() {
    using enum LoadStep;
    const ImageLayout k32 = ImageLayout::Pe32, k64 = ImageLayout::Pe32Plus;
    LoaderOptions oldForm;
    oldForm.oldFormDelayImports = true;
    LoaderOptions unterminated;
    unterminated.terminateCallbacks = false;
    LoaderOptions legacy;  // the x86 directory Size of 64 before a larger structure
    legacy.loadConfigDirectorySize = 64;
    LoaderOptions lesserDirectory;  // the directory's Size ends inside SEHandlerCount
    lesserDirectory.loadConfigDirectorySize = 0x44;
    LoaderOptions lesserSize;  // the structure's Size ends behind SEHandlerCount
    lesserSize.loadConfigSize = 0x70;
    // In PE32+, a Size of 0x70 ends right after SEHandlerCount (8 bytes at 0x68); 0x94 is 148, the
    // full size through GuardFlags.
    lesserSize.loadConfigDirectorySize = 0x94;
    LoaderOptions boundInSection;
    boundInSection.boundImportsInSection = true;
    // The flag only changes anything in the old form, where base is nonzero, hence the copy of
    // oldForm.
    LoaderOptions oldFormRvaEntry = oldForm;
    oldFormRvaEntry.oldFormRvaEntry = true;
    return {
        {"loader-pe32.dll", BuildLoaderImage(k32), None},
        {"pe32plus-loader.dll", BuildLoaderImage(k64), None},
        {"loader-pe32-old-delay-form.dll", BuildLoaderImage(k32, oldForm), None},
        {"loader-pe32-unterminated-callbacks.dll", BuildLoaderImage(k32, unterminated), None},
        {"pe32plus-loader-unterminated-callbacks.dll", BuildLoaderImage(k64, unterminated), None},
        {"loader-pe32-config-directory-64.dll", BuildLoaderImage(k32, legacy), None},
        {"loader-pe32-config-directory-smaller.dll", BuildLoaderImage(k32, lesserDirectory), None},
        {"pe32plus-loader-config-size-smaller.dll", BuildLoaderImage(k64, lesserSize), None},
        {"loader-pe32-bound-in-section.dll", BuildLoaderImage(k32, boundInSection), None},
        {"loader-pe32-old-delay-rva-entry.dll", BuildLoaderImage(k32, oldFormRvaEntry), None},
    };
}

std::vector<CorpusFile> HostileLoaderImages() {
    using enum LoadStep;
    const ImageLayout k32 = ImageLayout::Pe32;
    std::vector<CorpusFile> images;
    {
        // 3,100 callbacks, none zero: the cap ends them.
        PeBuilder b = LoaderBuilder(k32);
        // 3,100 entries of 0x11111111, none zero and more than the 3,000 the test expects as the
        // cap.
        AddFilledSection(b, ".cb", 0x6000, 3100 * 4, 0x11);
        // kTls + 12 is AddressOfCallBacks in PE32, now aimed at the new section.
        b.PutU32(R::kTls + 12, b.optional.ImageBase + 0x6000);
        // 0x42 is the bound directory's full length, since the default directory is what the
        // builder carries here.
        images.push_back({"loader-callbacks-endless.dll", WithBoundDirectory(b, R::kBoundImportOffset, 0x42), None});
    }
    {
        // The file ends 10 bytes into the TLS directory, which starts .ldr.
        Bytes image = BuildLoaderImage(k32);
        // .ldr is the last section in this image, so the cut also loses the load configuration and
        // delay imports behind the TLS directory.
        Truncate(image, FileOffsetOfRva(image, R::kTls) + 10);
        images.push_back({"loader-tls-directory-cut.dll", image, None});
    }
    {
        // The file ends 30 bytes into the load configuration.
        Bytes image = BuildLoaderImage(k32);
        Truncate(image, FileOffsetOfRva(image, R::kLoadConfig) + 30);
        images.push_back({"loader-config-cut.dll", image, None});
    }
    {
        // Both sizes as large as they go, and both table counts.
        Bytes image = BuildLoaderImage(k32);
        size_t config = FileOffsetOfRva(image, R::kLoadConfig);
        // Offset 0 of the structure is its own Size.
        SetU32(image, config, 0xFFFFFFFFu);
        SetU32(image, DirectoryField(image, IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG, 4), 0xFFFFFFFFu);
        SetU32(image, config + offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, SEHandlerCount), 0xFFFFFFFFu);
        SetU32(image, config + offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, GuardCFFunctionCount), 0xFFFFFFFFu);
        images.push_back({"loader-config-sizes-and-counts-huge.dll", image, None});
    }
    {
        // The terminator replaced by a copy of the first descriptor, and
        // the directory's Size covering the two before it.
        Bytes image = BuildLoaderImage(k32);
        size_t descriptors = FileOffsetOfRva(image, R::kDelayDescriptors);
        // descriptors + 64 is the terminator slot behind the two descriptors; with the copy there
        // and a Size of 64, no all-zero record lies within the Size.
        std::memcpy(image.data() + descriptors + 64, image.data() + descriptors, 32);
        SetU32(image, DirectoryField(image, IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT, 4), 64);
        images.push_back({"loader-delay-unterminated.dll", image, None});
    }
    {
        // 5,000 descriptors' worth of 0x01 bytes and a Size to match: the cap.
        PeBuilder b = LoaderBuilder(k32);
        AddFilledSection(b, ".dd", 0x6000, 5000 * 32, 0x01);
        // 5,000 records of 0x01 bytes outlast the 4096-entry cut the test expects.
        b.DataDirectories()[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT] = {0x6000, 0xFFFFFFFFu};
        images.push_back(
            {"loader-delay-descriptors-endless.dll", WithBoundDirectory(b, R::kBoundImportOffset, 0x42), None});
    }
    {
        // ADVAPI32's name table moved to 80,000 thunks of 0xFF bytes:
        // imports by ordinal up to the total cap.
        PeBuilder b = LoaderBuilder(k32);
        AddFilledSection(b, ".int", 0x6000, 80000 * 4, 0xFF);
        // Offset 16 of ADVAPI32's descriptor is ImportNameTableRVA; each 0xFFFFFFFF thunk has the
        // 32-bit ordinal flag set, so it reads as an ordinal import.
        b.PutU32(R::kDelayDescriptors + 16, 0x6000);
        images.push_back(
            {"loader-delay-thunks-endless.dll", WithBoundDirectory(b, R::kBoundImportOffset, 0x42), None});
    }
    {
        // KERNEL32's descriptor claims 0xFFFF forwarder references.
        Bytes image = BuildLoaderImage(k32);
        // Offset 6 of the first descriptor is NumberOfModuleForwarderRefs; in the headers, file
        // offset equals RVA.
        SetU16(image, R::kBoundImportOffset + 6, 0xFFFF);
        images.push_back({"loader-bound-references-past-directory.dll", image, None});
    }
    {
        // The directory's Size ends behind the first descriptor and its
        // reference, before the second descriptor; and a directory whose
        // RVA lies in no section.
        PeBuilder b = LoaderBuilder(k32);
        // 16 bytes hold KERNEL32's descriptor and its one reference, 8 bytes each.
        images.push_back({"loader-bound-unterminated.dll", WithBoundDirectory(b, R::kBoundImportOffset, 16), None});
        images.push_back({"loader-bound-nowhere.dll", WithBoundDirectory(b, 0x7FFFFFF0u, 0x42), None});
    }
    {
        // 600 KiB of 0x01 bytes read as bound imports: the record cap.
        PeBuilder b = LoaderBuilder(k32);
        // 600 KiB is 76,800 8-byte records, each reading as a descriptor claiming 0x0101 = 257
        // forwarder references.
        AddFilledSection(b, ".bnd", 0x6000, 600 * 1024, 0x01);
        Bytes image = WithBoundDirectory(b, R::kBoundImportOffset, 0x42);
        // Patched after building because WithBoundDirectory always aims the entry at a place it
        // fills itself.
        SetU32(image, DirectoryField(image, IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT, 0), 0x6000);
        SetU32(image, DirectoryField(image, IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT, 4), 0xFFFFFFFFu);
        images.push_back({"loader-bound-endless.dll", image, None});
    }
    return images;
}

}  // namespace tabrix::testing
