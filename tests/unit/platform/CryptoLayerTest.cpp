// The native CryptoAPI layer: provider registrations, loading provider modules, handles mapped
// to the provider's own and refused once stale, errors carried from the provider, and the
// built-in default provider's limits.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/cryptoapi/CryptoApi.h"
#include "platform/cryptoapi/posix/CryptoProviders.h"
#include "support/CryptoRegistration.h"
#include "support/TestName.h"

namespace pj::testing {
namespace {

using namespace pj::platform::cryptoapi;

// Follows the CryptoAPI layer from registration text to live handles. The first tests parse
// registrations and look them up in a scratch folder; the acquiring cases then put one
// registration and one request through CryptAcquireContextA and check the error. The MockProvider
// fixture loads the mock module itself as well as through the layer, so the module's log shows
// which calls and handles got as far as the provider. The registration folder is state shared by
// the whole process, which is why the fixtures that set it put it back to null in TearDown. The
// last test asks the built-in provider, with no registration involved.
const char kMockName[] = "Mock Provider For Layer Tests v1.0";

// Turns a stem into the built module's full path, so pj_mock_csp becomes libpj_mock_csp.so under
// PJ_BIN_DIR. The result has to be absolute, because a relative image path in a registration is
// resolved from the registration folder.
std::string ModulePath(const char* stem) {
    return (std::filesystem::absolute(PJ_BIN_DIR) / ("lib" + std::string(stem) + ".so")).string();
}

std::string ScratchFolder() {
    const std::filesystem::path folder = std::filesystem::path(PJ_TEST_WORK_DIR) / CurrentTestName();
    // Emptied before use, so a registration left behind by an earlier run cannot satisfy a lookup
    // that should fail.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return std::filesystem::absolute(folder).string();
}

// ---- registration files ------------------------------------------------------------------------

struct ParseCase {
    const char* text;
    bool ok;
    // path and type are compared only when ok is true; the refused rows just fill them with an
    // empty path and zero.
    const char* path;
    std::uint32_t type;
};

// The accepted rows fix how lenient the parser is: key names in any case, blanks around names and
// values, CRLF endings, blank and comment lines, unknown keys, no final newline. 0x18 is read as
// hexadecimal, 1 * 16 + 8 = 24. The refused rows lack a key, an image path or the equals sign, or
// give a type that is a word, negative, or 4294967296, which is 2^32 and one more than 32 bits can
// hold.
const ParseCase kParseCases[] = {
    {"Image Path=/x/libp.so\nType=1\n", true, "/x/libp.so", 1},
    {"Type=0x18\r\nImage Path = p.dll \r\n", true, "p.dll", 24},
    {"# a note\n\n; another\nimage path=/p.so\nTYPE=1", true, "/p.so", 1},
    {"Image Path=/p.so\nType=1\nExtra=ignored\n", true, "/p.so", 1},
    {"Image Path=/p.so\n", false, "", 0},
    {"Type=1\n", false, "", 0},
    {"Image Path=\nType=1\n", false, "", 0},
    {"Image Path=/p.so\nType=one\n", false, "", 0},
    {"Image Path=/p.so\nType=-1\n", false, "", 0},
    {"Image Path=/p.so\nType=4294967296\n", false, "", 0},
    {"Image Path /p.so\nType=1\n", false, "", 0},
};

class RegistrationText : public ::testing::TestWithParam<ParseCase> {};

TEST_P(RegistrationText, ParsesAsExpected) {
    const ParseCase& c = GetParam();
    ProviderRegistration registration;
    // An assert, so that the fields are not compared after a parse that ended the wrong way.
    ASSERT_EQ(ParseProviderRegistration(c.text, registration), c.ok);
    if (c.ok) {
        EXPECT_EQ(registration.imagePath, c.path);
        EXPECT_EQ(registration.type, c.type);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistrationText, ::testing::ValuesIn(kParseCases));

class Registrations : public ::testing::Test {
protected:
    void SetUp() override { folder_ = ScratchFolder(); }
    // The folder setting outlives the fixture object. Left in place, it would let a later test in
    // the same process find this test's registration.
    void TearDown() override { UseProviderRegistrations(nullptr); }
    std::string folder_;
};

TEST_F(Registrations, NoSettingMeansNoNamedProvider) {
    UseProviderRegistrations(nullptr);
    ProviderRegistration registration;
    // The same error an unknown name gets when a folder is set, so a caller cannot tell the two
    // situations apart by it.
    EXPECT_EQ(FindProviderRegistration(kMockName, registration), NTE_KEYSET_NOT_DEF);
}

TEST_F(Registrations, NamesAreFoundWithoutRegardToCaseAndRelativePathsFromTheFolder) {
    WriteProviderRegistration(folder_, kMockName, "mods/libx.so", 1);
    UseProviderRegistrations(folder_.c_str());
    ProviderRegistration registration;
    // The name differs from the written one in case alone, in both directions: lower-case m, p and
    // t, upper-case LAYER and V.
    ASSERT_EQ(FindProviderRegistration("mock provider for LAYER tests V1.0", registration), 0u);
    EXPECT_EQ(registration.imagePath, folder_ + "/mods/libx.so");
    // The beginning of a registered name is no match, and a name holding a path must not lead out
    // of the folder. Both are answered as unknown names.
    EXPECT_EQ(FindProviderRegistration("Mock Provider", registration), NTE_KEYSET_NOT_DEF);
    EXPECT_EQ(FindProviderRegistration("../x", registration), NTE_KEYSET_NOT_DEF);
}

TEST_F(Registrations, AMalformedRegistrationIsABadEntry) {
    // Written by hand because the file has to lack its Type line. The file's name is the
    // provider's name, so the lookup finds it and fails on its content, which has an error of its
    // own, apart from "not found".
    std::ofstream(folder_ + "/" + kMockName) << "Image Path=/p.so\n";
    UseProviderRegistrations(folder_.c_str());
    ProviderRegistration registration;
    EXPECT_EQ(FindProviderRegistration(kMockName, registration), NTE_PROV_TYPE_ENTRY_BAD);
}

// ---- acquiring contexts ------------------------------------------------------------------------

struct AcquireCase {
    const char* label;
    const char* module;  // registered image: a built stem, or a path that does not exist
    std::uint32_t registeredType;
    const char* provider;
    // Held apart from registeredType so that a row can ask for a type other than the one
    // registered.
    std::uint32_t requestedType;
    std::uint32_t flags;
    std::uint32_t error;
};

// The named rows each break one thing on the way to a context: the name, the type (12 asked for, 1
// registered), the module file, one entry point of the module, and last the container, which the
// provider itself refuses. The two rows with a null provider ask for the default one, so the
// mock's registration plays no part in them: there is no default for type 12, and the default for
// PROV_RSA_FULL gives no context without CRYPT_VERIFYCONTEXT.
const AcquireCase kAcquireCases[] = {
    {"unknown_provider", "pj_mock_csp", 1, "No Such Provider", PROV_RSA_FULL, 0, NTE_KEYSET_NOT_DEF},
    {"type_mismatch", "pj_mock_csp", 1, kMockName, 12, 0, NTE_PROV_TYPE_NO_MATCH},
    {"module_missing", "/nonexistent/libnothing.so", 1, kMockName, PROV_RSA_FULL, 0, NTE_PROVIDER_DLL_FAIL},
    {"entry_missing", "pj_mock_csp_no_signhash", 1, kMockName, PROV_RSA_FULL, 0, NTE_PROVIDER_DLL_FAIL},
    {"provider_refuses", "pj_mock_csp", 1, kMockName, PROV_RSA_FULL, 0, NTE_BAD_KEYSET},
    {"default_of_other_type", "pj_mock_csp", 1, nullptr, 12, CRYPT_VERIFYCONTEXT, NTE_PROV_TYPE_NOT_DEF},
    {"default_without_verify", "pj_mock_csp", 1, nullptr, PROV_RSA_FULL, 0, NTE_BAD_KEYSET},
};

class AcquireFailures : public ::testing::TestWithParam<AcquireCase> {
protected:
    void TearDown() override { UseProviderRegistrations(nullptr); }
};

TEST_P(AcquireFailures, FailWithTheSystemsError) {
    const AcquireCase& c = GetParam();
    const std::string folder = ScratchFolder();
    // A leading slash marks a path to register as it stands, which is how module_missing names a
    // file that is not there. Anything else is a stem to be found among the built modules.
    const std::string image = c.module[0] == '/' ? c.module : ModulePath(c.module);
    WriteProviderRegistration(folder, kMockName, image, c.registeredType);
    UseProviderRegistrations(folder.c_str());
    // Starts as a nonzero value so that the last check proves a failed acquire sets the caller's
    // handle to 0 and does not merely leave it alone.
    CryptProv prov = 12345;
    // The mock refuses the container "missing".
    const char* container = std::string(c.label) == "provider_refuses" ? "missing" : nullptr;
    EXPECT_FALSE(CryptAcquireContextA(&prov, container, c.provider, c.requestedType, c.flags));
    EXPECT_EQ(CryptLastError(), c.error) << std::hex << CryptLastError();
    EXPECT_EQ(prov, 0u);
}

// The labels become part of the test names, so a new row needs a label that is unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, AcquireFailures, ::testing::ValuesIn(kAcquireCases),
                         [](const ::testing::TestParamInfo<AcquireCase>& info) { return info.param.label; });

// ---- one provider module behind the layer ------------------------------------------------------

class MockProvider : public ::testing::Test {
protected:
    void SetUp() override {
        // Held open by the test as well, so the module's log outlives the layer's contexts.
        module_ = dlopen(ModulePath("pj_mock_csp").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
        // The registration below names the same file, and the loader keeps one image per file, so
        // the log and the count read through these pointers are the ones the layer's calls change.
        log_ = reinterpret_cast<const char* (*)()>(dlsym(module_, "MockProvider_Log"));
        outstanding_ = reinterpret_cast<unsigned (*)()>(dlsym(module_, "MockProvider_Outstanding"));
        auto reset = reinterpret_cast<void (*)()>(dlsym(module_, "MockProvider_Reset"));
        ASSERT_TRUE(log_ && outstanding_ && reset);
        // Has to come before the acquire: the tests expect the log to hold that call and the count
        // to include its context.
        reset();
        const std::string folder = ScratchFolder();
        WriteProviderRegistration(folder, kMockName, ModulePath("pj_mock_csp"), PROV_RSA_FULL);
        UseProviderRegistrations(folder.c_str());
        ASSERT_TRUE(CryptAcquireContextA(&prov_, "box", kMockName, PROV_RSA_FULL, 0)) << std::hex << CryptLastError();
    }
    // The context goes first and the module last, since log_ and outstanding_ point into the
    // module. The zero and null checks matter when SetUp stopped early, because TearDown runs then
    // too.
    void TearDown() override {
        if (prov_ != 0) CryptReleaseContext(prov_, 0);
        UseProviderRegistrations(nullptr);
        if (module_ != nullptr) dlclose(module_);
    }
    std::string Text(std::uint32_t param) {
        char text[128] = {};
        std::uint32_t length = sizeof(text);
        if (!CryptGetProvParam(prov_, param, reinterpret_cast<unsigned char*>(text), &length, 0)) return "failed";
        // length goes in as the buffer's size and comes back as the bytes written, the terminating
        // zero included, hence the one taken off. A length of 0 is caught first, as 0 - 1 would
        // wrap to a huge count.
        return std::string(text, length > 0 ? length - 1 : 0);
    }
    std::string Log() const { return log_(); }

    void* module_ = nullptr;
    const char* (*log_)() = nullptr;
    unsigned (*outstanding_)() = nullptr;
    // Zero means there is nothing to release. A test that releases the context itself must set
    // this back to 0.
    CryptProv prov_ = 0;
};

TEST_F(MockProvider, TheProviderIsHandedItsNameTypeAndContainer) {
    EXPECT_EQ(Text(PP_NAME), kMockName);
    EXPECT_EQ(Text(PP_CONTAINER), "box");
    // The number logged is the provider's own handle, not prov_, and type 1 is the PROV_RSA_FULL
    // asked for in SetUp.
    EXPECT_NE(Log().find("AcquireContext 28673 version 3 type 1"), std::string::npos) << Log();
}

TEST_F(MockProvider, TheProviderSeesItsOwnHandlesOnly) {
    // The order of creation is part of the expectation: the key is made first and gets 28674, the
    // hash second and gets 28675. Swapping them would change both log lines checked below.
    CryptKey key = 0;
    ASSERT_TRUE(CryptGetUserKey(prov_, AT_SIGNATURE, &key));
    CryptHash hash = 0;
    ASSERT_TRUE(CryptCreateHash(prov_, CALG_MD5, 0, 0, &hash));
    EXPECT_TRUE(CryptHashData(hash, reinterpret_cast<const unsigned char*>("x"), 1, 0));
    EXPECT_TRUE(CryptGetKeyParam(key, KP_CERTIFICATE, nullptr, nullptr, 0));
    // The mock numbers its handles from 0x7001 (28673): context, key, hash.
    EXPECT_NE(Log().find("HashData 28673 28675"), std::string::npos) << Log();
    // The caller passed only the key, yet the provider is handed the context too: the layer
    // remembers which context each key and hash was made in.
    EXPECT_NE(Log().find("GetKeyParam 28673 28674"), std::string::npos) << Log();
    // The mock's numbers start above 0x7000, so a provider handle passed out in place of the
    // layer's own would be caught here.
    EXPECT_LT(key, 0x7000u);
    EXPECT_LT(hash, 0x7000u);
    EXPECT_TRUE(CryptDestroyHash(hash));
    EXPECT_TRUE(CryptDestroyKey(key));
    EXPECT_EQ(outstanding_(), 1u);  // the context
}

TEST_F(MockProvider, DescriptionsArriveWidened) {
    CryptHash hash = 0;
    ASSERT_TRUE(CryptCreateHash(prov_, CALG_MD5, 0, 0, &hash));
    char text[64] = {};
    std::uint32_t length = sizeof(text);
    // The mock answers with the description it received in place of a signature, which makes the
    // converted text visible to the caller.
    ASSERT_TRUE(CryptSignHashA(hash, AT_SIGNATURE, "Verify Signature!", 0, reinterpret_cast<unsigned char*>(text),
                               &length));
    EXPECT_STREQ(text, "Verify Signature!");
    // The call before left the length of its result here, so the buffer's full size has to be put
    // back before the variable is used again.
    length = sizeof(text);
    ASSERT_TRUE(CryptSignHashA(hash, AT_SIGNATURE, nullptr, 0, reinterpret_cast<unsigned char*>(text), &length));
    EXPECT_STREQ(text, "no description");
    EXPECT_TRUE(CryptDestroyHash(hash));
}

TEST_F(MockProvider, TheProvidersErrorsAndLengthsPassThrough) {
    char text[4] = {};
    std::uint32_t length = sizeof(text);
    EXPECT_FALSE(CryptGetProvParam(prov_, PP_NAME, reinterpret_cast<unsigned char*>(text), &length, 0));
    EXPECT_EQ(CryptLastError(), ERROR_MORE_DATA);
    // The name has 34 characters, so with its terminating zero the provider reports 35 bytes
    // needed, though the buffer offered only 4.
    EXPECT_EQ(length, sizeof(kMockName));
    EXPECT_FALSE(CryptSetProvParam(prov_, PP_SIGNATURE_PIN, reinterpret_cast<const unsigned char*>(""), 0));
    EXPECT_EQ(CryptLastError(), NTE_BAD_TYPE);
    CryptKey key = 0;
    EXPECT_FALSE(CryptGetUserKey(prov_, AT_KEYEXCHANGE, &key));
    EXPECT_EQ(CryptLastError(), NTE_NO_KEY);
}

TEST_F(MockProvider, StaleAndForeignHandlesAreRefusedBeforeTheProvider) {
    CryptKey key = 0;
    ASSERT_TRUE(CryptGetUserKey(prov_, AT_SIGNATURE, &key));
    CryptHash hash = 0;
    ASSERT_TRUE(CryptCreateHash(prov_, CALG_MD5, 0, 0, &hash));
    ASSERT_TRUE(CryptDestroyKey(key));
    // Copied after the key's destruction has been logged, so any difference later on comes from a
    // call that should have been refused.
    const std::string before = Log();

    struct Refusal {
        const char* what;
        bool result;
        std::uint32_t error;
    };
    // The calls run in row order while the table is built. Several are destroy calls on the wrong
    // kind of handle, though the handle is live: they must fail without ending the hash or the
    // context, which the steps further down still use.
    const Refusal refusals[] = {
        {"destroyed key", CryptGetKeyParam(key, KP_CERTIFICATE, nullptr, nullptr, 0), NTE_BAD_KEY},
        {"destroyed key again", CryptDestroyKey(key), NTE_BAD_KEY},
        {"hash as key", CryptDestroyKey(hash), NTE_BAD_KEY},
        {"key as hash", CryptHashData(key, nullptr, 0, 0), NTE_BAD_HASH},
        {"context as hash", CryptDestroyHash(prov_), NTE_BAD_HASH},
        {"hash as context", CryptGetProvParam(hash, PP_NAME, nullptr, nullptr, 0), NTE_BAD_UID},
        {"null context", CryptReleaseContext(0, 0), NTE_BAD_UID},
        {"verify with a destroyed key", CryptVerifySignatureA(hash, nullptr, 0, key, nullptr, 0), NTE_BAD_KEY},
    };
    for (const Refusal& r : refusals) {
        EXPECT_FALSE(r.result) << r.what;
    }
    // The errors are read after all calls ran, so check each call on its own as well.
    EXPECT_FALSE(CryptGetKeyParam(key, KP_CERTIFICATE, nullptr, nullptr, 0));
    EXPECT_EQ(CryptLastError(), NTE_BAD_KEY);
    EXPECT_FALSE(CryptHashData(key, nullptr, 0, 0));
    EXPECT_EQ(CryptLastError(), NTE_BAD_HASH);
    EXPECT_FALSE(CryptGetProvParam(hash, PP_NAME, nullptr, nullptr, 0));
    EXPECT_EQ(CryptLastError(), NTE_BAD_UID);
    EXPECT_EQ(Log(), before);  // none of them reached the provider

    // Releasing the context retires the hash under it; the old context is refused too.
    const CryptProv old = prov_;
    ASSERT_TRUE(CryptReleaseContext(prov_, 0));
    // Without this TearDown would release the same context a second time.
    prov_ = 0;
    EXPECT_FALSE(CryptHashData(hash, nullptr, 0, 0));
    EXPECT_EQ(CryptLastError(), NTE_BAD_HASH);
    EXPECT_FALSE(CryptReleaseContext(old, 0));
    EXPECT_EQ(CryptLastError(), NTE_BAD_UID);
    EXPECT_EQ(outstanding_(), 1u);  // the hash the caller never destroyed stays with the provider
}

TEST_F(MockProvider, HandleValuesAreNeverHandedOutTwice) {
    // Contexts and hashes go into one set, the fixture's context first, so a value may not come
    // back even as another kind of handle. Twenty rounds add forty values.
    std::set<std::uintptr_t> seen{prov_};
    for (int i = 0; i < 20; ++i) {
        CryptHash hash = 0;
        ASSERT_TRUE(CryptCreateHash(prov_, CALG_MD5, 0, 0, &hash));
        EXPECT_TRUE(seen.insert(hash).second);
        // Destroyed at once, so that the next round would get the same value if freed ones were
        // handed out again.
        ASSERT_TRUE(CryptDestroyHash(hash));
        CryptProv other = 0;
        ASSERT_TRUE(CryptAcquireContextA(&other, nullptr, kMockName, PROV_RSA_FULL, 0));
        EXPECT_TRUE(seen.insert(other).second);
        ASSERT_TRUE(CryptReleaseContext(other, 0));
    }
}

TEST_F(MockProvider, KeysOfOneContextAreNotTakenByAnother) {
    CryptProv other = 0;
    ASSERT_TRUE(CryptAcquireContextA(&other, nullptr, kMockName, PROV_RSA_FULL, 0));
    // Key and hash are both live and belong to the same provider module; only their contexts
    // differ. The refusals below can therefore come from nothing but that mismatch.
    CryptKey key = 0;
    ASSERT_TRUE(CryptGetUserKey(prov_, AT_SIGNATURE, &key));
    CryptHash hash = 0;
    ASSERT_TRUE(CryptCreateHash(other, CALG_MD5, 0, 0, &hash));
    EXPECT_FALSE(CryptVerifySignatureA(hash, reinterpret_cast<const unsigned char*>("s"), 1, key, nullptr, 0));
    EXPECT_EQ(CryptLastError(), NTE_BAD_KEY);
    CryptHash keyed = 0;
    // The key a hash is created with is held to the same rule as the key a signature is checked
    // with.
    EXPECT_FALSE(CryptCreateHash(other, CALG_MD5, key, 0, &keyed));
    EXPECT_EQ(CryptLastError(), NTE_BAD_KEY);
    EXPECT_TRUE(CryptDestroyHash(hash));
    EXPECT_TRUE(CryptDestroyKey(key));
    EXPECT_TRUE(CryptReleaseContext(other, 0));
}

// ---- the built-in default provider -------------------------------------------------------------

TEST(BuiltInProvider, ServesVerificationContextsWithoutKeys) {
    CryptProv prov = 0;
    // CRYPT_VERIFYCONTEXT asks for a context without stored keys, so naming a container with it is
    // a contradiction and is refused as bad flags.
    EXPECT_FALSE(CryptAcquireContextA(&prov, "a container", nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    EXPECT_EQ(CryptLastError(), NTE_BAD_FLAGS);
    ASSERT_TRUE(CryptAcquireContextA(&prov, nullptr, "", PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    CryptKey key = 0;
    // The context itself is good; it simply has no key pair to hand out, which is a different
    // error from a bad handle.
    EXPECT_FALSE(CryptGetUserKey(prov, AT_SIGNATURE, &key));
    EXPECT_EQ(CryptLastError(), NTE_NO_KEY);
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
}

}  // namespace
}  // namespace pj::testing
