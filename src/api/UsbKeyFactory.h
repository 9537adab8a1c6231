// The device registry: owns the token operators, picks the one whose key is present for a new
// session, keeps the session records and the library-wide stored seal count.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "token/DriverCalls.h"
#include "token/SessionContext.h"
#include "token/UsbKeyBase.h"

namespace pj::api {

class CUsbKeyFactory {
public:
    // The operators in selection order; the registry owns them and destroys them in reverse.
    using OperatorList = std::vector<std::unique_ptr<token::CUsbKeyBase>>;
    using OperatorSource = std::function<OperatorList()>;

    // Builds the registry with the operators the source creates (the built-in ones, or test
    // operators), adding each in order.
    explicit CUsbKeyFactory(const OperatorSource& source);
    virtual ~CUsbKeyFactory();
    CUsbKeyFactory(const CUsbKeyFactory&) = delete;
    CUsbKeyFactory& operator=(const CUsbKeyFactory&) = delete;

    // Selects the first operator whose key is present; false when none is.
    bool GetInstance();
    // 1 with the new handle written to *handle, or 0 with *handle untouched.
    std::int32_t InitialSession(void** handle);
    void CloseSession(token::SessionContext& session);

    // The record behind a handle this registry issued, or null for any other value.
    token::SessionContext* FindSession(const void* handle) const;

    token::CUsbKeyBase* SelectedOperator() const { return selected_; }
    std::int32_t StoredSealCount() const { return storedSealCount_; }
    void SetStoredSealCount(std::int32_t count) { storedSealCount_ = count; }

private:
    void AddOperator(std::unique_ptr<token::CUsbKeyBase> keyOperator);

    OperatorList operators_;
    token::CUsbKeyBase* selected_ = nullptr;
    std::int32_t storedSealCount_ = 0;
    // Records live as long as the registry; the index finds one by its handle without walking
    // them all, so a caller with many sessions pays the same for each call.
    std::vector<std::unique_ptr<token::SessionContext>> sessions_;
    std::unordered_map<const void*, token::SessionContext*> sessionIndex_;
};

// The built-in operators in selection order, on the default driver-call sequences or the lean
// path.
CUsbKeyFactory::OperatorList BuildBuiltInOperators(token::DriverCalls calls);
CUsbKeyFactory::OperatorList BuildBuiltInOperators();

}  // namespace pj::api
