/*
 * Computes the imphash and exphash of an image, reading at RVAs through RvaReader. ComputeImphash
 * reads import descriptors one after another. Each descriptor's lookup and address thunk arrays
 * are walked by one ThunkWalk, whose symbol total is shared by every array of the image.
 * ImportNames turns the chosen array into names, and the "stem.name" entries are joined and
 * digested with MD5. ComputeExphash follows the name ordinal array into the function table, keeps
 * the names that pass its checks and digests them with SHA-256. The bounds below decide where a
 * damaged table stops, and so which text is hashed.
 */
#include "image/import_hash.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string_view>

#include "image/loader_view.h"
#include "image/ordinal_names.h"

namespace tabrix {

namespace {

// pefile's bounds (its MAX_IMPORT_NAME_LENGTH, MAX_DLL_LENGTH,
// MAX_SYMBOL_NAME_LENGTH, MAX_IMPORT_SYMBOLS, MAX_SYMBOL_EXPORT_COUNT) and
// the stops of its thunk walk: the same bounds give the same lists.
constexpr uint32_t kMaxNameLength = 0x200;
// This caps the thunks of all arrays of one image together, not of each array, because ThunkWalk's
// counter is shared.
constexpr uint64_t kMaxImportSymbols = 0x2000;
constexpr size_t kMaxExportSymbols = 0x2000;
// Fifteen repeated name RVAs drop a thunk array whole rather than cut it. So do name RVAs on one
// side of 2^32 that span more than 128 MiB.
constexpr int kMaxRepeatedAddresses = 15;
constexpr uint64_t kMaxAddressSpread = 128ull << 20;
constexpr int kMaxDescriptorErrors = 5;
constexpr int kMaxInvalidNames = 1000;
constexpr int kMaxExportFailures = 10;
constexpr int kMaxSameExport = 10;
// Our own bound on descriptors walked: the directory's entries are read
// one after the other until an all-zero one, which a hostile file need
// never have.
constexpr uint64_t kMaxDescriptors = 1u << 16;

// Reads at RVAs as the record maps them.
class RvaReader {
public:
    explicit RvaReader(const CImageFile& image) : m_image(image) {}
    // Returns false for an RVA that does not fit 32 bits or that the record maps to no file
    // offset.
    bool Offset(uint64_t rva, uint32_t& offset) const {
        return rva <= UINT32_MAX && m_image.FileOffsetOfRva(static_cast<uint32_t>(rva), offset);
    }
    // Returns true only when every one of the size bytes arrives from the mapped offset.
    bool Read(uint64_t rva, void* to, uint32_t size) const {
        uint32_t offset = 0;
        return Offset(rva, offset) && m_image.ReadAt(offset, to, size) == size;
    }
    // The bytes up to the first NUL, at most max of them.
    std::string String(uint64_t rva, uint32_t max = kMaxNameLength) const {
        uint32_t offset = 0;
        // An unmapped RVA gives the empty string. That string passes every name check below, since
        // AllIn of nothing is true, so callers must test for it separately.
        if (!Offset(rva, offset)) return {};
        char buffer[kMaxNameLength];
        uint32_t got = m_image.ReadAt(offset, buffer, std::min(max, kMaxNameLength));
        // strnlen stops at got, so buffer bytes past what arrived are never looked at. With no NUL
        // among them, the whole read forms the name.
        return std::string(buffer, strnlen(buffer, got));
    }

private:
    const CImageFile& m_image;
};

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool AllIn(std::string_view text, std::string_view extra) {
    return std::all_of(text.begin(), text.end(), [&](char c) { return IsAlnum(c) || extra.find(c) != extra.npos; });
}

// pefile's is_valid_dos_filename, and is_valid_function_name strict (an
// import) or relaxed (an export).
bool IsValidModuleName(std::string_view name) { return AllIn(name, "!#$%&'()-@^_`{}~+,.;=[]\\/"); }
// The sets differ: a hyphen fails an import name but passes in a module or export name.
bool IsValidImportName(std::string_view name) { return AllIn(name, "._?@$()<>"); }
bool IsValidExportName(std::string_view name) { return AllIn(name, "!\"#$%&'()*+,-./:<>?[\\]^_`{|}~@"); }

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

struct Thunk {
    uint64_t value;
};

// One thunk array as pefile's get_import_table reads it: entries up to a
// zero one, stopping where it stops, emptied where it gives up on the
// array as bogus.
class ThunkWalk {
public:
    // totalSymbols is held by reference, so every Read on this walk counts against
    // kMaxImportSymbols, for both arrays of all descriptors.
    ThunkWalk(const RvaReader& reader, uint32_t thunkSize, uint64_t& totalSymbols)
        : m_reader(reader), m_thunkSize(thunkSize), m_totalSymbols(totalSymbols) {}

    // An array starting at RVA 0 and an array dropped as bogus both come back empty. Example: with
    // maxLength 0x40 and 4-byte thunks, at most 16 entries are read before rva reaches start +
    // 0x40.
    std::vector<Thunk> Read(uint64_t rva, uint64_t maxLength) const {
        std::vector<Thunk> table;
        uint64_t ordinalFlag = m_thunkSize == 8 ? IMAGE_ORDINAL_FLAG64 : IMAGE_ORDINAL_FLAG32;
        std::set<uint64_t> seen32, seen64;
        int repeated = 0;
        uint64_t start = rva;
        auto spread = [](const std::set<uint64_t>& seen) { return seen.empty() ? 0 : *seen.rbegin() - *seen.begin(); };
        while (rva != 0) {
            if (rva >= start + maxLength) break;
            // The total is tested before it is incremented, so it can reach kMaxImportSymbols + 1.
            if (m_totalSymbols > kMaxImportSymbols) break;
            ++m_totalSymbols;
            // Repeats and spread are tested at the top of the following entry, after the maxLength
            // and symbol-cap stops. So an array whose crossing entry is cut off by either of those
            // stops is kept.
            if (repeated >= kMaxRepeatedAddresses) return {};
            if (spread(seen32) > kMaxAddressSpread || spread(seen64) > kMaxAddressSpread) return {};
            uint64_t value = 0;
            if (!m_reader.Read(rva, &value, m_thunkSize)) return {};
            if (value >= start && value <= rva) break;  // points into the array walked
            if (value != 0) {
                if (value & ordinalFlag) {
                    // An ordinal thunk with any of bits 16–30 set drops the whole array.
                    if ((value & 0x7FFFFFFF) > 0xFFFF) return {};
                } else {
                    std::set<uint64_t>& seen = value >= (1ull << 32) ? seen64 : seen32;
                    if (!seen.insert(value).second) ++repeated;
                }
            }
            if (value == 0) break;
            rva += m_thunkSize;
            table.push_back({value});
        }
        return table;
    }

private:
    const RvaReader& m_reader;
    uint32_t m_thunkSize;
    uint64_t& m_totalSymbols;
};

// The function entries of one descriptor ("name" or "ordN"), as pefile
// keeps them; false where it drops the descriptor's whole list.
bool ImportNames(const RvaReader& reader, const std::vector<Thunk>& table, uint32_t thunkSize,
                 OrdinalTable ordinals, std::vector<std::string>& names) {
    uint64_t ordinalFlag = thunkSize == 8 ? IMAGE_ORDINAL_FLAG64 : IMAGE_ORDINAL_FLAG32;
    int invalid = 0;
    for (size_t index = 0; index < table.size(); ++index) {
        uint64_t value = table[index].value;
        if (value & ordinalFlag) {
            // Only the low 16 bits form the ordinal, and ordinal 0 adds nothing. The lowercase
            // module name picks the table. An ordinal with no name there gives, for example,
            // "ord5".
            auto ordinal = static_cast<uint16_t>(value & 0xFFFF);
            if (ordinal == 0) continue;  // pefile keeps an entry only for a true ordinal or name
            const char* known = OrdinalName(ordinals, ordinal);
            names.push_back(known ? std::string(known) : "ord" + std::to_string(ordinal));
            continue;
        }
        uint16_t hint = 0;
        // The hint is read at the value with the ordinal flag cleared, but the name is read at
        // value + 2 unmasked. An unreadable hint drops the descriptor's whole list.
        if (!reader.Read(value & (ordinalFlag - 1), &hint, sizeof hint)) return false;  // neither name nor ordinal
        std::string name = reader.String(value + 2);
        if (!IsValidImportName(name)) {
            // invalid equals index only when every earlier entry was a bad name. So the list is
            // dropped at a bad name that follows more than 1000 leading bad ones, and any earlier
            // good or ordinal entry keeps it.
            if (invalid > kMaxInvalidNames && static_cast<size_t>(invalid) == index) return false;
            ++invalid;
            continue;
        }
        // An empty name passes the check but adds no entry.
        if (!name.empty()) names.push_back(name);
    }
    return true;
}

// "ws2_32.dll" → "ws2_32"; other extensions stay.
std::string ModuleStem(const std::string& lowerName) {
    // Only the last dot counts: "a.b.dll" gives "a.b", and "x.exe" stays as it is.
    size_t dot = lowerName.rfind('.');
    if (dot == std::string::npos) return lowerName;
    std::string_view extension = std::string_view(lowerName).substr(dot + 1);
    if (extension == "dll" || extension == "ocx" || extension == "sys") return lowerName.substr(0, dot);
    return lowerName;
}

platform::DigestResult DigestOfList(platform::DigestAlgorithm algorithm, const std::string& list) {
    return platform::DigestOf(algorithm, list.data(), list.size());
}

}  // namespace

// Yields a digest only when some descriptor with a non-empty module name contributed entries.
// Otherwise absence says why.
NameListHash ComputeImphash(const CImageFile& record) {
    NameListHash hash;
    LoaderView image(record);
    const IMAGE_DATA_DIRECTORY& directory = image->DataDirectories()[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // The directory's Size is never consulted; only its presence and RVA matter.
    if (image.NumberOfRvaAndSizes() <= IMAGE_DIRECTORY_ENTRY_IMPORT || directory.VirtualAddress == 0) {
        hash.absence = "no import directory";
        return hash;
    }
    RvaReader reader(*image);
    uint32_t thunkSize = image->ThunkSize();
    uint64_t fileSize = image->InputSize();
    uint64_t totalSymbols = 0;
    ThunkWalk thunks(reader, thunkSize, totalSymbols);
    int errors = 0;
    bool anyModule = false;
    uint64_t rva = directory.VirtualAddress;
    for (uint64_t count = 0; count < kMaxDescriptors; ++count) {
        IMAGE_IMPORT_DESCRIPTOR descriptor{};
        uint32_t offset = 0;
        // The walk ends at the first descriptor that is unmapped, cut short or all zero, or after
        // kMaxDescriptors.
        if (!reader.Offset(rva, offset) || !reader.Read(rva, &descriptor, sizeof descriptor)) break;
        static const IMAGE_IMPORT_DESCRIPTOR kZero{};
        if (std::memcmp(&descriptor, &kZero, sizeof descriptor) == 0) break;
        rva += sizeof descriptor;
        // pefile bounds a thunk array that lies before the descriptor by
        // the distance to it, any other by the bytes to the file's end.
        uint64_t maxLength = fileSize > offset ? fileSize - offset : 0;
        // Example: a descriptor ending at RVA 0x3014, with OriginalFirstThunk 0x2000 and
        // FirstThunk 0x5000, gives maxLength 0x1014. The negative difference loses the max. The
        // same bound serves both arrays.
        if (rva > descriptor.OriginalFirstThunk || rva > descriptor.FirstThunk)
            maxLength = std::max<int64_t>(static_cast<int64_t>(rva) - descriptor.OriginalFirstThunk,
                                          static_cast<int64_t>(rva) - descriptor.FirstThunk);
        // Both arrays are always walked, because each walk adds to the shared symbol total.
        std::vector<Thunk> lookup = thunks.Read(descriptor.OriginalFirstThunk, maxLength);
        std::vector<Thunk> address = thunks.Read(descriptor.FirstThunk, maxLength);
        std::string module = reader.String(descriptor.Name);
        // A bad module name does not drop its functions: they are listed under "*invalid*", which
        // has no dot and so keeps its whole stem.
        if (!IsValidModuleName(module)) module = "*invalid*";
        std::string lowerModule = Lower(module);
        std::vector<std::string> names;
        bool kept = (!lookup.empty() || !address.empty()) &&
                    ImportNames(reader, lookup.empty() ? address : lookup, thunkSize, OrdinalTableOf(lowerModule),
                                names);
        // This is tested before the current descriptor is judged. Once six descriptors have
        // failed, the next one is walked but then ends the loop unused.
        if (errors > kMaxDescriptorErrors) break;
        if (!kept || names.empty()) {
            ++errors;
            continue;
        }
        // An empty module name passes the name check, but it is skipped here without counting as
        // an error.
        if (module.empty()) continue;
        anyModule = true;
        std::string stem = ModuleStem(lowerModule);
        for (const std::string& name : names) {
            // Example: MyLib.dll importing Foo adds "mylib.foo". Ordinal-derived names are
            // lowercased as well.
            if (!hash.list.empty()) hash.list += ',';
            hash.list += stem + '.' + Lower(name);
        }
    }
    if (!anyModule) {
        hash.absence = "no imported function";
        return hash;
    }
    hash.present = true;
    hash.digest = DigestOfList(platform::DigestAlgorithm::Md5, hash.list);
    return hash;
}

// Walks the name ordinal array in name order. It keeps each name whose ordinal, function address
// and name pointer check out, then joins the lowercase names for SHA-256.
NameListHash ComputeExphash(const CImageFile& record) {
    NameListHash hash;
    LoaderView image(record);
    const IMAGE_DATA_DIRECTORY& directory = image->DataDirectories()[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (image.NumberOfRvaAndSizes() <= IMAGE_DIRECTORY_ENTRY_EXPORT || directory.VirtualAddress == 0) {
        hash.absence = "no export directory";
        return hash;
    }
    RvaReader reader(*image);
    IMAGE_EXPORT_DIRECTORY exports{};
    uint32_t namesOffset = 0, ordinalsOffset = 0, functionsOffset = 0;
    // The export directory and all three arrays must map, or no hash is given.
    if (!reader.Read(directory.VirtualAddress, &exports, sizeof exports) ||
        !reader.Offset(exports.AddressOfNames, namesOffset) ||
        !reader.Offset(exports.AddressOfNameOrdinals, ordinalsOffset) ||
        !reader.Offset(exports.AddressOfFunctions, functionsOffset)) {
        hash.absence = "the export directory cannot be read";
        return hash;
    }
    uint64_t fileSize = image->InputSize();
    auto untilEnd = [&](uint32_t offset) { return fileSize > offset ? fileSize - offset : 0; };
    // The arrays' entries that lie in the file; pefile sizes the name
    // ordinal array at 4 bytes an entry, as it does the others.
    uint64_t names = std::min<uint64_t>(untilEnd(namesOffset), uint64_t{exports.NumberOfNames} * 4) / 4;
    uint64_t ordinalBytes = std::min<uint64_t>(untilEnd(ordinalsOffset), uint64_t{exports.NumberOfNames} * 4);
    uint64_t functionBytes = std::min<uint64_t>(untilEnd(functionsOffset), uint64_t{exports.NumberOfFunctions} * 4);
    std::map<std::pair<std::string, uint32_t>, int> seen;
    // This counts down, so the tenth unreadable or unmapped name pointer ends the walk and keeps
    // the names found so far.
    int failures = kMaxExportFailures;
    std::vector<std::string> list;
    for (uint64_t i = 0; i < exports.NumberOfNames; ++i) {
        uint16_t ordinal = 0;
        // An ordinal entry past the file, or an ordinal past the function table, voids the whole
        // hash. Example: NumberOfFunctions 3 allows at most 12 bytes, so ordinal 3, at byte 12,
        // lies outside.
        if ((i + 1) * 2 > ordinalBytes || image->ReadAt(ordinalsOffset + i * 2, &ordinal, 2) != 2 ||
            uint64_t{ordinal} * 4 >= functionBytes) {
            list.clear();  // pefile takes a bad ordinal for a useless table: no exports
            hash.absence = "an ordinal points outside the function table";
            return hash;
        }
        uint32_t address = 0;
        image->ReadAt(functionsOffset + uint64_t{ordinal} * 4, &address, 4);
        if (address == 0) continue;
        uint32_t unused = 0;
        // An address inside the export directory's range is a forwarder, and it is skipped only
        // when that RVA maps to no file offset.
        if (address >= directory.VirtualAddress && address < uint64_t{directory.VirtualAddress} + directory.Size &&
            !reader.Offset(address, unused))
            continue;  // a forwarder string that is nowhere
        uint32_t nameRva = 0;
        if (i >= names || image->ReadAt(namesOffset + i * 4, &nameRva, 4) != 4) {
            if (--failures <= 0) break;
            continue;
        }
        std::string name = reader.String(nameRva);
        // An invalid name ends the walk but keeps the names before it.
        if (!IsValidExportName(name)) break;
        // An unmapped name RVA reads as the empty string, which passed the check above. It is
        // caught here and costs a failure.
        if (!reader.Offset(nameRva, unused)) {
            if (--failures <= 0) break;
            continue;
        }
        // Counting is by original name and address. The eleventh occurrence of a pair, or the
        // 0x2001st distinct pair, ends the walk before that name is added.
        int& same = seen[{name, address}];
        if (++same > kMaxSameExport || seen.size() > kMaxExportSymbols) break;
        list.push_back(Lower(name));
    }
    if (list.empty()) {
        hash.absence = "no exported name";
        return hash;
    }
    for (const std::string& name : list) {
        if (!hash.list.empty()) hash.list += ',';
        hash.list += name;
    }
    hash.present = true;
    hash.digest = DigestOfList(platform::DigestAlgorithm::Sha256, hash.list);
    return hash;
}

}  // namespace tabrix
