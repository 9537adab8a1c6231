// The softkey command provisions a Huada key's containers in the line that makes the key, and
// the provider serves them at once.
#include <fstream>
#include <iterator>

#include "SoftHuadaCspFixture.h"
#include "support/Environment.h"
#include "support/TestName.h"

namespace pj::testing {
namespace {

class Provisioning : public SoftHuadaCspTest {
protected:
    void SetUp() override {
        SoftHuadaCspTest::SetUp();
        root_ = FreshDir(std::string(PJ_TEST_PROGRAM) + "_" + CurrentTestName());
        SetEnvironment("SOFTCSP_TEST_PIN", kUserPin);
    }
    void TearDown() override {
        SetEnvironment("SOFTCSP_TEST_PIN", nullptr);
        SoftHuadaCspTest::TearDown();
    }
    int Run(std::vector<std::string> args, std::string* out = nullptr) {
        args.insert(args.begin(), {"--store", root_});
        return RunTool(args, out);
    }
    std::string root_;
};

TEST_F(Provisioning, OneLineMakesTheKeyWithItsContainers) {
    std::string out;
    ASSERT_EQ(Run({"create-file-key", "2", "--serial", "HD0000000002", "--user-pin-env", "SOFTCSP_TEST_PIN",
                   "--empty-container", "FIRST", "--container", "SEAL", "--bits", "2048", "--subject", "CN=Seal,O=Test"},
                  &out),
              0)
        << out;
    ASSERT_EQ(Run({"list"}, &out), 0);
    EXPECT_NE(out.find("  container FIRST type=empty bits=0 sign-key=no sign-cert=no"), std::string::npos) << out;
    EXPECT_NE(out.find("  container SEAL type=rsa bits=2048 sign-key=yes sign-cert=yes"), std::string::npos) << out;
    EXPECT_LT(out.find("container FIRST"), out.find("container SEAL"));

    const std::string exported = root_ + "/seal.cer";
    ASSERT_EQ(Run({"export-file-key-cert", "2", "SEAL", "--out", exported}), 0);
    std::ifstream file(exported, std::ios::binary);
    const softkey::Bytes der((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

    // What the provider serves is what was provisioned.
    ASSERT_EQ(csp_->SetStore(root_.c_str()), 0);
    const CryptProv prov = Acquire("SEAL");
    ASSERT_NE(prov, 0u) << std::hex << CryptLastError();
    CryptKey key = 0;
    ASSERT_TRUE(CryptGetUserKey(prov, AT_SIGNATURE, &key));
    std::uint32_t length = 0;
    ASSERT_TRUE(CryptGetKeyParam(key, KP_CERTIFICATE, nullptr, &length, 0));
    softkey::Bytes served(length);
    ASSERT_TRUE(CryptGetKeyParam(key, KP_CERTIFICATE, served.data(), &length, 0));
    EXPECT_EQ(served, der);
    EXPECT_TRUE(CryptDestroyKey(key));
    ASSERT_TRUE(GivePin(prov, kUserPin));
    EXPECT_EQ(SignData(prov, "x").size(), 256u);
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
}

struct Refusal {
    std::vector<std::string> args;
    int code;
    const char* text;
};

TEST_F(Provisioning, RefusesWhatNoContainerCanBe) {
    const std::vector<std::string> base = {"create-file-key", "1", "--serial", "HD1", "--user-pin-env",
                                           "SOFTCSP_TEST_PIN"};
    const Refusal refusals[] = {
        {{"--bits", "1024"}, 2, "go with --container"},
        {{"--container"}, 2, "needs a container name"},
        {{"--container", "C", "--bits", "512"}, 1, "1024 or 2048"},
        {{"--container", "C", "--container", "C"}, 1, "already exists"},
    };
    for (const Refusal& r : refusals) {
        std::vector<std::string> args = base;
        args.insert(args.end(), r.args.begin(), r.args.end());
        std::string out;
        EXPECT_EQ(Run(args, &out), r.code) << r.text;
        EXPECT_NE(out.find(r.text), std::string::npos) << out;
        // A refused line leaves no key behind.
        softkey::store::FileKeyRecord record;
        EXPECT_NE(softkey::store::FileKeyStore(root_).LoadKey(1, record), softkey::store::Status::Ok) << r.text;
    }
}

}  // namespace
}  // namespace pj::testing
