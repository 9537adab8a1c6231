// Which driver-call sequences the operators follow: the default sequences, call for call, or the
// lean path, which makes fewer driver calls for the same results, outputs and stored state.
// Chosen once, from the setting PJ_DRIVER_CALLS, when the registry builds its operators.
#pragma once

#include "token/UsbKeyBase.h"

namespace pj::token {

enum class DriverCalls { Default, Lean };

// "lean" chooses the lean path; no value, "spec" or anything else the default sequences.
DriverCalls DriverCallsFromText(const char* value);
// The setting as the environment holds it now.
DriverCalls DriverCallsSetting();

// The bounds of one exported call on an operator: the lean path may keep its connection and
// what it listed from the first driver call of the export to its end.
class ExportCallScope {
public:
    explicit ExportCallScope(CUsbKeyBase* keyOperator) : operator_(keyOperator) {
        if (operator_ != nullptr) operator_->BeginExportCall();
    }
    ~ExportCallScope() {
        if (operator_ != nullptr) operator_->EndExportCall();
    }
    ExportCallScope(const ExportCallScope&) = delete;
    ExportCallScope& operator=(const ExportCallScope&) = delete;

private:
    CUsbKeyBase* operator_;
};

}  // namespace pj::token
