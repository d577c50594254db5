#include "image/authentihash.h"

#include <algorithm>

#include "image/image_checksum.h"

namespace tabrix {

namespace {
// Offsets from e_lfanew: the optional header's Magic, and the security
// directory entry (data directory 4) in either layout.
constexpr uint64_t kMagicFromLfanew = 24;
constexpr uint64_t kSecurityEntryFromLfanew = 152;
constexpr uint64_t kSecurityEntryFromLfanewPe32Plus = 168;
constexpr uint32_t kChunkSize = 64 * 1024;

uint64_t Lfanew(const CImageFile& image) { return static_cast<uint32_t>(image.m_dosHeader.e_lfanew); }
}  // namespace

AuthenticodeCoverage AuthenticodeCoverageOf(const CImageFile& image, BytesBehindTable behind) {
    AuthenticodeCoverage coverage;
    uint64_t size = image.InputSize();
    uint64_t lfanew = Lfanew(image);
    // The layout as the file's own Magic gives it, whatever layout the
    // record was read in: the verifier looks at the bytes.
    uint16_t magic = 0;
    image.ReadAt(lfanew + kMagicFromLfanew, &magic, sizeof magic);
    uint64_t entry = lfanew + (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC ? kSecurityEntryFromLfanewPe32Plus : kSecurityEntryFromLfanew);
    uint32_t table[2] = {0, 0};  // VirtualAddress (a file offset), Size
    if (image.ReadAt(entry, table, sizeof table) != sizeof table) table[0] = table[1] = 0;

    uint64_t checkSum = CheckSumFieldOffset(image);
    std::vector<FileStretch> left = {{checkSum, checkSum + 4}, {entry, entry + 8}};
    coverage.certificateTableInFile = table[0] != 0 && table[0] <= size;
    if (coverage.certificateTableInFile) left.push_back({table[0], uint64_t{table[0]} + table[1]});
    std::sort(left.begin(), left.end(), [](const FileStretch& a, const FileStretch& b) { return a.begin < b.begin; });

    // The complement of the stretches left out, within [0, size).
    uint64_t from = 0;
    for (const FileStretch& out : left) {
        uint64_t begin = std::min(out.begin, size);
        if (begin > from) coverage.hashed.push_back({from, begin});
        from = std::max(from, std::min(out.end, size));
    }
    if (size > from) coverage.hashed.push_back({from, size});
    // Bytes behind a table that ends after the header fields it leaves out:
    // the last stretch hashed, [table's end, size).
    uint64_t tableEnd = uint64_t{table[0]} + table[1];
    if (coverage.certificateTableInFile && table[1] != 0 && tableEnd < size && tableEnd >= entry + 8 &&
        tableEnd >= checkSum + 4) {
        coverage.behindTable = {tableEnd, size};
        if (behind == BytesBehindTable::LeftOut) coverage.hashed.pop_back();
    }
    if (!coverage.certificateTableInFile) coverage.padding = static_cast<uint32_t>((8 - size % 8) % 8);
    return coverage;
}

AuthentihashDigest::AuthentihashDigest(const AuthenticodeCoverage& coverage, platform::DigestAlgorithm algorithm)
    : m_coverage(coverage), m_digest(algorithm) {}

void AuthentihashDigest::Take(uint64_t position, const uint8_t* bytes, uint32_t size) {
    for (const FileStretch& stretch : m_coverage.hashed) {
        uint64_t from = std::max(stretch.begin, position);
        uint64_t to = std::min(stretch.end, position + size);
        if (from < to) m_digest.Update(bytes + (from - position), static_cast<size_t>(to - from));
    }
}

platform::DigestResult AuthentihashDigest::Finish() {
    const uint8_t zeros[8] = {};
    m_digest.Update(zeros, m_coverage.padding);
    return m_digest.Finish();
}

platform::DigestResult ComputeAuthentihash(const CImageFile& image, platform::DigestAlgorithm algorithm,
                                           BytesBehindTable behind) {
    return ComputeAuthentihash(image, algorithm, AuthenticodeCoverageOf(image, behind));
}

platform::DigestResult ComputeAuthentihash(const CImageFile& image, platform::DigestAlgorithm algorithm,
                                           const AuthenticodeCoverage& coverage) {
    AuthentihashDigest digest(coverage, algorithm);
    if (!digest.ok()) return digest.Finish();
    std::vector<uint8_t> chunk(kChunkSize);
    for (const FileStretch& stretch : coverage.hashed) {
        for (uint64_t at = stretch.begin; at < stretch.end; at += kChunkSize) {
            uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kChunkSize, stretch.end - at));
            uint32_t got = image.ReadAt(at, chunk.data(), want);
            digest.Take(at, chunk.data(), got);
            if (got < want) break;  // the file ended sooner than its size said
        }
    }
    return digest.Finish();
}

}  // namespace tabrix
