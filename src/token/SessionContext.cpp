/*
 * Classifies a provider name by testing it against the known prefixes in turn.
 */
#include "token/SessionContext.h"

#include <cstring>

namespace pj::token {

namespace {
template <std::size_t N>
bool BeginsWith(const char* text, const char (&literal)[N]) {
    // N counts the literal's NUL, which N - 1 leaves out: the HaiTai literal has N = 44, so 43
    // characters are compared.
    return std::strncmp(text, literal, N - 1) == 0;
}
}  // namespace

ProviderKind ProviderKindFromName(const char* providerName) {
    if (providerName == nullptr) return kUnmatched;
    if (BeginsWith(providerName, kHuadaProviderName)) return kHuada;
    if (BeginsWith(providerName, kSkfAppProviderName)) return kSkfApp;
    if (BeginsWith(providerName, kHaiTaiProviderName)) return kHaiTai;
    return kUnmatched;
}

}  // namespace pj::token
