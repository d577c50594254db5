// The signed content of an Authenticode signature, SpcIndirectDataContent,
// and the page hash table it may carry, read with the DER reader; and the
// page hashes of the image as they would be signed now.
#include <openssl/evp.h>
#include <openssl/objects.h>

#include <algorithm>
#include <cstring>

#include "image/authenticode_image.h"
#include "image/authenticode_internal.h"
#include "image/der_reader.h"

namespace tabrix::authenticode {

namespace {
// SpcPeImageData's file link as a moniker: SpcSerializedObject, whose
// serialized data is SET { SEQUENCE { OID, SET { OCTET STRING table } } }.
bool ReadPageHashes(std::span<const uint8_t> serialized, IndirectData& data, std::string& error) {
    // Each Expect reads the next element and requires its tag. Only the first attribute in the set
    // and the first value in its set are read, and the OID is kept as dotted text for comparison
    // with the page hash type constants.
    DerReader outer(serialized);
    DerElement set, attribute, oid, values, table;
    if (!outer.Expect(der::kSet, set, error)) return false;
    DerReader inSet(set.value);
    if (!inSet.Expect(der::kSequence, attribute, error)) return false;
    DerReader inAttribute(attribute.value);
    if (!inAttribute.Expect(der::kObjectIdentifier, oid, error) || !inAttribute.Expect(der::kSet, values, error))
        return false;
    DerReader inValues(values.value);
    if (!inValues.Expect(der::kOctetString, table, error)) return false;
    data.pageHashOid = OidText(oid.value);
    data.pageHashTable.assign(table.value.begin(), table.value.end());
    return true;
}

// SpcPeImageData ::= SEQUENCE { flags BIT STRING, file [0] EXPLICIT SpcLink OPTIONAL }
bool ReadPeImageData(std::span<const uint8_t> value, IndirectData& data, std::string& error) {
    // The optional flags BIT STRING is skipped. A missing file link, or a link that is not a
    // moniker, succeeds with no page hashes.
    DerReader reader(value);
    DerElement image, flags, file, link;
    if (!reader.Expect(der::kSequence, image, error)) return false;
    DerReader inImage(image.value);
    if (inImage.PeekTag() == der::kBitString && !inImage.Next(flags, error)) return false;
    if (inImage.PeekTag() != der::ContextConstructed(0)) return true;
    if (!inImage.Next(file, error)) return false;
    DerReader inFile(file.value);
    // SpcLink: only a moniker ([1] SpcSerializedObject) holds page hashes.
    if (inFile.PeekTag() != der::ContextConstructed(1)) return true;
    if (!inFile.Next(link, error)) return false;
    DerReader inLink(link.value);
    DerElement classId, serialized;
    // The class identifier is taken as it comes; only the serialized data after it is decoded as
    // the table.
    if (!inLink.Expect(der::kOctetString, classId, error) || !inLink.Expect(der::kOctetString, serialized, error))
        return false;
    if (!ReadPageHashes(serialized.value, data, error)) {
        error = "the page hash table: " + error;
        return false;
    }
    return true;
}
}  // namespace

// Fills data from the DER of SpcIndirectDataContent. It fails only when the structure around the
// digest or the type OID is broken; a damaged SpcPeImageData value leaves error set but still
// returns true.
bool ReadIndirectData(std::span<const uint8_t> bytes, IndirectData& data, std::string& error) {
    // SpcIndirectDataContent ::= SEQUENCE {
    //   data SpcAttributeTypeAndOptionalValue ::= SEQUENCE { type OID, value ANY OPTIONAL },
    //   messageDigest DigestInfo ::= SEQUENCE { AlgorithmIdentifier, digest OCTET STRING } }
    DerReader reader(bytes);
    DerElement content, attribute, type, digestInfo, algorithm, algorithmOid, digest;
    if (!reader.Expect(der::kSequence, content, error)) return false;
    // contentValue is the outer SEQUENCE's contents without tag and length. It points into bytes,
    // so it lives only as long as they do.
    data.contentValue = content.value;
    DerReader inContent(content.value);
    if (!inContent.Expect(der::kSequence, attribute, error) || !inContent.Expect(der::kSequence, digestInfo, error))
        return false;
    DerReader inDigestInfo(digestInfo.value);
    if (!inDigestInfo.Expect(der::kSequence, algorithm, error) ||
        !inDigestInfo.Expect(der::kOctetString, digest, error))
        return false;
    DerReader inAlgorithm(algorithm.value);
    if (!inAlgorithm.Expect(der::kObjectIdentifier, algorithmOid, error)) return false;
    data.digestAlgorithmOid = OidText(algorithmOid.value);
    data.digest.assign(digest.value.begin(), digest.value.end());

    DerReader inAttribute(attribute.value);
    if (!inAttribute.Expect(der::kObjectIdentifier, type, error)) return false;
    // Page hashes are looked for only when the type is SpcPeImageData and a value follows it.
    if (OidText(type.value) != kSpcPeImageDataOid || inAttribute.AtEnd()) return true;
    std::string pageError;
    // A damaged link loses the page hashes, not the digest.
    if (!ReadPeImageData(attribute.value.subspan(type.whole.size()), data, pageError))
        error = "SpcPeImageData: " + pageError;
    return true;
}

// Builds the page hash table the image would carry if signed now. It holds one entry for the
// headers' page, one per page of each section's raw data, and a closing entry with a zero digest.
// Each entry is a 4-byte offset in host order followed by the digest.
bool ComputePageHashes(const CImageFile& image, int nid, std::vector<uint8_t>& table, std::string& error) {
    const EVP_MD* md = EVP_get_digestbynid(nid);
    if (!md) {
        error = "no digest for the page hashes' algorithm";
        return false;
    }
    PeHashLayout layout;
    if (!ReadPeHashLayout(image, layout, error)) return false;
    if (layout.sectionsCut) {
        error = "the file ends inside the section table";
        return false;
    }
    uint32_t pageSize = layout.sectionAlignment;
    // The page size is SectionAlignment, accepted only from FileAlignment up to 4 MiB.
    if (pageSize == 0 || pageSize < layout.fileAlignment || pageSize > (4u << 20)) {
        error = "SectionAlignment is not a page size";
        return false;
    }
    // The headers must reach past the 8-byte security directory entry and fit in one page, so the
    // three slices below stay inside page.
    if (layout.sizeOfHeaders < layout.securityDirectory + 8 || layout.sizeOfHeaders > pageSize) {
        error = "SizeOfHeaders does not fit one page";
        return false;
    }
    size_t mdSize = static_cast<size_t>(EVP_MD_get_size(md));
    std::vector<uint8_t> page(pageSize);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // One context is reused for every entry. Each entry starts zeroed, so a zero-digest entry is
    // just the offset followed by mdSize zero bytes.
    auto addEntry = [&](uint32_t offset, std::span<const uint8_t> bytes, bool zeroDigest) {
        uint8_t entry[4 + EVP_MAX_MD_SIZE] = {};
        std::memcpy(entry, &offset, 4);
        if (!zeroDigest) {
            EVP_DigestInit_ex(ctx.get(), md, nullptr);
            EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size());
            EVP_DigestFinal_ex(ctx.get(), entry + 4, nullptr);
        }
        table.insert(table.end(), entry, entry + 4 + mdSize);
    };

    // The headers' page: without CheckSum and the security directory,
    // filled to a page with zeros.
    std::fill(page.begin(), page.end(), 0);
    uint32_t got = image.ReadAt(0, page.data(), layout.sizeOfHeaders);
    if (got < layout.sizeOfHeaders) {
        error = "the file ends inside its headers";
        return false;
    }
    std::vector<uint8_t> headers;
    // The hashed header bytes are the page less the 4 CheckSum bytes and the 8 security directory
    // bytes, so a 4096-byte page hashes 4084 bytes.
    headers.insert(headers.end(), page.begin(), page.begin() + layout.checkSum);
    headers.insert(headers.end(), page.begin() + layout.checkSum + 4, page.begin() + layout.securityDirectory);
    headers.insert(headers.end(), page.begin() + layout.securityDirectory + 8, page.end());
    addEntry(0, headers, false);

    // Each section's raw data page by page, the last page filled with zeros.
    uint32_t lastEnd = 0;
    uint64_t fileSize = image.InputSize();
    for (const PeHashSection& section : layout.sections) {
        // Sections without raw data add no entry. The size check that follows keeps every page
        // read below inside the file.
        if (section.SizeOfRawData == 0) continue;
        if (uint64_t{section.PointerToRawData} + section.SizeOfRawData > fileSize) {
            error = "a section's raw data runs past the end of the file";
            return false;
        }
        // Every page hashed is a full pageSize, zero-filled past the raw data. With 4096-byte
        // pages, 0x1800 raw bytes give entries at PointerToRawData and PointerToRawData + 0x1000;
        // the second hashes 2048 data bytes and 2048 zeros.
        for (uint32_t at = 0; at < section.SizeOfRawData; at += pageSize) {
            uint32_t want = std::min(pageSize, section.SizeOfRawData - at);
            std::fill(page.begin(), page.end(), 0);
            image.ReadAt(uint64_t{section.PointerToRawData} + at, page.data(), want);
            addEntry(section.PointerToRawData + at, page, false);
            if (uint64_t{at} + pageSize >= section.SizeOfRawData) break;  // at + pageSize would wrap
        }
        lastEnd = section.PointerToRawData + section.SizeOfRawData;
    }
    // The closing entry names where the last section in table order with raw data ends. It is
    // offset 0 when no section has raw data.
    addEntry(lastEnd, {}, true);
    return true;
}

}  // namespace tabrix::authenticode
