#include "csp/Token.h"

#include <algorithm>

#include "control/Control.h"
#include "csp/Errors.h"

namespace softkey::csp {

using namespace pj::platform::cryptoapi;

namespace {

// softkey unplug / plug and the control interface's scheduled removals, counted at the
// provider's calls too: the provider serves the same file-API keys as the driver.
void PlugKeys(const std::string& root, const char* device, bool in) {
    store::FileKeyStore keys(root);
    for (unsigned n = 0; n < store::kFileKeySlots; ++n) {
        if (device == nullptr || std::to_string(n) == device) keys.SetPlugged(n, in);
    }
}

const bool kPlugHandler = (control::Control::Get().SetPlugHandler(PlugKeys), true);

}  // namespace

std::uint32_t FindServedKey(const std::string& root, unsigned& number) {
    if (root.empty()) return SCARD_E_NO_SMARTCARD;
    store::FileKeyStore keys(root);
    std::vector<store::FileKeyRecord> records;
    keys.ListKeys(records);
    // A key pulled out is no key the provider sees.
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [](const store::FileKeyRecord& r) { return !r.present; }),
                  records.end());
    if (records.empty()) return SCARD_E_NO_SMARTCARD;
    number = records.front().number;
    for (const store::FileKeyRecord& record : records) {
        std::vector<store::ContainerRecord> containers;
        keys.Containers(record.number).List(containers);
        if (!containers.empty()) {
            number = record.number;
            break;
        }
    }
    return 0;
}

std::uint32_t CheckKey(const ContextObj& context) {
    store::FileKeyRecord record;
    const bool there = store::FileKeyStore(context.root).LoadKey(context.key, record) == store::Status::Ok &&
                       record.present;
    return there ? 0 : SCARD_W_REMOVED_CARD;
}

std::vector<store::ContainerRecord> Containers(const ContextObj& context) {
    std::vector<store::ContainerRecord> containers;
    store::FileKeyStore(context.root).Containers(context.key).List(containers);
    return containers;
}

std::uint32_t ContextContainer(const ContextObj& context, store::ContainerRecord& out) {
    if (context.verifyOnly) return NTE_BAD_KEYSET;
    if (context.container.empty()) {
        const std::vector<store::ContainerRecord> containers = Containers(context);
        if (containers.empty()) return NTE_BAD_KEYSET;
        out = containers.front();
        return 0;
    }
    return store::FileKeyStore(context.root).Containers(context.key).Load(context.container, out) ==
                   store::Status::Ok
               ? 0
               : NTE_BAD_KEYSET;
}

std::uint32_t FindContext(CryptProv handle, ContextObj*& out) {
    out = control::HandleTable::Get().Find<ContextObj>(reinterpret_cast<const void*>(handle));
    return out != nullptr ? 0 : NTE_BAD_UID;
}

std::uint32_t FindKey(const ContextObj& context, CryptKey handle, KeyObj*& out) {
    out = control::HandleTable::Get().Find<KeyObj>(reinterpret_cast<const void*>(handle));
    if (out != nullptr && out->context == context.id) return 0;
    out = nullptr;
    return NTE_BAD_KEY;
}

std::uint32_t FindHash(const ContextObj& context, CryptHash handle, HashObj*& out) {
    out = control::HandleTable::Get().Find<HashObj>(reinterpret_cast<const void*>(handle));
    if (out != nullptr && out->context == context.id) return 0;
    out = nullptr;
    return NTE_BAD_HASH;
}

}  // namespace softkey::csp
