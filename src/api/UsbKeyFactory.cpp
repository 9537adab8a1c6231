#include "api/UsbKeyFactory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "diag/Trace.h"

namespace pj::api {

// An empty source gives a registry without operators, for which GetInstance returns false; null
// entries in the list are skipped.
CUsbKeyFactory::CUsbKeyFactory(const OperatorSource& source) {
    diag::Trace("CUsbKeyFactory::CUsbKeyFactory-------1");
    OperatorList created = source ? source() : OperatorList();
    for (auto& keyOperator : created) {
        if (keyOperator) AddOperator(std::move(keyOperator));
    }
    diag::Trace("CUsbKeyFactory::CUsbKeyFactory-------2");
}

CUsbKeyFactory::~CUsbKeyFactory() {
    // Operators go in reverse order of selection; session records go last and wipe their PINs.
    selected_ = nullptr;
    while (!operators_.empty()) operators_.pop_back();
    sessionIndex_.clear();
    sessions_.clear();
}

// The name is read before the move, because keyOperator is null once the list has taken it. The
// operator must not be null.
void CUsbKeyFactory::AddOperator(std::unique_ptr<token::CUsbKeyBase> keyOperator) {
    char deviceName[100] = {};
    keyOperator->GetDeviceName(deviceName);
    deviceName[sizeof(deviceName) - 1] = '\0';
    operators_.push_back(std::move(keyOperator));
    diag::TraceFormat(256, "【设备类工厂】添加一个新设备：%s", deviceName);
}

bool CUsbKeyFactory::GetInstance() {
    diag::Trace("CUsbKeyFactory::GetInstance--------1");
    if (operators_.empty()) {
        diag::Trace("CUsbKeyFactory::GetInstance--------1.1");
        return false;
    }
    for (const auto& keyOperator : operators_) {
        const token::ExportCallScope call(keyOperator.get());
        if (keyOperator->IsExist() == 0) {
            selected_ = keyOperator.get();
            diag::Trace("CUsbKeyFactory::GetInstance--------2");
            return true;
        }
    }
    diag::Trace("CUsbKeyFactory::GetInstance--------2.1");
    return false;
}

std::int32_t CUsbKeyFactory::InitialSession(void** handle) {
    diag::Trace("CUsbKeyFactory::InitialSession--------0");
    diag::Trace("CUsbKeyFactory::InitialSession--------1");
    if (!GetInstance()) return 0;
    diag::Trace("CUsbKeyFactory::InitialSession--------2");

    auto session = std::make_unique<token::SessionContext>();
    char providerName[1024] = {};
    const char* name = selected_->GetProviderName();
    if (name != nullptr) std::strncpy(providerName, name, sizeof(providerName) - 1);
    const token::ProviderKind kind = token::ProviderKindFromName(providerName);
    if (kind == token::kHuada) {
        diag::Trace("CUsbKeyFactory::InitialSession--------4");
    } else if (token::IsSkfKind(kind)) {
        diag::Trace("CUsbKeyFactory::InitialSession--------6");
    }
    session->providerKind = kind;
    session->keyOperator = selected_;

    token::SessionContext* record = session.get();
    sessions_.push_back(std::move(session));
    sessionIndex_.emplace(record, record);
    *handle = record;
    return 1;
}

void CUsbKeyFactory::CloseSession(token::SessionContext& session) {
    if (session.providerKind == token::kSkfApp) {
        diag::Trace("CUsbKeyFactory::CloseSession---------------1.4");
    } else if (session.providerKind == token::kHaiTai) {
        diag::Trace("CUsbKeyFactory::CloseSession---------------1.2");
    } else {
        diag::Trace("CUsbKeyFactory::CloseSession---------------1.3");
    }
    // Each family closes in its own way: SKF closes application and device, a Huada key its
    // device handle.
    if (session.keyOperator != nullptr) {
        const token::ExportCallScope call(session.keyOperator);
        session.keyOperator->CloseConnection();
    }
    // The key forgets a verified PIN once its connection closes; so does the session.
    session.pin.Clear();
}

token::SessionContext* CUsbKeyFactory::FindSession(const void* handle) const {
    if (handle == nullptr) return nullptr;
    const auto found = sessionIndex_.find(handle);
    return found == sessionIndex_.end() ? nullptr : found->second;
}

}  // namespace pj::api
