// Name lists as drivers hand them back, well-formed or not.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "skf/NameList.h"

namespace pj::skf {
namespace {

// A driver answer: the size it reports and the bytes it writes (at most the size offered).
struct Answer {
    ULONG reportedSize;
    std::string bytes;
    ULONG sizeQueryResult = SAR_OK;
};

ULONG Enumerate(NameList& list, const Answer& answer) {
    return list.Enumerate([&](LPSTR buffer, ULONG* size) -> ULONG {
        if (buffer == nullptr) {
            *size = answer.reportedSize;
            return answer.sizeQueryResult;
        }
        const std::size_t n = answer.bytes.size() < *size ? answer.bytes.size() : *size;
        std::memcpy(buffer, answer.bytes.data(), n);
        *size = answer.reportedSize;
        return SAR_OK;
    });
}

TEST(NameList, WalksOnlyWhatTheDriverReported) {
    struct Case {
        Answer answer;
        std::vector<std::string> names;
    } cases[] = {
        {{10, std::string("KEY1\0KEY2\0", 10) + '\0'}, {"KEY1", "KEY2"}},
        {{11, std::string("KEY1\0KEY2\0\0", 11)}, {"KEY1", "KEY2"}},
        {{9, std::string("KEY1\0KEY2", 9)}, {"KEY1", "KEY2"}},      // no final empty name
        {{7, std::string("KEY1\0KEY2", 9)}, {"KEY1", "KE"}},        // cut at the reported length
        {{1, std::string("\0", 1)}, {}},
        {{0, ""}, {}},
    };
    for (const Case& c : cases) {
        NameList list;
        ASSERT_EQ(Enumerate(list, c.answer), SAR_OK);
        EXPECT_EQ(list.Names(), c.names) << c.answer.reportedSize;
    }
}

TEST(NameList, AbsurdSizesAndFailedQueriesFail) {
    NameList list;
    EXPECT_NE(Enumerate(list, {NameList::kMaxListSize + 1, ""}), SAR_OK);
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(Enumerate(list, {0xFFFFFFFFu, ""}), 1u);
    EXPECT_EQ(Enumerate(list, {5, "", SAR_FAIL}), SAR_FAIL);
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(list.First(), "");
}

}  // namespace
}  // namespace pj::skf
