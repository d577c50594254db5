// HASHES part: the hashes images are named and clustered by. The file's
// MD5, SHA-1 and SHA-256; the import, export and Rich header hashes as
// pefile computes them; the authentihash; each section's MD5 and SHA-256;
// the fuzzy hash. A hash the image has nothing for is left out with the
// reason (key_absent in JSON); a digest the library refuses (MD5 under a
// FIPS configuration) is left out with the library's words (key_refused).
// The digests ride the one pass over the file the byte counts take.
#include <string>

#include "image/file_digests.h"
#include "image/import_hash.h"
#include "image/rich_hash.h"
#include "report/part_printer.h"
#include "report/part_scopes.h"

namespace tabrix {

namespace {

// A hash left out: JSON gives key_why (key_absent, key_refused) with the
// reason; the text gives the hash's own row with the reason in its place.
void PrintLeftOut(PartPrinter& printer, std::string_view key, std::string_view why, const std::string& reason) {
    printer.Only(View::Json).Text(std::string(key) + "_" + std::string(why), reason);
    printer.Only(View::Text).Text(key, std::string(why) + ": " + reason);
}

void PrintDigest(PartPrinter& printer, std::string_view key, const platform::DigestResult& digest) {
    if (digest.ok())
        printer.Text(key, digest.Hex());
    else
        PrintLeftOut(printer, key, "refused", digest.refusal);
}

void PrintNameListHash(PartPrinter& printer, std::string_view key, bool present, const std::string& absence,
                       const platform::DigestResult& digest) {
    if (present)
        PrintDigest(printer, key, digest);
    else
        PrintLeftOut(printer, key, "absent", absence);
}

void PrintSections(PartPrinter& printer, const FileDigests& digests) {
    ListScope list(printer, "sections", digests.sections.empty() ? "" : "Sections");
    for (size_t i = 0; i < digests.sections.size() && printer.RoomForEntry(); ++i) {
        const SectionDigests& section = digests.sections[i];
        ItemScope item(printer, "Section " + std::to_string(i + 1));
        printer.ImageText("Name", section.name);
        printer.Hex("PointerToRawData", section.PointerToRawData);
        printer.Hex("SizeOfRawData", section.SizeOfRawData);
        if (!section.skipped.empty()) {
            printer.Number("bytes_hashed", 0, "not hashed");
            PrintLeftOut(printer, "md5", "skipped", section.skipped);
            PrintLeftOut(printer, "sha256", "skipped", section.skipped);
            continue;
        }
        printer.Number("bytes_hashed", section.bytesHashed,
                       section.bytesHashed < section.SizeOfRawData ? "the raw data runs past the end of the file" : "");
        PrintDigest(printer, "md5", section.md5);
        PrintDigest(printer, "sha256", section.sha256);
    }
}

}  // namespace

void PrintHashesPart(PartPrinter& printer, CImageFile& image) {
    const FileDigests& digests = ImageFileDigests(image);
    NameListHash imphash = ComputeImphash(image);
    NameListHash exphash = ComputeExphash(image);
    RichHash rich = ComputeRichHash(image);
    printer.Present(true);
    printer.Number("bytes_hashed", digests.bytesHashed);
    PrintDigest(printer, "md5", digests.md5);
    PrintDigest(printer, "sha1", digests.sha1);
    PrintDigest(printer, "sha256", digests.sha256);
    PrintNameListHash(printer, "imphash", imphash.present, imphash.absence, imphash.digest);
    PrintNameListHash(printer, "exphash", exphash.present, exphash.absence, exphash.digest);
    PrintNameListHash(printer, "rich_hash", rich.present, rich.absence, rich.digest);
    {
        GroupScope group(printer, "authentihash", "Authentihash (the Authenticode digest)");
        PrintDigest(printer, "sha1", digests.authentihashSha1);
        PrintDigest(printer, "sha256", digests.authentihashSha256);
    }
    if (digests.ssdeep.built) {
        if (digests.ssdeep.failure.empty())
            printer.Text("ssdeep", digests.ssdeep.hash);
        else
            PrintLeftOut(printer, "ssdeep", "refused", digests.ssdeep.failure);
    } else {
        PrintLeftOut(printer, "ssdeep", "absent", HashesLeftOutByThisBuild());
    }
    PrintSections(printer, digests);
}

}  // namespace tabrix
