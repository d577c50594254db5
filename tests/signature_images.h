// Damaged signature blobs in the sample image's certificate table, built
// byte by byte (no signing tool needed), each with a mark its signature
// report must hold. They go into the damaged corpus and the fuzz seeds.
#pragma once

#include <string>
#include <vector>

#include "tests/damaged_images.h"

namespace tabrix::testing {

struct SignatureBlobCase {
    std::string name;
    Bytes image;
    std::string mark;  // a text the signature part's text report holds
};

// The sample with blob as the one WIN_CERT_TYPE_PKCS_SIGNED_DATA entry of a
// certificate table appended to it.
Bytes SampleSignedWith(const Bytes& blob);

std::vector<SignatureBlobCase> DamagedSignatureCases();

}  // namespace tabrix::testing
