// The user PIN. A wrong PIN costs a try; the try that uses up the last answers
// HS_ERR_PIN_LOCKED, as does every later one, the right PIN included. A right PIN gives all
// tries back. A PIN of no characters or over 64 bytes is HS_ERR_PIN_LEN and costs nothing.
#include "huada/Exports.h"
#include "huada/FileKey.h"
#include "huada/HsCall.h"

using namespace softkey;
using namespace softkey::huada;
using namespace softkey::hs;

HSRESULT PJ_STDCALL HSVerifyUserPin(HSHANDLE dev, const char* pin) {
    HsCall call("HSVerifyUserPin");
    call.Handle("dev", dev).Secret("pin", pin);
    return call.Run([&]() -> HSRESULT {
        FileKeyObj* key = nullptr;
        if (HSRESULT rc = FindKey(dev, key); rc != HS_OK) return rc;
        if (!pin) return HS_ERR_INVALID_PARAM;
        switch (StoreOf(*key).TryUserPin(key->number, pin)) {
            case store::PinTry::Ok: return HS_OK;
            case store::PinTry::Incorrect: return HS_ERR_PIN_INCORRECT;
            case store::PinTry::Locked: return HS_ERR_PIN_LOCKED;
            case store::PinTry::BadLength: return HS_ERR_PIN_LEN;
            case store::PinTry::NoKey: return HS_ERR_NO_DEVICE;
            case store::PinTry::StoreError: break;
        }
        return HS_ERR_STORE;
    });
}
