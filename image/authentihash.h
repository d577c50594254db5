// The Authenticode digest of an image (its "authentihash"): the digest a
// signature signs, computed as osslsigncode and the Windows verifier
// compute it. The file is hashed from its first byte to its last, leaving
// out three stretches:
//   - the optional header's CheckSum (4 bytes at e_lfanew + 88);
//   - the security directory entry (8 bytes at e_lfanew + 152, or + 168
//     when the optional header's Magic is 0x20B, PE32+);
//   - the certificate table, [VirtualAddress, VirtualAddress + Size) of
//     that entry (a file offset), where its VirtualAddress is not 0, as
//     far as it lies in the file.
// An image with no certificate table in the file is hashed as a signer
// would hash it: zero bytes pad it to a multiple of 8 bytes, as they pad
// it before the table is appended, so that an image and its signed form
// give the same digest.
//
// Every byte outside those stretches counts, in file order: gaps between
// sections and bytes past the last section included. For an image whose
// sections follow one another from SizeOfHeaders on, which is every image
// a linker writes, this is the digest of the format's description
// (headers, sections by PointerToRawData, then the rest).
#pragma once

#include <cstdint>
#include <vector>

#include "image/image_file.h"
#include "platform/digest.h"

namespace tabrix {

// A stretch of the file, [begin, end).
struct FileStretch {
    uint64_t begin = 0;
    uint64_t end = 0;
};

// Whether the bytes behind the certificate table's end are hashed.
enum class BytesBehindTable { Hashed, LeftOut };

// What the Authenticode digest of an image covers.
struct AuthenticodeCoverage {
    std::vector<FileStretch> hashed;  // in file order, within the file, none empty
    uint32_t padding = 0;             // zero bytes hashed after them (0 to 7)
    bool certificateTableInFile = false;
    // The bytes from the certificate table's end to the file's end, hashed
    // or not; empty without a table in the file or with nothing behind it.
    FileStretch behindTable;
};

// The stretches the digest covers, from the headers and the file's size.
AuthenticodeCoverage AuthenticodeCoverageOf(const CImageFile& image,
                                            BytesBehindTable behind = BytesBehindTable::Hashed);

// The Authenticode digest of image with algorithm, read from the file;
// the library's refusal when it refuses the algorithm. The image needs
// its DOS header read (e_lfanew) and nothing more: the Magic and the
// security directory entry are read from the file.
platform::DigestResult ComputeAuthentihash(const CImageFile& image, platform::DigestAlgorithm algorithm,
                                           BytesBehindTable behind = BytesBehindTable::Hashed);
// The same over the stretches coverage gives (AuthenticodeCoverageOf's, or
// a part of them).
platform::DigestResult ComputeAuthentihash(const CImageFile& image, platform::DigestAlgorithm algorithm,
                                           const AuthenticodeCoverage& coverage);

// The Authenticode digest of the stretches coverage gives, taken from the
// file's bytes as they are read in order, chunk by chunk: how
// ComputeAuthentihash reads, and how a pass over the whole file for other
// digests takes it on the way (image/file_digests.h).
class AuthentihashDigest {
public:
    AuthentihashDigest(const AuthenticodeCoverage& coverage, platform::DigestAlgorithm algorithm);
    // The chunk of the file at position, size bytes; the parts of it the
    // coverage holds are hashed. Chunks come in file order.
    void Take(uint64_t position, const uint8_t* bytes, uint32_t size);
    // The digest, with the padding; the library's refusal when it refused.
    platform::DigestResult Finish();
    // False when the library refused the algorithm.
    bool ok() const { return m_digest.ok(); }

private:
    const AuthenticodeCoverage& m_coverage;  // outlives the digest
    platform::Digest m_digest;
};

}  // namespace tabrix
