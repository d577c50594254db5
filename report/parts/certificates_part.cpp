// CERTIFICATES part: each WIN_CERTIFICATE entry of the certificate table,
// its header fields with remarks. The certificates themselves (PKCS#7
// signed data for Authenticode) are not decoded.
#include <string>

#include "image/certificate_table.h"
#include "report/loader_remarks.h"
#include "report/part_printer.h"
#include "report/part_scopes.h"

namespace tabrix {

namespace {
constexpr NamedValue kCertificateRevisions[] = {
    {0x0100, "WIN_CERT_REVISION_1_0", "revision 1.0 (legacy)"},
    {0x0200, "WIN_CERT_REVISION_2_0", "revision 2.0, the current one"},
};

constexpr NamedValue kCertificateTypes[] = {
    {0x0001, "WIN_CERT_TYPE_X509", "an X.509 certificate"},
    {0x0002, "WIN_CERT_TYPE_PKCS_SIGNED_DATA", "PKCS#7 signed data: an Authenticode signature"},
    {0x0003, "WIN_CERT_TYPE_RESERVED_1", "reserved"},
    {0x0004, "WIN_CERT_TYPE_TS_STACK_SIGNED", "terminal server protocol stack certificate"},
};
// An enumerated field whose value the table may not name: the text then
// says so, where a bare number would leave the reader guessing.
void PrintDefinedValue(PartPrinter& printer, std::string_view key, uint16_t value, std::span<const NamedValue> table,
                       std::string_view undefined) {
    if (FindNamedValue(table, value))
        printer.Enum(key, value, table);
    else
        printer.Hex(key, value, undefined);
}
}  // namespace

void PrintCertificatesPart(PartPrinter& printer, CImageFile& image) {
    CertificateTable table = ReadCertificateTable(image);
    printer.Present(table.present);
    if (!table.present) printer.Note(WithUncountedNote(image, IMAGE_DIRECTORY_ENTRY_SECURITY, "The image has no certificate table."));
    for (size_t i = 0; i < table.entries.size() && printer.RoomForEntry(); ++i) {
        const CertificateEntry& entry = table.entries[i];
        ItemScope item(printer, "Entry " + std::to_string(i + 1));
        printer.Hex("offset", entry.offset, "file offset of the entry");
        printer.Number("dwLength", entry.header.dwLength,
                    entry.pastTable ? "runs past the table's end" : "bytes, this header included");
        PrintDefinedValue(printer, "wRevision", entry.header.wRevision, kCertificateRevisions,
                          "no revision WIN_CERTIFICATE defines (0X100 is 1.0, 0X200 is 2.0)");
        PrintDefinedValue(printer, "wCertificateType", entry.header.wCertificateType, kCertificateTypes,
                          "no certificate type WIN_CERTIFICATE defines (0X1 .. 0X4)");
    }
    if (table.stop) printer.Truncated(table.stop);
}

}  // namespace tabrix
