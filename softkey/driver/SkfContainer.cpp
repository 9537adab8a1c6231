// Containers: listing, opening, type, certificates and public keys.
#include <cstring>

#include "driver/Call.h"
#include "driver/Exports.h"
#include "driver/Keys.h"
#include "driver/NameList.h"
#include "driver/Presence.h"
#include "driver/Texts.h"

using namespace softkey;
using namespace pj::skf;
using namespace softkey::driver;

// Lists the container names of one application in the double-NUL form of PutNameList. No login is
// asked for, only a live handle and an application that is still in the store.
ULONG PJ_STDCALL SKF_EnumContainer(HAPPLICATION hApplication, LPSTR szContainerName, ULONG* pulSize) {
    Call call("SKF_EnumContainer");
    call.Handle("hApplication", hApplication).Buf("szContainerName", szContainerName).Len("pulSize", pulSize);
    return call.Run([&]() -> ULONG {
        AppObj* app = FindApp(hApplication);
        if (!app) return SAR_INVALIDHANDLEERR;
        if (!pulSize) return SAR_INVALIDPARAMERR;
        // Without this check a removed device or application could not be told apart from one that
        // has no containers.
        if (ULONG rc = CheckApp(*app); rc != SAR_OK) return rc;
        std::vector<store::ContainerRecord> containers;
        StoreOf(*app->dev).ListContainers(app->dev->name, app->name, containers);
        std::vector<std::string> names;
        for (const auto& c : containers) names.push_back(c.name);
        return PutNameList(names, szContainerName, pulSize);
    });
}

// An unknown container name is SAR_FAIL: GM/T 0016 has no code of its own for it.
ULONG PJ_STDCALL SKF_OpenContainer(HAPPLICATION hApplication, LPSTR szContainerName, HCONTAINER* phContainer) {
    Call call("SKF_OpenContainer");
    call.Handle("hApplication", hApplication).Str("szContainerName", szContainerName).Buf("phContainer", phContainer);
    return call.Run([&]() -> ULONG {
        AppObj* app = FindApp(hApplication);
        if (!app) return SAR_INVALIDHANDLEERR;
        if (!szContainerName || !phContainer) return SAR_INVALIDPARAMERR;
        *phContainer = nullptr;
        // The output handle was set to null just before, so a caller that ignores the return code
        // does not go on with an old value.
        if (ULONG rc = CheckApp(*app); rc != SAR_OK) return rc;
        std::string name;
        store::ContainerRecord rec;
        // The record is loaded only to prove that the container exists. The handle keeps the name
        // alone, and later calls load the record again through LoadContainer.
        if (!TakeName(szContainerName, store::kMaxContainerName, name) ||
            StoreOf(*app->dev).LoadContainer(app->dev->name, app->name, name, rec) != store::Status::Ok) {
            return SAR_FAIL;
        }
        *phContainer = Handles().Add(std::make_unique<ContainerObj>(app, name));
        return SAR_OK;
    });
}

// Only the handle goes away; the container in the store is not touched. As no presence check is
// made, this works after the key was pulled out too.
ULONG PJ_STDCALL SKF_CloseContainer(HCONTAINER hContainer) {
    Call call("SKF_CloseContainer");
    call.Handle("hContainer", hContainer);
    return call.Run([&]() -> ULONG {
        ContainerObj* con = FindContainer(hContainer);
        if (!con) return SAR_INVALIDHANDLEERR;
        Handles().Close(con);
        return SAR_OK;
    });
}

// The type is read from the store at each call, not remembered from the opening, so a container
// whose type has changed since is reported as it is now.
ULONG PJ_STDCALL SKF_GetContainerType(HCONTAINER hContainer, ULONG* pulContainerType) {
    Call call("SKF_GetContainerType");
    call.Handle("hContainer", hContainer).Buf("pulContainerType", pulContainerType);
    return call.Run([&]() -> ULONG {
        ContainerObj* con = FindContainer(hContainer);
        if (!con) return SAR_INVALIDHANDLEERR;
        if (!pulContainerType) return SAR_INVALIDPARAMERR;
        store::ContainerRecord rec;
        // Fails with the code of the missing device or application, or with SAR_FAIL if the
        // container is gone; the output is then left as it was.
        if (ULONG rc = LoadContainer(*con, rec); rc != SAR_OK) return rc;
        *pulContainerType = static_cast<ULONG>(rec.type);
        return SAR_OK;
    });
}

// Copies out one of the container's two certificates in DER form, chosen by bSignFlag. pulCertLen
// works both ways: it brings the buffer's capacity in and takes the certificate's size out.
ULONG PJ_STDCALL SKF_ExportCertificate(HCONTAINER hContainer, BOOL bSignFlag, BYTE* pbCert, ULONG* pulCertLen) {
    Call call("SKF_ExportCertificate");
    call.Handle("hContainer", hContainer)
        .Num("bSignFlag", static_cast<std::uint32_t>(bSignFlag))
        .Buf("pbCert", pbCert)
        .Len("pulCertLen", pulCertLen);
    return call.Run([&]() -> ULONG {
        ContainerObj* con = FindContainer(hContainer);
        if (!con) return SAR_INVALIDHANDLEERR;
        if (!pulCertLen) return SAR_INVALIDPARAMERR;
        store::ContainerRecord rec;
        // Run before the certificate is looked up, so SAR_CERTNOTFOUNTERR is not given for a
        // device, application or container that has itself gone.
        if (ULONG rc = LoadContainer(*con, rec); rc != SAR_OK) return rc;
        Bytes der;
        // Any non-zero flag counts as true. An empty certificate is treated like a missing one, so
        // a size query does not succeed with 0.
        if (StoreOf(*con->app->dev).LoadCertificate(con->app->dev->name, con->app->name, con->name, bSignFlag != 0,
                                                    der) != store::Status::Ok ||
            der.empty()) {
            return SAR_CERTNOTFOUNTERR;
        }
        const ULONG needed = static_cast<ULONG>(der.size());
        // For a certificate of 900 bytes, a null buffer yields 900 and SAR_OK, whatever length
        // came in; a buffer of 512 yields 900 and SAR_BUFFER_TOO_SMALL, with nothing copied.
        if (!pbCert) {
            *pulCertLen = needed;
            return SAR_OK;
        }
        if (*pulCertLen < needed) {
            *pulCertLen = needed;
            return SAR_BUFFER_TOO_SMALL;
        }
        std::memcpy(pbCert, der.data(), der.size());
        *pulCertLen = needed;
        return SAR_OK;
    });
}

// RSAPUBLICKEYBLOB for an RSA container, ECCPUBLICKEYBLOB for SM2; every big number is
// right-aligned in its field (the modulus in 256 bytes, the exponent in 4, X and Y in 64).
ULONG PJ_STDCALL SKF_ExportPublicKey(HCONTAINER hContainer, BOOL bSignFlag, BYTE* pbBlob, ULONG* pulBlobLen) {
    Call call("SKF_ExportPublicKey");
    call.Handle("hContainer", hContainer)
        .Num("bSignFlag", static_cast<std::uint32_t>(bSignFlag))
        .Out("pbBlob", pbBlob)
        .Len("pulBlobLen", pulBlobLen);
    return call.Run([&]() -> ULONG {
        ContainerObj* con = FindContainer(hContainer);
        if (!con) return SAR_INVALIDHANDLEERR;
        if (!pulBlobLen) return SAR_INVALIDPARAMERR;
        store::ContainerRecord rec;
        if (ULONG rc = LoadContainer(*con, rec); rc != SAR_OK) return rc;
        store::PublicKey key;
        if (StoreOf(*con->app->dev).LoadPublicKey(con->app->dev->name, con->app->name, con->name, bSignFlag != 0,
                                                  key) != store::Status::Ok) {
            return SAR_KEYNOTFOUNTERR;
        }
        Bytes blob;
        if (!PublicKeyBlob(key, blob)) return SAR_KEYNOTFOUNTERR;
        const ULONG needed = static_cast<ULONG>(blob.size());
        if (!pbBlob) {
            *pulBlobLen = needed;
            return SAR_OK;
        }
        if (*pulBlobLen < needed) {
            *pulBlobLen = needed;
            return SAR_BUFFER_TOO_SMALL;
        }
        std::memcpy(pbBlob, blob.data(), blob.size());
        *pulBlobLen = needed;
        return SAR_OK;
    });
}
