// Applications and PINs.
#include "driver/Call.h"
#include "driver/Exports.h"
#include "driver/NameList.h"
#include "driver/Presence.h"
#include "driver/Texts.h"

using namespace softkey;
using namespace pj::skf;
using namespace softkey::driver;

namespace {

// Longest PIN accepted, both when an application is created and when a PIN is verified.
constexpr std::size_t kMaxPin = 64;

// A copy of a caller's PIN that is wiped however the call ends.
struct PinText {
    std::string text;
    ~PinText() { Wipe(text); }
};

}  // namespace

// The handle is judged first, then the size pointer, then the presence of the device, so a bad
// handle is reported even when other arguments are wrong too. PutNameList handles the size query
// and the short buffer.
ULONG PJ_STDCALL SKF_EnumApplication(DEVHANDLE hDev, LPSTR szAppName, ULONG* pulSize) {
    Call call("SKF_EnumApplication");
    call.Handle("hDev", hDev).Buf("szAppName", szAppName).Len("pulSize", pulSize);
    return call.Run([&]() -> ULONG {
        DeviceObj* dev = FindDevice(hDev);
        if (!dev) return SAR_INVALIDHANDLEERR;
        if (!pulSize) return SAR_INVALIDPARAMERR;
        if (ULONG rc = CheckDevice(*dev); rc != SAR_OK) return rc;
        std::vector<store::AppRecord> apps;
        StoreOf(*dev).ListApps(dev->name, apps);
        std::vector<std::string> names;
        for (const auto& a : apps) names.push_back(a.name);
        return PutNameList(names, szAppName, pulSize);
    });
}

// No PIN is needed to open. Each successful call adds a new AppObj with both login flags false, so
// two handles to the same application log in separately.
ULONG PJ_STDCALL SKF_OpenApplication(DEVHANDLE hDev, LPSTR szAppName, HAPPLICATION* phApplication) {
    Call call("SKF_OpenApplication");
    call.Handle("hDev", hDev).Str("szAppName", szAppName).Buf("phApplication", phApplication);
    return call.Run([&]() -> ULONG {
        DeviceObj* dev = FindDevice(hDev);
        if (!dev) return SAR_INVALIDHANDLEERR;
        if (!szAppName || !phApplication) return SAR_INVALIDPARAMERR;
        *phApplication = nullptr;
        // The output handle is already null here, so every failure from this point on leaves the
        // caller with a null handle.
        if (ULONG rc = CheckDevice(*dev); rc != SAR_OK) return rc;
        std::string name;
        store::AppRecord rec;
        // The order matters: LoadApp runs only once TakeName has filled name. A name that cannot
        // be taken and one the store does not know get the same answer.
        if (!TakeName(szAppName, store::kMaxAppName, name) ||
            StoreOf(*dev).LoadApp(dev->name, name, rec) != store::Status::Ok) {
            return SAR_APPLICATION_NOT_EXISTS;
        }
        *phApplication = Handles().Add(std::make_unique<AppObj>(dev, name));
        return SAR_OK;
    });
}

// A real key wants device authentication first; a soft key creates the application directly.
ULONG PJ_STDCALL SKF_CreateApplication(DEVHANDLE hDev, LPSTR szAppName, LPSTR szAdminPin, ULONG dwAdminPinRetryCount,
                                       LPSTR szUserPin, ULONG dwUserPinRetryCount, ULONG dwCreateFileRights,
                                       HAPPLICATION* phApplication) {
    Call call("SKF_CreateApplication");
    call.Handle("hDev", hDev)
        .Str("szAppName", szAppName)
        .Secret("szAdminPin", szAdminPin)
        .Num("dwAdminPinRetryCount", dwAdminPinRetryCount)
        .Secret("szUserPin", szUserPin)
        .Num("dwUserPinRetryCount", dwUserPinRetryCount)
        .Hex("dwCreateFileRights", dwCreateFileRights)
        .Buf("phApplication", phApplication);
    return call.Run([&]() -> ULONG {
        DeviceObj* dev = FindDevice(hDev);
        if (!dev) return SAR_INVALIDHANDLEERR;
        if (!szAppName || !szAdminPin || !szUserPin || !phApplication) return SAR_INVALIDPARAMERR;
        *phApplication = nullptr;
        if (ULONG rc = CheckDevice(*dev); rc != SAR_OK) return rc;
        std::string name;
        // TakeName only has to copy the text within the limit; ValidName then decides whether the
        // store accepts it as a name. Opening skips the second test because an unknown name fails
        // in LoadApp.
        if (!TakeName(szAppName, store::kMaxAppName, name) || !store::ValidName(name, store::kMaxAppName)) {
            return SAR_APPLICATION_NAME_INVALID;
        }
        // Both copies are wiped on each return below, including the early ones.
        PinText admin, user;
        // One code covers both PINs, so the caller cannot tell from it which of the two was empty
        // or too long.
        if (!TakeName(szAdminPin, kMaxPin, admin.text) || admin.text.empty() ||
            !TakeName(szUserPin, kMaxPin, user.text) || user.text.empty()) {
            return SAR_PIN_LEN_RANGE;
        }
        // Retry counts run from 1 to 255, since a count of 0 would make a PIN that is locked from
        // the start. The rights must fit the one-byte mask that Allowed tests.
        if (dwAdminPinRetryCount == 0 || dwAdminPinRetryCount > 255 || dwUserPinRetryCount == 0 ||
            dwUserPinRetryCount > 255 || dwCreateFileRights > 0xFF) {
            return SAR_INVALIDPARAMERR;
        }
        store::AppRecord rec;
        rec.name = name;
        rec.createFileRights = dwCreateFileRights;
        // Both PIN records are made before the store is touched, so a failure here leaves no
        // application behind.
        if (!store::MakePin(admin.text, dwAdminPinRetryCount, rec.admin) ||
            !store::MakePin(user.text, dwUserPinRetryCount, rec.user)) {
            return SAR_FAIL;
        }
        // The store itself reports a duplicate name, so no lookup is made beforehand. The handle
        // is added only after Ok, and it starts logged out although the caller has just supplied
        // both PINs.
        switch (StoreOf(*dev).CreateApp(dev->name, rec)) {
            case store::Status::Ok: break;
            case store::Status::Exists: return SAR_APPLICATION_EXISTS;
            case store::Status::BadName: return SAR_APPLICATION_NAME_INVALID;
            default: return SAR_FAIL;
        }
        *phApplication = Handles().Add(std::make_unique<AppObj>(dev, name));
        return SAR_OK;
    });
}

// The presence of the device is not checked, so a handle can still be closed after the key was
// pulled out. Container handles opened under the application are closed with it.
ULONG PJ_STDCALL SKF_CloseApplication(HAPPLICATION hApplication) {
    Call call("SKF_CloseApplication");
    call.Handle("hApplication", hApplication);
    return call.Run([&]() -> ULONG {
        AppObj* app = FindApp(hApplication);
        if (!app) return SAR_INVALIDHANDLEERR;
        Handles().Close(app);
        return SAR_OK;
    });
}

// A wrong PIN costs one try; the try that uses up the last one answers SAR_PIN_LOCKED (with
// 0 tries left), and so does every later try, the right PIN included. A PIN of no characters or
// of more than 64 is refused with SAR_PIN_LEN_RANGE without costing a try. A failed try also
// ends an earlier login of that PIN type on the handle.
ULONG PJ_STDCALL SKF_VerifyPIN(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN, ULONG* pulRetryCount) {
    Call call("SKF_VerifyPIN");
    call.Handle("hApplication", hApplication)
        .Num("ulPINType", ulPINType)
        .Secret("szPIN", szPIN)
        .Buf("pulRetryCount", pulRetryCount);
    return call.Run([&]() -> ULONG {
        AppObj* app = FindApp(hApplication);
        if (!app) return SAR_INVALIDHANDLEERR;
        if (ulPINType != ADMIN_TYPE && ulPINType != USER_TYPE) return SAR_USER_TYPE_INVALID;
        if (!szPIN || !pulRetryCount) return SAR_INVALIDPARAMERR;
        store::AppRecord rec;
        // The record is read afresh, so the retry count is the stored one, shared by all handles
        // to this application, while the login flags belong to this handle alone.
        if (ULONG rc = CheckApp(*app, &rec); rc != SAR_OK) return rc;
        const bool user = ulPINType == USER_TYPE;
        // A reference into rec: changes made through pin are what SaveApp writes back.
        store::PinRecord& pin = user ? rec.user : rec.admin;
        bool& loggedIn = user ? app->userLoggedIn : app->adminLoggedIn;
        *pulRetryCount = pin.retriesLeft;
        PinText text;
        // The caller already has the current retry count at this point, so a PIN refused for its
        // length still reports how many tries are left.
        if (!TakeName(szPIN, kMaxPin, text.text) || text.text.empty()) return SAR_PIN_LEN_RANGE;
        // Tested before the PIN is compared, so the right PIN cannot open a locked record. It also
        // keeps the decrement below from going under 0.
        if (pin.retriesLeft == 0) {
            loggedIn = false;
            return SAR_PIN_LOCKED;
        }
        store::Store store = StoreOf(*app->dev);
        if (store::PinMatches(pin, text.text)) {
            // The store is written only if earlier wrong tries lowered the count; a login with a
            // full count changes nothing there.
            if (pin.retriesLeft != pin.maxRetries) {
                pin.retriesLeft = pin.maxRetries;
                if (store.SaveApp(app->dev->name, rec) != store::Status::Ok) return SAR_FAIL;
            }
            // Set only after the restored count is saved, so a failed save does not grant a new
            // login.
            loggedIn = true;
            *pulRetryCount = pin.retriesLeft;
            return SAR_OK;
        }
        // Cleared before saving, so the earlier login ends even if the store cannot be written.
        loggedIn = false;
        --pin.retriesLeft;
        if (store.SaveApp(app->dev->name, rec) != store::Status::Ok) return SAR_FAIL;
        *pulRetryCount = pin.retriesLeft;
        // With 3 tries, wrong PINs leave 2, 1 and 0: the first two answer SAR_PIN_INCORRECT, the
        // third SAR_PIN_LOCKED.
        return pin.retriesLeft == 0 ? SAR_PIN_LOCKED : SAR_PIN_INCORRECT;
    });
}

// The tries a PIN type has and has left, and whether it is still the PIN the application was
// made with (a soft key never tells: FALSE).
ULONG PJ_STDCALL SKF_GetPINInfo(HAPPLICATION hApplication, ULONG ulPINType, ULONG* pulMaxRetryCount,
                                ULONG* pulRemainRetryCount, BOOL* pbDefaultPin) {
    Call call("SKF_GetPINInfo");
    call.Handle("hApplication", hApplication)
        .Num("ulPINType", ulPINType)
        .Buf("pulMaxRetryCount", pulMaxRetryCount)
        .Buf("pulRemainRetryCount", pulRemainRetryCount)
        .Buf("pbDefaultPin", pbDefaultPin);
    return call.Run([&]() -> ULONG {
        AppObj* app = FindApp(hApplication);
        if (!app) return SAR_INVALIDHANDLEERR;
        if (ulPINType != ADMIN_TYPE && ulPINType != USER_TYPE) return SAR_USER_TYPE_INVALID;
        if (!pulMaxRetryCount || !pulRemainRetryCount || !pbDefaultPin) return SAR_INVALIDPARAMERR;
        store::AppRecord rec;
        if (ULONG rc = CheckApp(*app, &rec); rc != SAR_OK) return rc;
        const store::PinRecord& pin = ulPINType == USER_TYPE ? rec.user : rec.admin;
        *pulMaxRetryCount = pin.maxRetries;
        *pulRemainRetryCount = pin.retriesLeft;
        *pbDefaultPin = 0;
        return SAR_OK;
    });
}

// Changing a PIN costs a try of the old one as SKF_VerifyPIN does; the right old PIN gives all
// tries back with the new PIN. The new PIN takes the lengths a PIN takes.
ULONG PJ_STDCALL SKF_ChangePIN(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szOldPin, LPSTR szNewPin,
                               ULONG* pulRetryCount) {
    Call call("SKF_ChangePIN");
    call.Handle("hApplication", hApplication)
        .Num("ulPINType", ulPINType)
        .Secret("szOldPin", szOldPin)
        .Secret("szNewPin", szNewPin)
        .Buf("pulRetryCount", pulRetryCount);
    return call.Run([&]() -> ULONG {
        AppObj* app = FindApp(hApplication);
        if (!app) return SAR_INVALIDHANDLEERR;
        if (ulPINType != ADMIN_TYPE && ulPINType != USER_TYPE) return SAR_USER_TYPE_INVALID;
        if (!szOldPin || !szNewPin || !pulRetryCount) return SAR_INVALIDPARAMERR;
        store::AppRecord rec;
        if (ULONG rc = CheckApp(*app, &rec); rc != SAR_OK) return rc;
        const bool user = ulPINType == USER_TYPE;
        store::PinRecord& pin = user ? rec.user : rec.admin;
        bool& loggedIn = user ? app->userLoggedIn : app->adminLoggedIn;
        *pulRetryCount = pin.retriesLeft;
        PinText oldText, newText;
        if (!TakeName(szOldPin, kMaxPin, oldText.text) || oldText.text.empty() ||
            !TakeName(szNewPin, kMaxPin, newText.text) || newText.text.empty()) {
            return SAR_PIN_LEN_RANGE;
        }
        if (pin.retriesLeft == 0) return SAR_PIN_LOCKED;
        store::Store store = StoreOf(*app->dev);
        if (!store::PinMatches(pin, oldText.text)) {
            loggedIn = false;
            --pin.retriesLeft;
            if (store.SaveApp(app->dev->name, rec) != store::Status::Ok) return SAR_FAIL;
            *pulRetryCount = pin.retriesLeft;
            return pin.retriesLeft == 0 ? SAR_PIN_LOCKED : SAR_PIN_INCORRECT;
        }
        store::PinRecord changed;
        if (!store::MakePin(newText.text, pin.maxRetries, changed)) return SAR_FAIL;
        pin = changed;
        if (store.SaveApp(app->dev->name, rec) != store::Status::Ok) return SAR_FAIL;
        *pulRetryCount = pin.retriesLeft;
        return SAR_OK;
    });
}

// The administrator PIN (costing its tries as SKF_VerifyPIN does) sets a new user PIN with all
// its tries, locked or not.
ULONG PJ_STDCALL SKF_UnblockPIN(HAPPLICATION hApplication, LPSTR szAdminPIN, LPSTR szNewUserPIN, ULONG* pulRetryCount) {
    Call call("SKF_UnblockPIN");
    call.Handle("hApplication", hApplication)
        .Secret("szAdminPIN", szAdminPIN)
        .Secret("szNewUserPIN", szNewUserPIN)
        .Buf("pulRetryCount", pulRetryCount);
    return call.Run([&]() -> ULONG {
        AppObj* app = FindApp(hApplication);
        if (!app) return SAR_INVALIDHANDLEERR;
        if (!szAdminPIN || !szNewUserPIN || !pulRetryCount) return SAR_INVALIDPARAMERR;
        store::AppRecord rec;
        if (ULONG rc = CheckApp(*app, &rec); rc != SAR_OK) return rc;
        *pulRetryCount = rec.admin.retriesLeft;
        PinText adminText, userText;
        if (!TakeName(szAdminPIN, kMaxPin, adminText.text) || adminText.text.empty() ||
            !TakeName(szNewUserPIN, kMaxPin, userText.text) || userText.text.empty()) {
            return SAR_PIN_LEN_RANGE;
        }
        if (rec.admin.retriesLeft == 0) return SAR_PIN_LOCKED;
        store::Store store = StoreOf(*app->dev);
        if (!store::PinMatches(rec.admin, adminText.text)) {
            app->adminLoggedIn = false;
            --rec.admin.retriesLeft;
            if (store.SaveApp(app->dev->name, rec) != store::Status::Ok) return SAR_FAIL;
            *pulRetryCount = rec.admin.retriesLeft;
            return rec.admin.retriesLeft == 0 ? SAR_PIN_LOCKED : SAR_PIN_INCORRECT;
        }
        store::PinRecord unblocked;
        if (!store::MakePin(userText.text, rec.user.maxRetries, unblocked)) return SAR_FAIL;
        rec.user = unblocked;
        rec.admin.retriesLeft = rec.admin.maxRetries;
        app->userLoggedIn = false;
        if (store.SaveApp(app->dev->name, rec) != store::Status::Ok) return SAR_FAIL;
        *pulRetryCount = rec.admin.retriesLeft;
        return SAR_OK;
    });
}
