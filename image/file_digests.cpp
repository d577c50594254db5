/*
 * Takes every digest of the input file in one ordered pass. DigestPass sets up the whole-file,
 * authentihash, per-section and fuzzy digests and groups them into four in-order readers.
 * ImageFileDigests gives those readers to the byte-count pass, or to a plain ordered read when the
 * counts already exist, and then keeps the result on the record. A DigestPass must be built, have
 * its readers fed the whole file in order, and then be finished once.
 */
#include "image/file_digests.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "image/authentihash.h"
#include "image/file_byte_counts.h"
#include "image/loader_view.h"
#include "image/section_info.h"

#ifdef TABRIX_HAVE_FUZZY
#include <fuzzy.h>
#endif

namespace tabrix {

namespace {

using platform::Digest;
using platform::DigestAlgorithm;

// Feeds digest the part of a chunk at position that falls in [begin, end).
void FeedStretch(Digest& digest, uint64_t begin, uint64_t end, uint64_t position, const uint8_t* bytes,
                 uint32_t size) {
    // Clips the chunk to the stretch. With begin 100, end 300 and a 256-byte chunk at 0, it feeds
    // bytes 100..255. The next chunk, at 256, gives 44 bytes. A chunk wholly outside gives from >=
    // to and feeds nothing.
    uint64_t from = std::max(begin, position);
    uint64_t to = std::min(end, position + size);
    if (from < to) digest.Update(bytes + (from - position), static_cast<size_t>(to - from));
}

class SectionStream {
public:
    // m_end is summed in 64 bits, so PointerToRawData + SizeOfRawData cannot wrap. It reads
    // m_begin, which is declared first and so is already set.
    SectionStream(const IMAGE_SECTION_HEADER& header, DigestAlgorithm algorithm)
        : m_begin(header.PointerToRawData), m_end(m_begin + uint64_t{header.SizeOfRawData}), m_digest(algorithm) {}
    void Take(uint64_t position, const uint8_t* bytes, uint32_t size) {
        FeedStretch(m_digest, m_begin, m_end, position, bytes, size);
    }
    platform::DigestResult Finish() { return m_digest.Finish(); }

private:
    uint64_t m_begin, m_end;
    Digest m_digest;
};

#ifdef TABRIX_HAVE_FUZZY
class FuzzyStream {
public:
    // fuzzy_new may return null. Then Take does nothing and Finish reports failure.
    explicit FuzzyStream(uint64_t size) : m_state(fuzzy_new()) {
        // Knowing the length lets the library drop block sizes it will
        // not use; the hash is the same.
        if (m_state) fuzzy_set_total_input_length(m_state, size);
    }
    ~FuzzyStream() { fuzzy_free(m_state); }
    void Take(const uint8_t* bytes, uint32_t size) {
        // Empty chunks are skipped. A failed update is remembered, so Finish reports failure even
        // if later updates succeed.
        if (m_state && size != 0 && fuzzy_update(m_state, bytes, size) != 0) m_failed = true;
    }
    FuzzyHash Finish() {
        FuzzyHash result;
        // built is set even on failure; exactly one of hash and failure is filled.
        result.built = true;
        char text[FUZZY_MAX_RESULT];
        if (!m_state || m_failed || fuzzy_digest(m_state, text, 0) != 0)
            result.failure = "libfuzzy failed the hash";
        else
            result.hash = text;
        return result;
    }

private:
    fuzzy_state* m_state;
    bool m_failed = false;
};
#else
class FuzzyStream {
public:
    explicit FuzzyStream(uint64_t) {}
    void Take(const uint8_t*, uint32_t) {}
    // Leaves built false and both strings empty.
    FuzzyHash Finish() { return {}; }
};
#endif

// Every digest of the file, fed in order by four readers that each do
// about a like share of the work (the fuzzy hash is the slowest, so it
// goes alone).
class DigestPass {
public:
    // The initializers rely on member declaration order: m_coverage comes before the authentihash
    // digests that take it, and m_size comes before m_fuzzy.
    explicit DigestPass(const CImageFile& image)
        : m_size(image.InputSize()),
          m_coverage(AuthenticodeCoverageOf(image)),
          m_md5(DigestAlgorithm::Md5),
          m_sha1(DigestAlgorithm::Sha1),
          m_sha256(DigestAlgorithm::Sha256),
          m_authSha1(m_coverage, DigestAlgorithm::Sha1),
          m_authSha256(m_coverage, DigestAlgorithm::Sha256),
          m_fuzzy(m_size) {
        // The sections as the loader reads the table, whatever layout the
        // report chose.
        LoaderView loader(image);
        // hashed counts only the bytes of sections accepted so far.
        const uint64_t budget = SectionHashBudget(m_size);
        uint64_t hashed = 0;
        for (const IMAGE_SECTION_HEADER& header : loader->AllSections().headers) {
            SectionDigests section;
            const auto* name = reinterpret_cast<const char*>(header.Name);
            section.name.assign(name, strnlen(name, IMAGE_SIZEOF_SHORT_NAME));
            section.PointerToRawData = header.PointerToRawData;
            section.SizeOfRawData = header.SizeOfRawData;
            // Only bytes inside the file count. For a 1000-byte file, a section at 900 of size 200
            // gives 100, and one at 1200 gives 0.
            uint64_t end = std::min(m_size, uint64_t{header.PointerToRawData} + header.SizeOfRawData);
            section.bytesHashed = end > header.PointerToRawData ? end - header.PointerToRawData : 0;
            // The size counts every entry so far, skipped ones too, so every header from index
            // kMaxMeasuredSections on is skipped. A section that would pass the budget is skipped,
            // but a smaller one later may still fit.
            if (m_result.sections.size() >= static_cast<size_t>(kMaxMeasuredSections))
                section.skipped = "past the first " + std::to_string(kMaxMeasuredSections) + " sections";
            else if (hashed + section.bytesHashed > budget)
                section.skipped = "with it the sections hashed would pass " +
                                  std::to_string(budget) + " bytes: twice the file, at least 256 MiB";
            if (!section.skipped.empty()) {
                section.bytesHashed = 0;
            } else {
                hashed += section.bytesHashed;
                // Both stream vectors grow only for unskipped sections, in table order. Finish
                // pairs them with the result's entries by this order.
                m_sectionMd5.emplace_back(header, DigestAlgorithm::Md5);
                m_sectionSha256.emplace_back(header, DigestAlgorithm::Sha256);
            }
            m_result.sections.push_back(section);
        }
        // Every reader sees every chunk. Only the third records m_read, which ends as the offset
        // past the last chunk read, shorter than m_size if the file ended early.
        m_readers = {
            [this](uint64_t, const uint8_t* bytes, uint32_t size) { m_fuzzy.Take(bytes, size); },
            [this](uint64_t position, const uint8_t* bytes, uint32_t size) {
                m_md5.Update(bytes, size);
                for (SectionStream& section : m_sectionMd5) section.Take(position, bytes, size);
            },
            [this](uint64_t position, const uint8_t* bytes, uint32_t size) {
                m_sha1.Update(bytes, size);
                m_authSha1.Take(position, bytes, size);
                m_sha256.Update(bytes, size);
                m_read = position + size;
            },
            [this](uint64_t position, const uint8_t* bytes, uint32_t size) {
                m_authSha256.Take(position, bytes, size);
                for (SectionStream& section : m_sectionSha256) section.Take(position, bytes, size);
            },
        };
    }
    // The readers capture this, so a copy would feed the original's digests.
    DigestPass(const DigestPass&) = delete;
    DigestPass& operator=(const DigestPass&) = delete;

    uint64_t Size() const { return m_size; }
    // The span points into m_readers and is valid only while the pass lives.
    std::span<const InOrderReader> Readers() const { return m_readers; }

    std::shared_ptr<const FileDigests> Finish() {
        // m_result is moved out, so Finish is meant to be called once.
        auto result = std::make_shared<FileDigests>(std::move(m_result));
        result->bytesHashed = m_read;
        result->md5 = m_md5.Finish();
        result->sha1 = m_sha1.Finish();
        result->sha256 = m_sha256.Finish();
        result->authentihashSha1 = m_authSha1.Finish();
        result->authentihashSha256 = m_authSha256.Finish();
        size_t hashed = 0;
        for (SectionDigests& section : result->sections) {
            if (!section.skipped.empty()) continue;
            // hashed indexes the streams in step with the unskipped sections.
            section.md5 = m_sectionMd5[hashed].Finish();
            section.sha256 = m_sectionSha256[hashed].Finish();
            ++hashed;
        }
        result->ssdeep = m_fuzzy.Finish();
        return result;
    }

private:
    uint64_t m_size;
    uint64_t m_read = 0;
    AuthenticodeCoverage m_coverage;
    Digest m_md5, m_sha1, m_sha256;
    AuthentihashDigest m_authSha1, m_authSha256;
    std::vector<SectionStream> m_sectionMd5, m_sectionSha256;
    FuzzyStream m_fuzzy;
    FileDigests m_result;
    std::vector<InOrderReader> m_readers;
};

}  // namespace

// For a 10 MiB file this gives 256 MiB; for 200 MiB it gives 400 MiB.
uint64_t SectionHashBudget(uint64_t fileSize) { return std::max<uint64_t>(2 * fileSize, uint64_t{256} << 20); }

const FileDigests& ImageFileDigests(const CImageFile& image) {
    if (image.m_fileDigests) return *image.m_fileDigests;
    DigestPass pass(image);
    // Without counts, building them feeds the readers in the same pass. Otherwise the file is read
    // again for the digests alone.
    if (!image.m_byteCounts)  // the counts and the digests in one pass
        image.m_byteCounts =
            std::make_shared<const FileByteCounts>(image, pass.Size(), ImageCountCuts(image), pass.Readers());
    else
        ReadInOrder(image, pass.Size(), pass.Readers());
    // Storing the result makes later calls return early at the cached check.
    image.m_fileDigests = pass.Finish();
    return *image.m_fileDigests;
}

const char* HashesLeftOutByThisBuild() {
#ifdef TABRIX_HAVE_FUZZY
    // Empty means nothing is left out.
    return "";
#else
    return "this build has no fuzzy hash library (libfuzzy)";
#endif
}

}  // namespace tabrix
