#include "tools/patch/P256Signer.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "common/Base64.h"
#include "common/Signature.h"
#include "patch/ArchiveExtractor.h"
#include "patch/ZipReader.h"
#include "tests/patch/ZipTestSupport.h"
#include "tests/support/TempDir.h"
#include "tools/content/PatchSignatureAudit.h"
#include "tools/patch/PatchMaker.h"
#include "tools/patch/PatchSigner.h"

namespace ombrelta::patchkit {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFileBytes;

// A key made by `openssl ecparam -name prime256v1 -genkey -noout` and its public point.
const char kOpenSslKey[] =
    "-----BEGIN EC PRIVATE KEY-----\n"
    "MHcCAQEEIFk1NRmJ5gafaYPyqvTSmTGabstC6XmziTMjSSFDO3MfoAoGCCqGSM49\n"
    "AwEHoUQDQgAElU80UnL2h0dG485OPoQPuV/sDkDMNYZG+pSq8CAN75QccMvI34Cg\n"
    "hNjE21zjTeBvR9OBDB7+IHTipVGBHajVmw==\n"
    "-----END EC PRIVATE KEY-----\n";
const char kOpenSslPublicKey[] =
    "BJVPNFJy9odHRuPOTj6ED7lf7A5AzDWGRvqUqvAgDe+UHHDLyN+AoITYxNtc403gb0fTgQwe/iB04qVRgR2o1Zs=";

std::string StandardOutputOf(const std::string& command) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(::popen((command + " 2>/dev/null").c_str(), "r"),
                                                         ::pclose);
    std::string output;
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()))
        output += buffer;
    return output;
}

TEST(P256Signer, SignaturesVerifyUnderItsPublicKeyOnly) {
    const P256Signer signer = P256Signer::Generate();
    const std::vector<std::uint8_t> message = {'v', 'e', 'r', 's', 'i', 'o', 'n', '=', '7'};
    const std::vector<std::uint8_t> signature = signer.Sign(message);
    EXPECT_TRUE(VerifyP256Signature(signer.PublicKey(), message, signature));
    EXPECT_FALSE(VerifyP256Signature(P256Signer::Generate().PublicKey(), message, signature));
    EXPECT_FALSE(VerifyP256Signature(
        signer.PublicKey(), std::vector<std::uint8_t>(message.begin(), message.end() - 1), signature));
}

TEST(P256Signer, SavesForItsOwnerOnlyAndNeverOverwrites) {
    TempDir dir;
    const fs::path file = fs::path(dir.Path()) / "signing.key";
    const P256Signer signer = P256Signer::Generate();
    signer.Save(file);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(P256Signer::Load(file).PublicKey(), signer.PublicKey());

    EXPECT_THROW(P256Signer::Generate().Save(file), std::runtime_error);
    EXPECT_EQ(P256Signer::Load(file).PublicKey(), signer.PublicKey());
}

TEST(P256Signer, LoadsKeysMadeByOpenSslAndRefusesOtherFiles) {
    TempDir dir;
    const fs::path key = fs::path(dir.Path()) / "openssl.pem", text = fs::path(dir.Path()) / "text.pem";
    WriteFileBytes(key.wstring(), kOpenSslKey);
    WriteFileBytes(text.wstring(), "not a key\n");
    EXPECT_EQ(EncodeBase64(P256Signer::Load(key).PublicKey()), kOpenSslPublicKey);
    EXPECT_THROW(P256Signer::Load(text), std::runtime_error);
    EXPECT_THROW(P256Signer::Load(fs::path(dir.Path()) / "missing.pem"), std::runtime_error);
}

TEST(PatchTool, KeyGenPrintsTheLineForOmbrelDat) {
    TempDir dir;
    const fs::path key = fs::path(dir.Path()) / "new.key";
    const std::string output =
        StandardOutputOf(std::string("'") + OMBRELTA_PATCH_TOOL + "' keygen --out '" + key.string() + "'");
    ASSERT_TRUE(output.starts_with("publickey=") && output.ends_with("\n")) << output;
    EXPECT_EQ(output.substr(10, output.size() - 11), EncodeBase64(P256Signer::Load(key).PublicKey()));
    EXPECT_EQ(
        StandardOutputOf(std::string("'") + OMBRELTA_PATCH_TOOL + "' keygen --out '" + key.string() + "'"),
        "");
}

TEST(SignPatch, AddsOneSignatureTheLauncherAcceptsAndReplacesItWhenSignedAgain) {
    TempDir dir;
    const fs::path root(dir.Path());
    WriteFileBytes((root / "new/data/a.bin").wstring(), std::string(5000, 'a'));
    fs::create_directories(root / "old");
    const fs::path archive = root / "p3.zip";
    ASSERT_TRUE(MakePatch({root / "old", root / "new", 3, archive}).problems.empty());
    const P256Signer first = P256Signer::Generate(), second = P256Signer::Generate();
    const std::vector<std::uint8_t> firstKey = first.PublicKey(), secondKey = second.PublicKey();

    EXPECT_EQ(SignPatch(archive, first, std::nullopt).version, 3);
    EXPECT_EQ(SignPatch(archive, second, 3).version, 3);

    ZipReader reader;
    ASSERT_TRUE(reader.Open(archive.string()));
    std::string last;
    EXPECT_EQ(reader.EntryCount(), 3u);
    EXPECT_TRUE(reader.EntryName(2, last) && last == "ombrelta.sig");
    reader.Close();
    EXPECT_FALSE(fs::exists(root / "p3.zip.partial"));
    const std::wstring dest = (root / "game/").wstring();
    EXPECT_EQ(ExtractSignedArchive(archive.wstring(), dest, {.publicKey = firstKey, .version = 3}),
              SignedExtraction::SignatureRefused);
    EXPECT_EQ(ExtractSignedArchive(archive.wstring(), dest, {.publicKey = secondKey, .version = 3}),
              SignedExtraction::Extracted);
    EXPECT_EQ(test::ReadFileBytes((root / "game/data/a.bin").wstring()), std::string(5000, 'a'));
}

TEST(SignPatch, RefusesWhatTheLauncherWouldRefuseAndLeavesItAlone) {
    TempDir dir;
    const fs::path root(dir.Path());
    WriteFileBytes((root / "new/a.txt").wstring(), "a");
    fs::create_directories(root / "old");
    const fs::path archive = root / "p3.zip";
    ASSERT_TRUE(MakePatch({root / "old", root / "new", 3, archive}).problems.empty());
    const std::string before = test::ReadFileBytes(archive.wstring());
    const SignOutcome outcome = SignPatch(archive, P256Signer::Generate(), 4);
    ASSERT_EQ(outcome.problems.size(), 1u);
    EXPECT_NE(outcome.problems[0].find("holds 3, not 4"), std::string::npos);
    EXPECT_EQ(test::ReadFileBytes(archive.wstring()), before);
    EXPECT_FALSE(fs::exists(root / "p3.zip.partial"));
}

TEST(PatchSignatureWarning, NamesUnsignedStaleAndMisnumberedPatches) {
    TempDir dir;
    const std::string signedZip = test::ReadFileBytes(test::TestDataDir() + L"../patch/fixtures/signed.zip");
    std::string changed = signedZip;
    test::ChangeStoredByte(changed, 1, 0);
    struct Row {
        const char* label;
        std::string zip;
        std::uint16_t version;
        const char* warning;  // a part of it, or null for none
    };
    const Row rows[] = {
        {"signed", signedZip, 5, nullptr},
        {"changed after signing", changed, 5, "stale"},
        {"other version", signedZip, 6, "for version 5, not 6"},
        {"two signatures", test::ReadFileBytes(test::TestDataDir() + L"../patch/fixtures/signed-twice.zip"), 5,
         "not the only one"},
        {"unsigned", test::ReadFileBytes(test::TestDataDir() + L"../patch/fixtures/infozip.zip"), 1, "not signed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const fs::path archive = fs::path(dir.Path()) / "p.zip";
        WriteFileBytes(archive.wstring(), row.zip);
        const std::optional<SignatureWarning> warning = PatchSignatureWarning(archive, row.version);
        ASSERT_EQ(warning.has_value(), row.warning != nullptr);
        if (!warning)
            continue;
        EXPECT_NE(warning->text.find(row.warning), std::string::npos) << warning->text;
        EXPECT_EQ(warning->notSigned, row.label == std::string("unsigned"));
    }
}

}  // namespace
}  // namespace ombrelta::patchkit
