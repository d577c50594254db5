#include "tests/resource_images.h"

#include "tests/resource_builder.h"

namespace tabrix::testing {

namespace {

constexpr uint32_t kDirectory = 0x80000000u;
constexpr uint32_t kNamed = 0x80000000u;

// A directory header with its counts.
void Directory(Bytes& out, uint16_t named, uint16_t ids) {
    AppendU32(out, 0);
    AppendU32(out, 0);
    AppendU32(out, 0);
    AppendU16(out, named);
    AppendU16(out, ids);
}

void Entry(Bytes& out, uint32_t name, uint32_t offsetToData) {
    AppendU32(out, name);
    AppendU32(out, offsetToData);
}

void DataEntry(Bytes& out, uint32_t rva, uint32_t size) {
    AppendU32(out, rva);
    AppendU32(out, size);
    AppendU32(out, 0);
    AppendU32(out, 0);
}

// The sample with tree as its .rsrc section; size is the directory's Size
// (0: the tree's own).
Bytes WithTree(const Bytes& tree, uint32_t size = 0) {
    PeBuilder builder = SampleBuilder();
    builder.AddSection(".rsrc", kResourceRva, 0x40000040).data = tree;
    builder.DataDirectories()[IMAGE_DIRECTORY_ENTRY_RESOURCE] = {kResourceRva,
                                                                 size ? size : static_cast<uint32_t>(tree.size())};
    return builder.Build();
}

std::vector<TestResource> SampleResources(const Bytes& versionBlock) {
    std::string manifest = "<assembly>\r\n\t<identity name=\"sample\"/>\r\n</assembly>\r\n";
    return {
        {{0, u"MYDATA"}, {0, u"ONE"}, 0, Bytes{1, 2, 3}},
        {{16, {}}, {1, {}}, 0x409, versionBlock},
        {{24, {}}, {1, {}}, 0x409, Bytes(manifest.begin(), manifest.end()), 65001},
    };
}

Bytes SampleVersionBlock() {
    return EncodeVersionBlock(VersionInfoBlock(
        0x10002, 0x30004, 0x2,
        {StringFileInfoBlock(u"040904B0", {{u"CompanyName", u"Tabrix makers"}, {u"FileVersion", u"1.2.3.4"}}),
         VarFileInfoBlock({{0x409, 1200}})}));
}

// A tree whose type entry points back at the root.
Bytes LoopingTree() {
    Bytes tree;
    Directory(tree, 0, 2);
    Entry(tree, 3, kDirectory | 0);   // the root again
    Entry(tree, 16, kDirectory | 32);  // a type whose name entry points at the type
    Directory(tree, 0, 1);
    Entry(tree, 1, kDirectory | 32);
    return WithTree(tree);
}

// Seven directories, each the only entry of the one before.
Bytes DeepTree() {
    Bytes tree;
    for (uint32_t level = 0; level < 7; ++level) {
        Directory(tree, 0, 1);
        Entry(tree, level + 1, kDirectory | (24 * (level + 1)));
    }
    Directory(tree, 0, 0);
    return WithTree(tree);
}

// 2 x 65,535 entries claimed, entries data entries for as far as they
// go: to the directory's end (wide) or beyond the entry cap (wide-cap).
Bytes WideTree(uint32_t present) {
    Bytes tree;
    Directory(tree, 0xFFFF, 0xFFFF);
    uint32_t data = 16 + 8 * present;
    for (uint32_t i = 0; i < present; ++i) Entry(tree, i, data);
    DataEntry(tree, kResourceRva, 4);
    return WithTree(tree);
}

// Two types sharing one name directory; a data entry over a directory.
Bytes OverlappingTree() {
    Bytes tree;
    Directory(tree, 0, 3);
    Entry(tree, 3, kDirectory | 40);
    Entry(tree, 14, kDirectory | 40);
    Entry(tree, 16, 40);  // a leaf whose data entry is the directory's bytes
    Directory(tree, 0, 1);
    Entry(tree, 1, 64);
    DataEntry(tree, kResourceRva, 16);
    return WithTree(tree);
}

// The sample's tree with the directory's RVA where no section lies.
Bytes TreeInNoSection() {
    PeBuilder builder = SampleBuilder();
    AddResources(builder, kResourceRva, SampleResources(SampleVersionBlock()));
    builder.DataDirectories()[IMAGE_DIRECTORY_ENTRY_RESOURCE].VirtualAddress = 0x70000;
    return builder.Build();
}

// A version leaf whose data lies in no section.
Bytes LeafDataInNoSection() {
    Bytes tree;
    Directory(tree, 0, 1);
    Entry(tree, 16, kDirectory | 24);
    Directory(tree, 0, 1);
    Entry(tree, 1, kDirectory | 48);
    Directory(tree, 0, 1);
    Entry(tree, 0x409, 72);
    DataEntry(tree, 0x70000, 0x40);
    return WithTree(tree);
}

// A named type whose name (units given) ends the section; the file is
// cut cutBytes before the section's padding.
Bytes NamedTree(const Bytes& nameUnits, uint16_t length, size_t cutBytes) {
    Bytes tree;
    Directory(tree, 1, 0);
    Entry(tree, kNamed | 40, 24);
    DataEntry(tree, kResourceRva, 8);
    AppendU16(tree, length);
    tree.insert(tree.end(), nameUnits.begin(), nameUnits.end());
    Bytes image = WithTree(tree, 0x1000);
    if (cutBytes) {
        // The section's raw data starts at the last 0x200 block holding the tree.
        size_t treeEnd = image.size() - 0x200 + tree.size();
        Truncate(image, treeEnd - cutBytes);
    }
    return image;
}

}  // namespace

Bytes ImageWithVersionBlock(const Bytes& block) {
    PeBuilder builder = SampleBuilder();
    AddResources(builder, kResourceRva, SampleResources(block));
    return builder.Build();
}

Bytes ResourceSampleImage() { return ImageWithVersionBlock(SampleVersionBlock()); }

std::vector<HostileResourceCase> HostileResourceCases() {
    std::vector<HostileResourceCase> cases;
    cases.push_back({"resources-looping", LoopingTree(), "directory seen before: not followed", true});
    cases.push_back({"resources-deep", DeepTree(), "directory more than 3 levels deep: not followed", true});
    cases.push_back({"resources-wide", WideTree(8), "lies in no section", true});
    cases.push_back({"resources-wide-cap", WideTree(40000), "the walk reached its cap of 32768 entries", false});
    cases.push_back({"resources-overlapping", OverlappingTree(), "directory seen before: not followed", true});
    cases.push_back({"resources-in-no-section", TreeInNoSection(), "the root directory lies in no section", true});
    cases.push_back({"resources-data-in-no-section", LeafDataInNoSection(), "its data lies in no section", true});
    // The sample's tree cut inside its directories, names and data.
    Bytes sample = ResourceSampleImage();
    size_t rsrc = sample.size() - 0x200;
    for (size_t keep : {size_t{20}, size_t{100}, size_t{190}, size_t{250}, size_t{300}}) {
        Bytes cut = sample;
        Truncate(cut, rsrc + keep);
        cases.push_back({"resources-truncated-" + std::to_string(keep), cut, "", true});
    }
    Bytes odd = Utf16Bytes(u"ODDNAME", false);
    // The file ends one byte into the name's last unit.
    cases.push_back({"resources-name-odd", NamedTree(odd, 7, 1), "the name runs past the image or the file", true});
    cases.push_back({"resources-name-cut", NamedTree(odd, 300, 0), "the name runs past the image or the file", true});
    Bytes surrogate = {'A', 0, 0x3D, 0xD8, 'B', 0};
    cases.push_back({"resources-name-surrogate", NamedTree(surrogate, 3, 0), "", true});

    // Version blocks with each fault.
    VersionBlock zero = VersionInfoBlock(0x10000, 0, 0, {StringFileInfoBlock(u"040904B0", {{u"A", u"1"}, {u"B", u"2"}})});
    zero.children[0].children[0].children[1].wLengthOverride = 0;
    cases.push_back({"version-wlength-zero", ImageWithVersionBlock(EncodeVersionBlock(zero)),
                     "a block with wLength 0 ends its level", true});
    VersionBlock longer = zero;
    longer.children[0].children[0].children[1].wLengthOverride = 0x7000;
    cases.push_back({"version-wlength-past-parent", ImageWithVersionBlock(EncodeVersionBlock(longer)),
                     "a block longer than its parent ends its level", true});
    VersionBlock rootLonger = VersionInfoBlock(0x10000, 0, 0, {});
    rootLonger.wLengthOverride = 0xFFFF;
    cases.push_back({"version-root-past-leaf", ImageWithVersionBlock(EncodeVersionBlock(rootLonger)),
                     "a block longer than its parent ends its level", true});
    VersionBlock varFirst = VersionInfoBlock(
        0x20000, 1, 0, {VarFileInfoBlock({{0x407, 1252}, {0x409, 1200}}), StringFileInfoBlock(u"040704E4", {{u"ProductName", u"Zweite"}})});
    cases.push_back({"version-varfileinfo-first", ImageWithVersionBlock(EncodeVersionBlock(varFirst)), "", true});
    // A key without its NUL: the String block ends inside the key.
    VersionBlock keyRuns = VersionInfoBlock(0x10000, 0, 0, {StringFileInfoBlock(u"040904B0", {{u"LongKeyName", u"v"}})});
    keyRuns.children[0].children[0].children[0].wLengthOverride = 12;
    cases.push_back({"version-key-past-block", ImageWithVersionBlock(EncodeVersionBlock(keyRuns)), "", true});
    cases.push_back({"version-short", ImageWithVersionBlock(Bytes{4, 0}), "shorter than a block header", true});

    // A manifest longer than 64 KiB.
    PeBuilder builder = SampleBuilder();
    std::string line = "<!-- line -->\n";
    std::string manifest;
    while (manifest.size() < 70000) manifest += line;
    AddResources(builder, kResourceRva, {{{24, {}}, {1, {}}, 0, Bytes(manifest.begin(), manifest.end())}});
    cases.push_back({"manifest-long", builder.Build(), "the text is longer than 64 KiB: shown up to there", false});
    return cases;
}

}  // namespace tabrix::testing
