// The digests of a file's bytes: MD5, SHA-1 and SHA-256 of the whole file,
// MD5 and SHA-256 of each section's raw data, the authentihash (SHA-1 and
// SHA-256, image/authentihash.h) and the fuzzy hash (ssdeep, from
// libfuzzy). All are taken in the one pass over the file that the byte
// counts take (image/file_byte_counts.h), the digests of a large file on
// threads beside the counting pieces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "platform/digest.h"

namespace tabrix {

struct SectionDigests {
    std::string name;  // the header's Name up to its first NUL
    uint32_t PointerToRawData = 0;
    uint32_t SizeOfRawData = 0;
    uint64_t bytesHashed = 0;  // the raw data bytes that lie in the file
    std::string skipped;       // why the digests were not taken, or ""
    platform::DigestResult md5;
    platform::DigestResult sha256;
};

struct FuzzyHash {
    bool built = false;  // this build has the fuzzy hash library
    std::string hash;    // ssdeep's "blocksize:hash:hash"
    std::string failure;  // the library's failure, when it failed
};

struct FileDigests {
    uint64_t bytesHashed = 0;  // the file's bytes read
    platform::DigestResult md5, sha1, sha256;
    platform::DigestResult authentihashSha1, authentihashSha256;
    // One per section header, in table order, of the whole table as the
    // loader reads it (image/loader_view.h). Hostile tables of overlapping
    // sections could ask for terabytes: of the table's first
    // kMaxMeasuredSections sections, those that still fit SectionHashBudget
    // are hashed, in table order, and the rest say why not.
    std::vector<SectionDigests> sections;
    FuzzyHash ssdeep;
};

// The most section bytes hashed for one file: twice the file, at least
// 256 MiB. Sections that do not overlap total at most the file's size.
uint64_t SectionHashBudget(uint64_t fileSize);

// The digests of image's file, taken on first use with the byte counts
// when those are not taken yet, and kept with the record like them.
const FileDigests& ImageFileDigests(const CImageFile& image);

// Why this build leaves the fuzzy hash out ("" when it has it): built
// without libfuzzy.
const char* HashesLeftOutByThisBuild();

}  // namespace tabrix
