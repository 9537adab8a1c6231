#include "skf/DriverCallPath.h"

#include "skf/LeanCalls.h"

namespace pj::skf {

std::unique_ptr<DriverCallPath> MakeDriverCallPath(token::DriverCalls calls) {
    if (calls == token::DriverCalls::Lean) return std::make_unique<LeanCalls>();
    return std::make_unique<DefaultCallPath>();
}

}  // namespace pj::skf
