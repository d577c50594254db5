// Images with the structures the loader reads before the entry point: a
// TLS directory with callbacks, a load configuration with SafeSEH and
// Control Flow Guard tables, delay-load imports (in the RVA form or the
// old form of virtual addresses) and bound imports with forwarder
// references; and the hostile shapes of each. No image on the machine has
// delay or bound imports, so the tests, the damaged corpus, the fuzz seeds
// and the cross-check with pefile all take theirs from here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/damaged_images.h"
#include "tests/pe_builder.h"

namespace tabrix::testing {

// Where LoaderBuilder puts each structure.
struct LoaderRvas {
    static constexpr uint32_t kSection = 0x4000;  // ".ldr", behind the sample's three
    static constexpr uint32_t kTls = 0x4000;
    static constexpr uint32_t kCallbacks = 0x4100;
    static constexpr uint32_t kLoadConfig = 0x4200;
    static constexpr uint32_t kSeHandlers = 0x4400;
    static constexpr uint32_t kGuardCfFunctions = 0x4480;
    static constexpr uint32_t kTlsData = 0x4800;
    static constexpr uint32_t kDelayDescriptors = 0x4A00;
    // Without a terminator the callbacks stand in a last section of their
    // own, which the file ends inside.
    static constexpr uint32_t kUnterminatedCallbacks = 0x6000;
    // The bound import directory inside the headers, where its RVA and
    // its file offset agree, or inside .ldr, where they do not.
    static constexpr uint32_t kBoundImportOffset = 0x300;
    static constexpr uint32_t kBoundImportsInSection = 0x4F00;
};

struct LoaderOptions {
    bool oldFormDelayImports = false;        // Attributes 0 and virtual addresses
    uint32_t loadConfigSize = 0;             // the structure's Size; 0: the layout's through GuardFlags
    uint32_t loadConfigDirectorySize = 0;    // 0: the same as Size
    bool terminateCallbacks = true;          // false: three callbacks, then the file's end
    bool boundImportsInSection = false;      // the bound imports at kBoundImportsInSection
    // In the old form, UuidCreate's name table entry holds its RVA instead
    // of a virtual address: an entry that leads nowhere.
    bool oldFormRvaEntry = false;
};

// The sample image with a ".ldr" section holding the TLS directory (two
// callbacks into .text, data alignment 4), the load configuration (two
// SafeSEH handlers, three guarded functions with one byte of metadata
// each), two delay-loaded modules (ADVAPI32.dll: RegOpenKeyExA and ordinal
// 0x10; RPCRT4.dll: UuidCreate) and, in the headers, the bound imports
// (KERNEL32.dll with a forwarder reference to NTDLL.DLL, and USER32.dll).
PeBuilder LoaderBuilder(ImageLayout layout, const LoaderOptions& options = {});
Bytes BuildLoaderImage(ImageLayout layout, const LoaderOptions& options = {});

// The images the cross-check with pefile reads: the loader image in both
// layouts, the old delay-load form, the callback array without its
// terminator, and load configurations whose sizes disagree.
std::vector<CorpusFile> LoaderCheckImages();

// The hostile shapes of the loader structures, each of which loads.
std::vector<CorpusFile> HostileLoaderImages();

}  // namespace tabrix::testing
