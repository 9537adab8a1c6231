// The user PIN. A wrong PIN costs a try; the try that uses up the last answers
// HS_ERR_PIN_LOCKED, as does every later one, the right PIN included. A right PIN gives all
// tries back. A PIN of no characters or over 64 bytes is HS_ERR_PIN_LEN and costs nothing.
#include <string>

#include "crypto/Bytes.h"
#include "filedriver/Exports.h"
#include "filedriver/FileKey.h"
#include "filedriver/HsCall.h"

using namespace softkey;
using namespace softkey::filedriver;
using namespace softkey::hs;

namespace {

constexpr std::size_t kMaxPin = 64;

// A copy of a caller's PIN that is wiped however the call ends.
struct PinText {
    std::string text;
    ~PinText() { Wipe(text); }
};

bool TakePin(const char* pin, PinText& out) {
    std::size_t n = 0;
    while (n <= kMaxPin && pin[n]) ++n;
    if (n == 0 || n > kMaxPin) return false;
    out.text.assign(pin, n);
    return true;
}

}  // namespace

HSRESULT PJ_STDCALL HSVerifyUserPin(HSHANDLE dev, const char* pin) {
    HsCall call("HSVerifyUserPin");
    call.Handle("dev", dev).Secret("pin", pin);
    return call.Run([&]() -> HSRESULT {
        FileKeyObj* key = nullptr;
        store::FileKeyRecord rec;
        if (HSRESULT rc = FindKey(dev, key, &rec); rc != HS_OK) return rc;
        if (!pin) return HS_ERR_INVALID_PARAM;
        PinText text;
        if (!TakePin(pin, text)) return HS_ERR_PIN_LEN;
        if (rec.user.retriesLeft == 0) return HS_ERR_PIN_LOCKED;
        store::FileKeyStore store = StoreOf(*key);
        if (store::PinMatches(rec.user, text.text)) {
            if (rec.user.retriesLeft != rec.user.maxRetries) {
                rec.user.retriesLeft = rec.user.maxRetries;
                if (store.SaveKey(rec) != store::Status::Ok) return HS_ERR_STORE;
            }
            return HS_OK;
        }
        --rec.user.retriesLeft;
        if (store.SaveKey(rec) != store::Status::Ok) return HS_ERR_STORE;
        return rec.user.retriesLeft == 0 ? HS_ERR_PIN_LOCKED : HS_ERR_PIN_INCORRECT;
    });
}
