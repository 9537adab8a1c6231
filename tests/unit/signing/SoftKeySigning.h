// RawSignData end to end: an SKF operator bound to the soft driver, a session on it, and the
// driver's own entries at hand to check what was signed.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/KeyCalls.h"
#include "token/SessionContext.h"
#include "signing/RawSign.h"
#include "unit/skf/GMKeyOperatorFixture.h"

namespace pj::signing {

using Bytes = std::vector<unsigned char>;
using softkey::store::KeyType;

// Gives the signing tests a session on an SKF operator with the soft driver, a wrapper around
// RawSignData and a second opinion from the driver. SetUp lets the base prepare the operator and
// then ties the session to it. Login records the verified PIN in that session, which Sign then
// uses. The two verify helpers work through OnContainer, on a connection they open and close
// themselves, so they leave the operator's own handles alone. A test has to create KEY1 with APP1
// first, as those names are fixed here.
class SoftKeySigning : public pj::testing::GMKeyOperatorTest {
protected:
    token::SessionContext session;

    void SetUp() override {
        GMKeyOperatorTest::SetUp();
        session.providerKind = token::kSkfApp;
        session.keyOperator = &Op();
    }

    // RawSignData with the given capacity; the signature and its length come back.
    bool Sign(const std::string& data, Bytes* signature, std::uint32_t capacity = 1024,
              std::uint32_t* length = nullptr) {
        // The buffer gets exactly the given capacity. After a failure it keeps that size, so only
        // a successful call makes its size meaningful.
        signature->assign(capacity, 0);
        std::uint32_t written = capacity;
        const bool ok = RawSignData(session, reinterpret_cast<const unsigned char*>(data.data()),
                                    static_cast<std::uint32_t>(data.size()), signature->data(), &written);
        // Reported after a failure as well: with a 128-byte signature and a capacity of 127 it is
        // 128, while a refusal before signing leaves it at the capacity.
        if (length != nullptr) *length = written;
        if (ok) signature->resize(written);
        return ok;
    }
    bool Login(const char* pin) { return api::VerifyUserPin(session, pin); }

    // Checks with the driver itself, on a connection of the test's own.
    skf::ULONG DriverVerifiesRsa(const char* container, const std::string& data, const Bytes& signature) {
        return OnContainer(container, [&](skf::DEVHANDLE dev, skf::HCONTAINER con) {
            skf::RSAPUBLICKEYBLOB blob;
            skf::ULONG length = sizeof(blob);
            // The 1 asks for the signing key pair of the container and not the exchange pair.
            // length goes in as the room in blob.
            skf::ULONG rc = control().SKF_ExportPublicKey(con, 1, reinterpret_cast<skf::BYTE*>(&blob), &length);
            if (rc != skf::SAR_OK) return rc;
            return control().SKF_RSAVerify(dev, &blob, Data(data), static_cast<skf::ULONG>(data.size()),
                                           const_cast<skf::BYTE*>(signature.data()),
                                           static_cast<skf::ULONG>(signature.size()));
        });
    }
    skf::ULONG DriverVerifiesSm2(const char* container, const std::string& data, const Bytes& signature) {
        // The memcpy below reads a whole blob from the signature, so any other size has to be
        // turned away first.
        if (signature.size() != sizeof(skf::ECCSIGNATUREBLOB)) return skf::SAR_INDATALENERR;
        return OnContainer(container, [&](skf::DEVHANDLE dev, skf::HCONTAINER con) {
            skf::ECCPUBLICKEYBLOB blob;
            skf::ULONG length = sizeof(blob);
            skf::ULONG rc = control().SKF_ExportPublicKey(con, 1, reinterpret_cast<skf::BYTE*>(&blob), &length);
            if (rc != skf::SAR_OK) return rc;
            char id[] = "1234567812345678";
            skf::HANDLE hash = nullptr;
            // SM2 signs the SM3 digest of a value derived from the ID and the public key, followed
            // by the data. Both therefore go in at the start. The 16 leaves out the ID's closing
            // null.
            if ((rc = control().SKF_DigestInit(dev, skf::SGD_SM3, &blob, reinterpret_cast<skf::BYTE*>(id), 16, &hash)) !=
                skf::SAR_OK) {
                return rc;
            }
            if ((rc = control().SKF_DigestUpdate(hash, Data(data), static_cast<skf::ULONG>(data.size()))) != skf::SAR_OK) {
                return rc;
            }
            skf::BYTE digest[32];
            skf::ULONG digestLength = sizeof(digest);
            if ((rc = control().SKF_DigestFinal(hash, digest, &digestLength)) != skf::SAR_OK) return rc;
            skf::ECCSIGNATUREBLOB sig;
            std::memcpy(&sig, signature.data(), sizeof(sig));
            // Takes the finished digest, not the data, so the steps above must match those of the
            // signing exactly.
            return control().SKF_ECCVerify(dev, &blob, digest, digestLength, &sig);
        });
    }

private:
    // The SKF entries declare their input as non-const pointers, hence the casts.
    static skf::BYTE* Data(const std::string& s) {
        return reinterpret_cast<skf::BYTE*>(const_cast<char*>(s.data()));
    }
    // Opens device, application and container in turn, each only if the step before succeeded,
    // then runs check on them. The first error is returned and skips the rest. Handles that were
    // not opened stay null, so the closing, in reverse order, releases just what was opened, and
    // its own results do not replace rc.
    template <typename Check>
    skf::ULONG OnContainer(const char* container, Check check) {
        skf::DEVHANDLE dev = nullptr;
        skf::HAPPLICATION app = nullptr;
        skf::HCONTAINER con = nullptr;
        skf::ULONG rc = control().SKF_ConnectDev(const_cast<char*>("KEY1"), &dev);
        if (rc == skf::SAR_OK) rc = control().SKF_OpenApplication(dev, const_cast<char*>("APP1"), &app);
        if (rc == skf::SAR_OK) rc = control().SKF_OpenContainer(app, const_cast<char*>(container), &con);
        if (rc == skf::SAR_OK) rc = check(dev, con);
        if (con != nullptr) control().SKF_CloseContainer(con);
        if (app != nullptr) control().SKF_CloseApplication(app);
        if (dev != nullptr) control().SKF_DisConnectDev(dev);
        return rc;
    }
};

}  // namespace pj::signing
