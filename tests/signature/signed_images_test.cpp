// The signature part over the images make_signed_images.sh signs with
// osslsigncode and a test CA: one table of signed cases with the verdicts
// each must get, run through the command line as a user runs it.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/child_process.h"

namespace tabrix::testing {
namespace {

// The folder of the signed images and the trust stores, given as a compile-time definition.
const std::string kFolder = TABRIX_SIGNED_IMAGES;

// A verdict as JSON gives it: true, false, or left out (not judged).
enum class Expect { Holds, Fails, NotJudged };

// Default members let a short initializer leave out the trust store, chain verdict, mark and
// appended size. The length of digestMatches also fixes how many signatures the report must list.
struct SignedCase {
    const char* image;
    std::vector<Expect> digestMatches;  // per signature, in report order
    Expect signatureVerifies;           // every signature
    Expect pageHashesMatch;             // the first signature
    Expect timestampVerifies;           // the first signature
    const char* trustStore = nullptr;   // --trust-store, in the folder
    Expect chainTrusted = Expect::NotJudged;
    const char* mark = nullptr;         // a mark the report must hold, anywhere
    // The number of bytes found behind the certificate table; 0 means none, and then no summary
    // wording about them is checked.
    uint64_t appended = 0;
};

using E = Expect;
// The same image appears more than once, paired with different trust stores: its own root, the
// whole folder, or a root that did not sign it.
const SignedCase kSignedCases[] = {
    {"pe32-sha256.dll", {E::Holds}, E::Holds, E::NotJudged, E::NotJudged},
    {"pe32-sha1.dll", {E::Holds}, E::Holds, E::NotJudged, E::NotJudged},
    {"pe32plus-sha256.dll", {E::Holds}, E::Holds, E::NotJudged, E::NotJudged},
    {"nested.dll", {E::Holds, E::Holds}, E::Holds, E::NotJudged, E::NotJudged},
    {"page-hashes.dll", {E::Holds}, E::Holds, E::Holds, E::NotJudged},
    {"page-hashes-pe32plus.dll", {E::Holds}, E::Holds, E::Holds, E::NotJudged},
    {"timestamped.dll", {E::Holds}, E::Holds, E::NotJudged, E::Holds},
    {"pkcs9-timestamped.dll", {E::Holds}, E::Holds, E::NotJudged, E::Holds},
    {"pe32-sha256.dll", {E::Holds}, E::Holds, E::NotJudged, E::NotJudged, "Root.pem", E::Holds},
    {"timestamped.dll", {E::Holds}, E::Holds, E::NotJudged, E::Holds, ".", E::Holds},
    {"pkcs9-timestamped.dll", {E::Holds}, E::Holds, E::NotJudged, E::Holds, "Root.pem", E::Holds},
    {"pe32-sha256.dll", {E::Holds}, E::Holds, E::NotJudged, E::NotJudged, "Other.pem", E::Fails},
    // Changed after signing.
    {"changed-byte.dll", {E::Fails}, E::Holds, E::NotJudged, E::NotJudged},
    {"changed-byte-page-hashes.dll", {E::Fails}, E::Holds, E::Fails, E::NotJudged},
    {"appended.dll", {E::Holds}, E::Holds, E::NotJudged, E::NotJudged, nullptr, E::NotJudged, nullptr, 72},
    // Signed twice by appending a second entry: both are reported.
    {"two-entries.dll", {E::Holds, E::Holds}, E::Holds, E::NotJudged, E::NotJudged},
    // Hostile shapes around good signatures.
    {"data-in-entry.dll", {E::Holds}, E::Holds, E::NotJudged, E::NotJudged, nullptr, E::NotJudged,
     "not all zero: data the signature does not cover"},
    {"entry-past-table.dll", {E::Holds}, E::Holds, E::NotJudged, E::NotJudged, nullptr, E::NotJudged,
     "dwLength runs past the table"},
    {"table-past-file.dll", {E::Holds}, E::Holds, E::NotJudged, E::NotJudged, nullptr, E::NotJudged,
     "the table runs past the end of the file"},
    {"table-misaligned.dll", {E::Fails}, E::Holds, E::NotJudged, E::NotJudged, nullptr, E::NotJudged,
     "not a multiple of 8"},
    {"nested-six-deep.dll", {E::Holds, E::Holds, E::Holds, E::Holds, E::Holds}, E::Holds, E::NotJudged,
     E::NotJudged, nullptr, E::NotJudged, "nested signatures deeper than 4 levels are not read"},
    {"many-certificates.dll", {E::Holds}, E::Holds, E::NotJudged, E::NotJudged, nullptr, E::NotJudged,
     "1501 certificates carried; the first 64 are listed"},
};

// A missing key maps to nullopt, the "not judged" verdict. A present key is read as a bool.
std::optional<bool> VerdictOf(const rapidjson::Value& object, const char* key) {
    if (!object.HasMember(key)) return std::nullopt;
    return object[key].GetBool();
}

// When there is no "<key>_reason" member, an empty string stands in. A verdict that fails or is
// not judged must come with a non-empty reason; for one that holds, the reason is only printed on
// a mismatch.
void ExpectVerdict(const rapidjson::Value& object, const char* key, Expect expected, const std::string& where) {
    std::optional<bool> got = VerdictOf(object, key);
    std::string reasonKey = std::string(key) + "_reason";
    std::string reason = object.HasMember(reasonKey.c_str()) ? object[reasonKey.c_str()].GetString() : "";
    switch (expected) {
        case Expect::Holds: EXPECT_EQ(got, std::optional<bool>(true)) << where << " " << key << ": " << reason; break;
        case Expect::Fails:
            EXPECT_EQ(got, std::optional<bool>(false)) << where << " " << key;
            EXPECT_FALSE(reason.empty()) << where << " " << key << " fails without a reason";
            break;
        case Expect::NotJudged:
            EXPECT_FALSE(got.has_value()) << where << " " << key;
            EXPECT_FALSE(reason.empty()) << where << " " << key << " not judged without a reason";
            break;
    }
}

TEST(SignedImages, EveryCaseGetsItsVerdicts) {
    for (const SignedCase& c : kSignedCases) {
        std::string where = std::string(c.image) + (c.trustStore ? std::string(" --trust-store ") + c.trustStore : "");
        // Asks for JSON containing only the signature part, written to standard output ("-").
        std::vector<std::string> arguments = {"--layout", "auto", "--format", "json", "-s", "signature", "-o", "-"};
        if (c.trustStore) {
            arguments.push_back("--trust-store");
            // "." stands for the folder: every PEM file in it, the other root included.
            arguments.push_back(std::string(c.trustStore) == "." ? kFolder : kFolder + "/" + c.trustStore);
        }
        arguments.push_back(kFolder + "/" + c.image);
        ChildOutcome outcome = RunTabrixChild(arguments);
        // Exit status 0 is required even when a verdict fails. A failed check is reported, not
        // treated as an error, unlike the usage error below, which exits with 1.
        ASSERT_EQ(outcome.status, 0) << where << "\n" << outcome.err;
        rapidjson::Document document;
        document.Parse(outcome.out.c_str());
        ASSERT_FALSE(document.HasParseError()) << where;
        const rapidjson::Value& part = document["signature"];
        ASSERT_TRUE(part["present"].GetBool()) << where;
        EXPECT_EQ(part["appended_size"].GetUint64(), c.appended) << where;
        if (c.appended) {
            // Appended bytes begin exactly where the certificate table ends.
            EXPECT_EQ(part["appended_offset"].GetUint64(), part["table_offset"].GetUint64() + part["table_size"].GetUint64())
                << where;
        }
        const rapidjson::Value& signatures = part["signatures"];
        // Nested and two-entry images must report each of their signatures as its own entry.
        ASSERT_EQ(signatures.Size(), c.digestMatches.size()) << where;
        for (rapidjson::SizeType i = 0; i < signatures.Size(); ++i) {
            const rapidjson::Value& signature = signatures[i];
            std::string at = where + " signature " + std::to_string(i + 1);
            ExpectVerdict(signature, "digest_matches", c.digestMatches[i], at);
            ExpectVerdict(signature, "signature_verifies", c.signatureVerifies, at);
            // message_digest_matches is held to the same expectation as signature_verifies.
            ExpectVerdict(signature, "message_digest_matches", c.signatureVerifies, at);
            // The summary says it first, in words.
            std::string summary = signature["summary"].GetString();
            const char* opening = c.digestMatches[i] == Expect::Holds ? "The file is as signed." : "Changed since signing";
            // rfind at position 0 is a starts-with test. For example, changed-byte.dll's summary
            // must begin "Changed since signing".
            EXPECT_EQ(summary.rfind(opening, 0), 0u) << at << ": " << summary;
            if (c.appended) {
                // For appended.dll this looks for "72 bytes behind the certificate table lie
                // outside".
                std::string named = std::to_string(c.appended) + " bytes behind the certificate table lie outside";
                EXPECT_NE(summary.find(named), std::string::npos) << at << ": " << summary;
            }
            EXPECT_STREQ(signature["signer"]["subject"].GetString(), "C = XX, O = Tabrix Test, CN = Tabrix Test Signer")
                << at;
        }
        // Page hashes, the timestamp and chain trust are judged on the first signature only.
        const rapidjson::Value& first = signatures[0];
        ExpectVerdict(first, "page_hashes_match", c.pageHashesMatch, where);
        ExpectVerdict(first, "timestamp_verifies", c.timestampVerifies, where);
        ExpectVerdict(first, "chain_trusted", c.chainTrusted, where);
        if (c.mark) {
            EXPECT_NE(outcome.out.find(c.mark), std::string::npos) << where << " lacks the mark " << c.mark;
        }
    }
}

TEST(SignedImages, ChainRunsFromTheSignerToTheRoot) {
    // No trust store is given here, yet the chain is still built and listed.
    ChildOutcome outcome = RunTabrixChild({"--format", "json", "-s", "signature", "-o", "-", kFolder + "/pe32-sha256.dll"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    rapidjson::Document document;
    document.Parse(outcome.out.c_str());
    const rapidjson::Value& signature = document["signature"]["signatures"][0];
    const rapidjson::Value& certificates = signature["certificates"];
    std::vector<std::string> chain;
    // The chain holds 1-based numbers into the certificates array, hence the minus one.
    for (const rapidjson::Value& number : signature["chain"].GetArray())
        chain.push_back(certificates[number.GetUint() - 1]["subject"].GetString());
    const std::vector<std::string> expected = {"C = XX, O = Tabrix Test, CN = Tabrix Test Signer",
                                               "C = XX, O = Tabrix Test, CN = Tabrix Test Intermediate",
                                               "C = XX, O = Tabrix Test, CN = Tabrix Test Root"};
    // The order runs from the signer to the root, never the reverse.
    EXPECT_EQ(chain, expected);
    EXPECT_STREQ(signature["chain_end"].GetString(), "a self-signed root");
    EXPECT_STREQ(signature["signer"]["serial"].GetString(), "2002");
}

TEST(SignedImages, EachTimestampNamesItsKindSignerAndTime) {
    struct Case {
        const char* image;
        const char* kind;
        bool sameTimeAsSigned;  // the TSA was given the signing time
    };
    // Only the RFC 3161 case was given the signing time, so only there must the two times be
    // equal.
    const Case cases[] = {{"timestamped.dll", "rfc3161", true}, {"pkcs9-timestamped.dll", "pkcs9", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        ChildOutcome outcome = RunTabrixChild({"--format", "json", "-s", "signature", "-o", "-", kFolder + "/" + c.image});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        rapidjson::Document document;
        document.Parse(outcome.out.c_str());
        const rapidjson::Value& signature = document["signature"]["signatures"][0];
        ASSERT_EQ(signature["countersignatures"].Size(), 1u);
        const rapidjson::Value& counter = signature["countersignatures"][0];
        EXPECT_STREQ(counter["kind"].GetString(), c.kind);
        EXPECT_TRUE(counter["signer_carried"].GetBool());
        EXPECT_STREQ(counter["subject"].GetString(), "C = XX, O = Tabrix Test, CN = Tabrix Test Timestamper");
        EXPECT_STREQ(counter["serial"].GetString(), "3003");
        EXPECT_TRUE(counter["imprint_matches"].GetBool());
        EXPECT_TRUE(counter["signature_verifies"].GetBool());
        std::string time = counter["time"].GetString();
        // Both times have the same fixed width of 20 characters, which the string comparison below
        // relies on when it orders them.
        EXPECT_EQ(time.size(), 20u) << time;
        // The RFC 3161 token's time is the one given to the signature; the
        // PKCS#9 countersignature's is the server's clock, no sooner.
        std::string signingTime = signature["signer"]["signing_time"].GetString();
        if (c.sameTimeAsSigned) {
            EXPECT_EQ(time, signingTime);
        } else {
            EXPECT_GE(time, signingTime);
        }
    }
}

// cases.txt holds no certificate. Loading it as a trust store must stop the run with status 1 and
// an error naming the option.
TEST(SignedImages, TrustStoreThatHoldsNoCertificateIsAUsageError) {
    ChildOutcome outcome = RunTabrixChild({"--trust-store", kFolder + "/cases.txt", "-s", "signature", "-o", "-",
                                           kFolder + "/pe32-sha256.dll"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("--trust-store"), std::string::npos) << outcome.err;
}

}  // namespace
}  // namespace tabrix::testing
