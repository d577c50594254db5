// Authenticode in a build without OpenSSL: the table is walked and
// checked, no signature is decoded.
#include "image/authenticode.h"
#include "image/authenticode_image.h"

namespace tabrix {

bool AuthenticodeAvailable() { return false; }

AuthenticodeReport ReadAuthenticode(const CImageFile& image) {
    AuthenticodeReport report;
    ReadSignatureTable(image, report, [](uint32_t, std::span<const uint8_t>) {});
    return report;
}

bool LoadTrustStore(const std::string&, std::string& error) {
    error = "this build does not decode signatures (built without OpenSSL)";
    return false;
}

}  // namespace tabrix
