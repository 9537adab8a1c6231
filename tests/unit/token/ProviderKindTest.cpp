/*
 * Checks how a provider name is mapped to a ProviderKind: a name matches when it begins with a
 * known literal, so trailing text is ignored, while a shortened, differently cased, empty or null
 * name gives kUnmatched.
 */
#include <gtest/gtest.h>

#include "token/SessionContext.h"

namespace pj::token {
namespace {

struct KindCase {
    const char* name;
    ProviderKind kind;
};

TEST(ProviderKind, ComparesEachLiteralOverItsOwnLength) {
    const KindCase cases[] = {
        {"CIDC Cryptographic Service Provider For CFCA v1.0", kHuada},
        {"CIDC Cryptographic Service Provider For CFCA v1.0 (extended)", kHuada},
        {"HSIC SKF CSP For HD Provider", kSkfApp},
        {"HSIC SKF CSP For HD Provider2", kSkfApp},
        {"HaiTai Cryptographic Service Provider 30686", kHaiTai},
        {"HaiTai Cryptographic Service Provider 306861", kHaiTai},
        {"HaiTai Cryptographic Service Provider 3068", kUnmatched},  // shorter than the literal
        {"hsic skf csp for hd provider", kUnmatched},                // case matters
        {"", kUnmatched},
        {nullptr, kUnmatched},
    };
    for (const KindCase& c : cases) {
        // Streaming a null char pointer is not allowed, so the message substitutes a text.
        EXPECT_EQ(ProviderKindFromName(c.name), c.kind) << (c.name ? c.name : "(null)");
    }
}

}  // namespace
}  // namespace pj::token
