// SIGNATURE part: every Authenticode signature of the certificate table,
// nested ones included, with what it signs, who signed it, what
// countersigns it, the certificates it carries, and a verdict for each
// check beside its reason; a summary in plain words for each signature.
#include <string>

#include "image/authenticode.h"
#include "report/part_printer.h"
#include "report/part_scopes.h"

namespace tabrix {

namespace {
// Writes each byte as two lowercase hex digits, high nibble first, with no separators. For
// example, {0x0A, 0xFF} gives "0aff", and an empty span gives an empty string.
std::string Hex(std::span<const uint8_t> bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// A verdict: JSON gives key: true or false when it was judged, and
// key_reason when it does not hold; the text gives one row.
void PrintVerdict(PartPrinter& printer, const std::string& key, const Verdict& verdict) {
    // The switch writes only the text row, with one wording per state. The JSON keys are written
    // after it, independently of the switch.
    switch (verdict.state) {
        case Verdict::State::Holds: printer.Only(View::Text).Text(key, "yes"); break;
        case Verdict::State::Fails: printer.Only(View::Text).Text(key, "no: " + verdict.reason); break;
        case Verdict::State::NotJudged: printer.Only(View::Text).Text(key, "not judged: " + verdict.reason); break;
    }
    PartPrinter& json = printer.Only(View::Json);
    // A NotJudged verdict leaves the key out of JSON altogether, so its absence, not false, is
    // what marks it unjudged. Both Fails and NotJudged still get key_reason on the next line.
    if (verdict.state != Verdict::State::NotJudged) json.Bool(key, verdict.Holds());
    if (!verdict.Holds()) json.Text(key + "_reason", verdict.reason);
}

// The subject is left out when empty, but issuer and serial are always written, even when empty.
// The same three rows serve the signer, each countersigner and each carried certificate.
void PrintName(PartPrinter& printer, const CertificateName& name) {
    if (!name.subject.empty()) printer.ImageText("subject", name.subject);
    printer.ImageText("issuer", name.issuer);
    printer.Text("serial", name.serial);
}

// With no marks, no list is opened at all, so neither a "marks" key nor a Marks heading appears.
void PrintMarks(PartPrinter& printer, const std::vector<std::string>& marks) {
    if (marks.empty()) return;
    ListScope list(printer, "marks", "Marks");
    for (const std::string& mark : marks) printer.Text("mark", mark);
}

// What a reader needs first, in words: is the file as signed, does the
// signature hold, and what was not judged.
std::string Summary(const AuthenticodeSignature& signature, const AuthenticodeReport& report) {
    // A decode error ends the summary at once: no verdict sentence, appended-bytes sentence or
    // section sentence follows it.
    if (!signature.error.empty()) return "The signature does not decode: " + signature.error + ".";
    // Any state but Holds, NotJudged included, takes the "Changed since signing" wording together
    // with the verdict's reason.
    std::string text = signature.digestMatches.Holds() ? "The file is as signed."
                                                       : "Changed since signing: " + signature.digestMatches.reason + ".";
    // Page hashes add a sentence only when they fail; when they hold or were not judged, nothing
    // is added.
    if (signature.pageHashes.match.Fails()) text += " Page hashes: " + signature.pageHashes.match.reason + ".";
    // As with the digest, every state other than Holds, NotJudged included, reads as "does not
    // verify".
    text += signature.signatureVerifies.Holds() ? " The signature verifies."
                                                : " The signature does not verify: " + signature.signatureVerifies.reason + ".";
    // The timestamp has three outcomes: verifies, does not verify, or, when not judged, no
    // sentence at all.
    if (signature.timestampVerifies.Holds())
        text += " The timestamp verifies.";
    else if (signature.timestampVerifies.Fails())
        text += " The timestamp does not verify: " + signature.timestampVerifies.reason + ".";
    // Unlike the timestamp, an unjudged chain still gets its own sentence: "No trust was judged."
    if (signature.chainTrusted.Holds())
        text += " The chain ends in a trusted root.";
    else if (signature.chainTrusted.Fails())
        text += " The chain is not trusted: " + signature.chainTrusted.reason + ".";
    else
        text += " No trust was judged.";
    // Appended piece by piece: g++ 12 at -O3 (the Windows builds) takes
    // " " + std::to_string(...) for an overlapping memcpy and fails -Werror.
    if (report.appendedSize > 0) {
        // For example, an appendedSize of 512 adds " 512 bytes behind the certificate table lie
        // outside the signature."
        text += ' ';
        text += std::to_string(report.appendedSize);
        text += " bytes behind the certificate table lie outside the signature.";
    }
    // "As signed" would mislead about code in the table or behind it.
    if (report.sectionOverTable > 0) {
        // sectionOverTable is printed as stored; a value of 3 reads " Section 3's raw data lies in
        // or behind the certificate table…".
        text += " Section ";
        text += std::to_string(report.sectionOverTable);
        text += "'s raw data lies in or behind the certificate table: those bytes are signed by nothing.";
    }
    return text;
}

// The list is always opened, but its heading is empty when there are no countersignatures. Items
// stop early once the printer has no room and are numbered from 1. Any kind other than Rfc3161
// prints as "pkcs9".
void PrintCountersignatures(PartPrinter& printer, const AuthenticodeSignature& signature) {
    ListScope list(printer, "countersignatures", signature.countersignatures.empty() ? "" : "Countersignatures");
    for (size_t i = 0; i < signature.countersignatures.size() && printer.RoomForEntry(); ++i) {
        const Countersignature& counter = signature.countersignatures[i];
        ItemScope item(printer, "Countersignature " + std::to_string(i + 1));
        printer.Text("kind", counter.kind == CountersignatureKind::Rfc3161 ? "rfc3161" : "pkcs9");
        printer.Bool("signer_carried", counter.signerFound);
        PrintName(printer, counter.signer);
        printer.Text("digest_algorithm", counter.digestAlgorithm);
        if (!counter.time.empty()) printer.Text("time", counter.time);
        PrintVerdict(printer, "imprint_matches", counter.imprintMatches);
        PrintVerdict(printer, "signature_verifies", counter.signatureVerifies);
        PrintVerdict(printer, "verifies", counter.verifies);
    }
}

// certificate_count comes from the signature's own count field, not from the size of the list
// printed below it.
void PrintCertificates(PartPrinter& printer, const AuthenticodeSignature& signature) {
    printer.Number("certificate_count", signature.certificateCount);
    {
        ListScope list(printer, "certificates", signature.certificates.empty() ? "" : "Certificates carried");
        for (size_t i = 0; i < signature.certificates.size() && printer.RoomForEntry(); ++i) {
            const CarriedCertificate& certificate = signature.certificates[i];
            ItemScope item(printer, "Certificate " + std::to_string(i + 1));
            PrintName(printer, certificate);
            printer.Text("not_before", certificate.notBefore);
            printer.Text("not_after", certificate.notAfter);
            printer.Text("sha1", certificate.sha1);
            printer.Text("sha256", certificate.sha256);
        }
    }
    // Certificates are numbered from 1, as their items are.
    {
        ListScope list(printer, "chain",
                       signature.chain.empty() ? "" : "Chain from the signer up (certificate numbers)");
        // The index is widened to 64 bits before adding 1, so even UINT32_MAX prints as 4294967296
        // instead of wrapping to 0.
        for (uint32_t index : signature.chain) printer.Number("certificate", uint64_t{index} + 1);
    }
    if (!signature.chainEnd.empty()) printer.Text("chain_end", signature.chainEnd);
    PrintVerdict(printer, "chain_trusted", signature.chainTrusted);
}

// PrintSignature calls PrintSigner, which is defined after it, so it is declared here first.
void PrintSigner(PartPrinter& printer, const AuthenticodeSignature& signature);

// The row order is: identity and summary, the file digest, page hashes, the signer and its
// verdicts, countersignatures and the timestamp, and finally certificates and marks. A signature
// that did not decode stops after its error and marks.
void PrintSignature(PartPrinter& printer, const AuthenticodeSignature& signature, const AuthenticodeReport& report) {
    printer.Number("entry", signature.entry, "certificate table entry");
    printer.Number("nesting", signature.nesting, signature.nesting == 0 ? "the entry's own signature" : "nested");
    printer.Text("summary", Summary(signature, report));
    if (!signature.error.empty()) {
        printer.Text("error", signature.error);
        PrintMarks(printer, signature.marks);
        return;
    }
    printer.Text("content_type", signature.contentType);
    printer.Text("digest_algorithm", signature.digestAlgorithm);
    // The signed digest is always shown. The computed digest appears only when one was calculated.
    printer.Text("signed_digest", Hex(signature.signedDigest));
    if (!signature.computedDigest.empty()) printer.Text("computed_digest", Hex(signature.computedDigest));
    PrintVerdict(printer, "digest_matches", signature.digestMatches);

    printer.Bool("page_hashes", signature.pageHashes.present);
    if (signature.pageHashes.present) {
        printer.Text("page_hash_algorithm", signature.pageHashes.algorithm);
        printer.Number("page_hash_count", signature.pageHashes.count);
    }
    // page_hashes_match is printed even when the signature carries no page hashes, so its verdict
    // states why.
    PrintVerdict(printer, "page_hashes_match", signature.pageHashes.match);

    // The Signer group appears only when the signature has at least one signer info. The two
    // verdicts below it are printed either way.
    if (signature.signerInfoCount > 0) PrintSigner(printer, signature);
    PrintVerdict(printer, "message_digest_matches", signature.messageDigestMatches);
    PrintVerdict(printer, "signature_verifies", signature.signatureVerifies);

    PrintCountersignatures(printer, signature);
    PrintVerdict(printer, "timestamp_verifies", signature.timestampVerifies);
    PrintCertificates(printer, signature);
    PrintMarks(printer, signature.marks);
}

// signing_time_source is written only together with signing_time, never on its own.
void PrintSigner(PartPrinter& printer, const AuthenticodeSignature& signature) {
    GroupScope group(printer, "signer", "Signer");
    printer.Bool("certificate_carried", signature.signerFound);
    PrintName(printer, signature.signer);
    printer.Text("digest_algorithm", signature.signerDigestAlgorithm);
    printer.Text("signature_algorithm", signature.signatureAlgorithm);
    if (!signature.signingTime.empty()) {
        printer.Text("signing_time", signature.signingTime);
        printer.Text("signing_time_source", signature.signingTimeSource);
    }
}
}  // namespace

// Reads the certificate table once, then prints the table-level rows, one item per signature
// (nested ones flagged in the title), and finally the marks and any cut.
void PrintSignaturePart(PartPrinter& printer, CImageFile& image) {
    AuthenticodeReport report = ReadAuthenticode(image);
    printer.Present(report.present);
    // With no table, the part prints only its note and any table marks; no signature rows follow.
    if (!report.present) {
        printer.Note("The image has no certificate table: it is not signed.");
        PrintMarks(printer, report.tableMarks);
        return;
    }
    // decoded depends only on the build, not on the file. Table rows are printed whether or not
    // signatures can be decoded.
    printer.Bool("decoded", AuthenticodeAvailable());
    if (!AuthenticodeAvailable())
        printer.Note("This build does not decode signatures: it is built without OpenSSL.");
    printer.Hex("table_offset", report.tableOffset, "file offset of the certificate table");
    printer.Number("table_size", report.tableSize);
    printer.Number("signed_data_entries", report.signedDataEntries, "WIN_CERT_TYPE_PKCS_SIGNED_DATA entries");
    printer.Hex("appended_offset", report.appendedOffset);
    printer.Number("appended_size", report.appendedSize,
                   report.appendedSize == 0 ? "nothing follows the certificate table"
                                            : "bytes after the certificate table, outside every signature");
    if (report.signedDataEntries == 0) printer.Note("The certificate table holds no Authenticode signature.");

    {
        ListScope list(printer, "signatures", "");
        // The loop stops once the printer has no more room. Signatures are numbered from 1 in
        // report order, nested ones included.
        for (size_t i = 0; i < report.signatures.size() && printer.RoomForEntry(); ++i) {
            const AuthenticodeSignature& signature = report.signatures[i];
            std::string title = "Signature " + std::to_string(i + 1);
            if (signature.nesting > 0) title += " (nested)";
            ItemScope item(printer, title);
            PrintSignature(printer, signature, report);
        }
    }
    // Takes a copy so the cut reason can be added to the marks without altering report.tableMarks.
    // The same reason is also printed as Truncated below.
    std::vector<std::string> marks = report.tableMarks;
    if (!report.signaturesCut.empty()) marks.push_back(report.signaturesCut);
    PrintMarks(printer, marks);
    if (!report.signaturesCut.empty()) printer.Truncated(report.signaturesCut);
}

}  // namespace tabrix
