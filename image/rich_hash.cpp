#include "image/rich_hash.h"

#include <algorithm>
#include <cstring>

#include "image/rich_header.h"

namespace tabrix {

namespace {
constexpr uint32_t kStart = 0x80;  // right behind the usual DOS header and stub
constexpr uint32_t kDans = 0x536E6144;
constexpr uint8_t kRich[] = {'R', 'i', 'c', 'h'};
constexpr uint64_t kOptionalHeaderFromLfanew = 24;

uint32_t DwordAt(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}
}  // namespace

RichHash ComputeRichHash(const CImageFile& image) {
    RichHash hash;
    // "Rich" is sought in [0x80, the optional header), as far as the
    // search limit of the Rich header part reaches.
    uint64_t end = std::min<uint64_t>(static_cast<uint32_t>(image.m_dosHeader.e_lfanew) + kOptionalHeaderFromLfanew,
                                      kStart + uint64_t{kRichSearchLimit});
    if (end <= kStart + sizeof kRich) {
        hash.absence = "no Rich header";
        return hash;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(end - kStart + sizeof(uint32_t)));
    bytes.resize(image.ReadAt(kStart, bytes.data(), static_cast<uint32_t>(bytes.size())));
    size_t searched = std::min<size_t>(bytes.size(), static_cast<size_t>(end - kStart));
    auto found = std::search(bytes.begin(), bytes.begin() + static_cast<long>(searched), std::begin(kRich),
                             std::end(kRich));
    size_t rich = static_cast<size_t>(found - bytes.begin());
    // Four dwords of start at least, "Rich" 4-aligned, and its mask read.
    if (found == bytes.begin() + static_cast<long>(searched) || rich % 4 != 0 || rich < 16 ||
        rich + 8 > bytes.size()) {
        hash.absence = "no Rich header";
        return hash;
    }
    uint32_t check = DwordAt(bytes, 4);
    if ((DwordAt(bytes, 0) ^ check) != kDans || DwordAt(bytes, 8) != check || DwordAt(bytes, 12) != check) {
        hash.absence = "no Rich header at 0x80";
        return hash;
    }
    uint8_t key[4];
    std::memcpy(key, bytes.data() + rich + 4, sizeof key);
    hash.clearData.assign(bytes.begin(), bytes.begin() + static_cast<long>(rich));
    for (size_t i = 0; i < hash.clearData.size(); ++i) hash.clearData[i] ^= key[i % 4];
    hash.present = true;
    hash.digest = platform::DigestOf(platform::DigestAlgorithm::Md5, hash.clearData.data(), hash.clearData.size());
    return hash;
}

}  // namespace tabrix
