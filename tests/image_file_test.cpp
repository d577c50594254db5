// The image record: load steps, their short reads, and RVA translation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "run/report_run.h"
#include "image/image_file.h"
#include "tests/pe_builder.h"
#include "tests/test_support.h"

namespace tabrix {
namespace {

using testing::Bytes;
using testing::PeBuilder;
using testing::ScratchDir;

struct Loaded {
    CImageFile image;
    int stepsPassed = 0;  // how many load steps succeeded before the first failure
};

void Load(const std::string& path, Loaded& loaded) {
    loaded.image.SetFileName(path.c_str());
    LoadStep failed = LoadImage(loaded.image).failedStep;
    // Steps are numbered in load order from LoadStep::DosHeader = 1.
    loaded.stepsPassed = failed == LoadStep::None ? 6 : static_cast<int>(failed) - 1;
}

// Writes bytes to a scratch file and loads it; the file is gone afterwards,
// the record keeps what the steps read.
void LoadBytes(const Bytes& bytes, Loaded& loaded) {
    ScratchDir dir;
    testing::WriteBytes(dir.Path("image.dll"), bytes);
    Load(dir.Path("image.dll"), loaded);
}

Bytes TwoSectionImage() {
    PeBuilder builder;
    builder.AddSection(".text", 0x1000, 0x60000020).data.assign(0x300, 0x90);
    builder.AddSection(".rdata", 0x2000, 0x40000040);
    builder.AddExports(0x2000, "two.dll", {{"F", 0x1000}});
    return builder.Build();
}

TEST(LoadSequence, LoadsEveryHeaderOfAValidImage) {
    Loaded loaded;
    LoadBytes(TwoSectionImage(), loaded);
    ASSERT_EQ(loaded.stepsPassed, 6);
    const CImageFile& image = loaded.image;
    EXPECT_EQ(image.m_dosHeader.e_magic, 0x5A4D);
    EXPECT_EQ(image.m_signature, 0x00004550u);
    EXPECT_EQ(image.m_fileHeader.NumberOfSections, 2);
    EXPECT_EQ(image.m_optionalHeader.Magic, 0x10B);
    EXPECT_EQ(std::memcmp(image.m_sectionHeaders[1].Name, ".rdata\0\0", 8), 0);
    EXPECT_EQ(image.m_exportDirectory.NumberOfFunctions, 1u);
    EXPECT_EQ(image.m_exportDirectory.Name, 0x2000u + 40 + 4 + 4 + 2);
}

// Each step fails when the file ends inside the bytes it reads, and every
// step before it has succeeded.
TEST(LoadSequence, StopsAtTheStepWhoseBytesAreMissing) {
    Bytes full = TwoSectionImage();
    struct Case {
        size_t size;
        int stepsPassed;
    } cases[] = {
        {0, 0},
        {63, 0},
        {PeBuilder::kDefaultLfanew + 3, 1},
        {PeBuilder::kFileHeaderAt + 19, 2},
        {PeBuilder::kOptionalHeaderAt + 223, 3},
        {PeBuilder::SectionHeaderAt(1) + 39, 4},
        {PeBuilder::SectionHeaderAt(2), 5},  // the export directory lies in raw data further on
    };
    for (const Case& c : cases) {
        Bytes image = full;
        testing::Truncate(image, c.size);
        Loaded loaded;
        LoadBytes(image, loaded);
        EXPECT_EQ(loaded.stepsPassed, c.stepsPassed) << "file of " << c.size << " bytes";
    }
}

TEST(LoadSequence, FailsAtTheFirstStepForAMissingFile) {
    Loaded loaded;
    Load("/nonexistent/tabrix/missing.exe", loaded);
    EXPECT_EQ(loaded.stepsPassed, 0);
}

TEST(LoadSequence, SixtyFourByteFileWithLfanew64FailsAtTheSignature) {
    Bytes image = TwoSectionImage();
    testing::Truncate(image, 64);
    testing::SetU32(image, 60, 64);
    Loaded loaded;
    LoadBytes(image, loaded);
    EXPECT_EQ(loaded.stepsPassed, 1);
}

// A negative e_lfanew cannot be positioned to, so the reads happen at the
// start of the file and succeed when it is long enough.
TEST(LoadSequence, NegativeLfanewReadsAtTheStartOfTheFile) {
    Bytes image = TwoSectionImage();
    testing::SetU32(image, 60, 0xFFFFFF00u);
    Loaded loaded;
    LoadBytes(image, loaded);
    EXPECT_GE(loaded.stepsPassed, 4);
    EXPECT_EQ(loaded.image.m_signature, 0x00905A4Du);
    EXPECT_EQ(loaded.image.m_fileHeader.Machine, 0x5A4D);
}

TEST(LoadSequence, NoExportDirectoryLoadsTheFirstFortyBytes) {
    PeBuilder builder;
    builder.AddSection(".text", 0x1000, 0x60000020).data.assign(0x10, 0xC3);
    Bytes image = builder.Build();
    Loaded loaded;
    LoadBytes(image, loaded);
    ASSERT_EQ(loaded.stepsPassed, 6);
    EXPECT_EQ(std::memcmp(&loaded.image.m_exportDirectory, image.data(), 40), 0);
    EXPECT_EQ(loaded.image.m_exportDirectory.Characteristics, 0x00905A4Du);
}

// The section table starts behind a 224-byte optional header whatever
// SizeOfOptionalHeader says.
TEST(LoadSequence, SectionTableIgnoresSizeOfOptionalHeader) {
    PeBuilder builder;
    builder.fileHeader.SizeOfOptionalHeader = 240;
    builder.optional.Magic = 0x20B;
    builder.AddSection(".text", 0x1000, 0x60000020).data.assign(0x10, 0xC3);
    Loaded loaded;
    LoadBytes(builder.Build(), loaded);
    ASSERT_EQ(loaded.stepsPassed, 6);
    EXPECT_EQ(std::memcmp(loaded.image.m_sectionHeaders[0].Name, ".text", 5), 0);
}

// The record holds 96 entries; a larger count loads those and reads no
// further, and every walk of the table stops there too.
TEST(SectionTable, HoldsAtMostNinetySixEntries) {
    struct Case {
        int declared;
        int present;
        int held;
    } cases[] = {{0, 0, 0}, {96, 96, 96}, {97, 96, 96}, {0xFFFF, 96, 96}, {97, 97, 96}};
    for (const Case& c : cases) {
        PeBuilder builder;
        for (int i = 0; i < c.present; ++i)
            builder.AddSection("s" + std::to_string(i), 0x1000u * static_cast<uint32_t>(i + 1), 0x40000040);
        builder.numberOfSectionsOverride = c.declared;
        // The last held entry maps its RVA; an entry past 96 must not.
        if (c.present > 0) builder.sections[static_cast<size_t>(c.present - 1)].data.assign(0x10, 1);
        Loaded loaded;
        LoadBytes(builder.Build(), loaded);
        EXPECT_EQ(loaded.stepsPassed, 6) << c.declared;
        EXPECT_EQ(loaded.image.HeldSectionCount(), c.held) << c.declared;
        uint32_t lastRva = 0x1000u * static_cast<uint32_t>(c.present);
        bool lastHeld = c.present > 0 && c.present <= 96;
        EXPECT_EQ(loaded.image.RvaToFileOffset(lastRva) != 0, lastHeld) << c.declared;
    }
}

void SetSections(CImageFile& image, std::initializer_list<IMAGE_SECTION_HEADER> sections) {
    int i = 0;
    for (const IMAGE_SECTION_HEADER& section : sections) image.m_sectionHeaders[i++] = section;
    image.m_fileHeader.NumberOfSections = static_cast<uint16_t>(i);
    image.IndexSectionHeaders();
}

IMAGE_SECTION_HEADER Section(uint32_t va, uint32_t virtualSize, uint32_t rawSize, uint32_t rawPointer) {
    IMAGE_SECTION_HEADER section{};
    section.VirtualAddress = va;
    section.Misc = virtualSize;
    section.SizeOfRawData = rawSize;
    section.PointerToRawData = rawPointer;
    return section;
}

TEST(RvaToFileOffset, TranslatesThroughTheSectionTable) {
    CImageFile image;
    SetSections(image, {
        Section(0x1000, 0x3000, 0x2000, 0x400),    // raw data ends before the virtual size
        Section(0x4000, 0x1000, 0x1000, 0x2400),
        Section(0x4800, 0x1000, 0x1000, 0x8000),   // overlaps the one before: the later one wins
        Section(0xFFFFF000, 0x2000, 0x2000, 0x9000),  // end wraps past 2^32: holds nothing
        Section(0x7000, 0x100, 0x200, 0),          // raw pointer 0
    });
    struct Case {
        uint32_t rva;
        uint32_t offset;
    } cases[] = {
        {0x0FFF, 0},            // inside the headers
        {0x1000, 0x400},
        {0x2FFF, 0x23FF},       // last byte of raw data
        {0x3000, 0},            // in the raw-data gap of the virtual size
        {0x4000, 0x2400},
        {0x47FF, 0x2BFF},
        {0x4800, 0x8000},       // both hold it; the later entry decides
        {0x5000, 0x8800},
        {0xFFFFF800, 0},
        {0x7000, 0},            // a section with raw pointer 0 at its start
        {0x7010, 0x10},
    };
    for (const Case& c : cases) EXPECT_EQ(image.RvaToFileOffset(c.rva), c.offset) << std::hex << c.rva;
}

// The rule the ranges stand for, as a walk of the table: the last entry in
// table order whose range holds the RVA.
uint32_t OffsetByTableWalk(const CImageFile& image, uint32_t rva) {
    uint32_t offset = 0;
    for (int i = 0; i < image.HeldSectionCount(); ++i) {
        const IMAGE_SECTION_HEADER& section = image.m_sectionHeaders[i];
        uint32_t end = section.VirtualAddress + section.SizeOfRawData;
        if (section.VirtualAddress <= rva && rva < end) offset = section.PointerToRawData + (rva - section.VirtualAddress);
    }
    return offset;
}

// Random tables full of overlaps, nesting, empty and wrapping entries: at
// every edge of every entry, and between them, the ranges give what the
// walk gives, and FileOffsetOfRva adds the headers below the lowest start.
TEST(RvaToFileOffset, SortedRangesAnswerAsTheTableWalkDoes) {
    std::mt19937 random(19);
    for (int table = 0; table < 300; ++table) {
        CImageFile image;
        int count = static_cast<int>(random() % (kMaxSectionHeaders + 1));
        // Small coordinates make overlaps common; some entries sit near 2^32.
        auto coordinate = [&] {
            uint32_t value = (random() % 64) * 0x100;
            return random() % 8 == 0 ? 0xFFFFF000u + value / 16 : value;
        };
        for (int i = 0; i < count; ++i) {
            uint32_t size = random() % 6 == 0 ? 0 : (random() % 16) * 0x100 + random() % 3;
            image.m_sectionHeaders[i] = Section(coordinate(), 0, size, static_cast<uint32_t>(random()));
        }
        image.m_fileHeader.NumberOfSections = static_cast<uint16_t>(count + (random() % 4 == 0 ? 50 : 0));
        image.IndexSectionHeaders();
        std::vector<uint32_t> probes = {0, 1, 0xFFFFFFFFu, 0x7FFFFFFFu};
        for (int i = 0; i < image.HeldSectionCount(); ++i) {
            const IMAGE_SECTION_HEADER& section = image.m_sectionHeaders[i];
            for (uint32_t edge : {section.VirtualAddress, section.VirtualAddress + section.SizeOfRawData})
                for (uint32_t delta : {0u, 1u, 0xFFFFFFFFu}) probes.push_back(edge + delta);
        }
        for (int i = 0; i < 50; ++i) probes.push_back(coordinate() + random() % 0x100);
        uint32_t lowest = UINT32_MAX;
        for (int i = 0; i < image.HeldSectionCount(); ++i) lowest = std::min(lowest, image.m_sectionHeaders[i].VirtualAddress);
        for (uint32_t rva : probes) {
            uint32_t expected = OffsetByTableWalk(image, rva);
            ASSERT_EQ(image.RvaToFileOffset(rva), expected) << "table " << table << " rva " << std::hex << rva;
            bool held = false;
            for (int i = 0; i < image.HeldSectionCount(); ++i) {
                const IMAGE_SECTION_HEADER& section = image.m_sectionHeaders[i];
                held = held || (section.VirtualAddress <= rva && rva < section.VirtualAddress + section.SizeOfRawData);
            }
            uint32_t offset = 0xDEADBEEF;
            bool found = image.FileOffsetOfRva(rva, offset);
            ASSERT_EQ(found, held || rva < lowest) << "table " << table << " rva " << std::hex << rva;
            if (found) {
                ASSERT_EQ(offset, held ? expected : rva) << "table " << table << " rva " << std::hex << rva;
            }
        }
    }
}

TEST(RvaToFileOffset, SumsWrapModulo2To32) {
    CImageFile image;
    SetSections(image, {Section(0x1000, 0x1000, 0x1000, 0xFFFFFF00u)});
    EXPECT_EQ(image.RvaToFileOffset(0x1200), 0x100u);
}

TEST(RvaToFileOffset, NoSectionsGiveZero) {
    CImageFile image;
    SetSections(image, {});
    EXPECT_EQ(image.RvaToFileOffset(0), 0u);
    EXPECT_EQ(image.RvaToFileOffset(0x1000), 0u);
}

TEST(SetFileName, ReplacesTheNameAndKeepsTheHeaders) {
    CImageFile image;
    EXPECT_STREQ(image.FileName(), "");
    image.m_fileHeader.Machine = 0x14C;
    image.SetFileName("first.dll");
    image.SetFileName("second.dll");
    EXPECT_STREQ(image.FileName(), "second.dll");
    EXPECT_EQ(image.m_fileHeader.Machine, 0x14C);
}

}  // namespace
}  // namespace tabrix
