// The companions' calling conventions as the product relies on them: the codec's entries are
// stdcall (they remove their four arguments), the log sink is cdecl and variadic (it leaves
// every argument to its caller). Either mistake would corrupt the product's stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "StdcallProbe.h"
#include "WineTestSupport.h"
#include "support/Environment.h"

namespace {

using pj::wine::Arg;
using pj::wine::ProbeCall;

TEST(WineCompanionCalls, CodecEntriesRemoveTheirOwnArguments) {
    HMODULE codec = pj::wine::LoadBeside("VIRovozoDozazer.dll");
    ASSERT_NE(codec, nullptr);
    void* gifToStr = pj::wine::EntryAddress(codec, "VNGifToStr");
    void* strToGif = pj::wine::EntryAddress(codec, "VNStrToGif");
    ASSERT_TRUE(gifToStr && strToGif);

    const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 0x01, 0x00};
    std::vector<unsigned char> stored(64, 0);
    std::uint32_t storedLength = 0;
    auto r = ProbeCall(gifToStr, {Arg(gif), sizeof(gif), Arg(stored.data()), Arg(&storedLength)});
    EXPECT_EQ(r.bytesLeft, 0);
    EXPECT_EQ(r.eax, 0u);
    ASSERT_EQ(storedLength, sizeof(gif) + 8);

    std::vector<unsigned char> back(64, 0);
    std::uint32_t backLength = 0;
    r = ProbeCall(strToGif, {Arg(stored.data()), storedLength, Arg(back.data()), Arg(&backLength)});
    EXPECT_EQ(r.bytesLeft, 0);
    EXPECT_EQ(r.eax, 0u);
    EXPECT_EQ(std::vector<unsigned char>(back.begin(), back.begin() + backLength),
              std::vector<unsigned char>(gif, gif + sizeof(gif)));

    // A failing call cleans up too.
    r = ProbeCall(strToGif, {Arg(gif), sizeof(gif), Arg(back.data()), Arg(&backLength)});
    EXPECT_EQ(r.bytesLeft, 0);
    EXPECT_NE(r.eax, 0u);
    FreeLibrary(codec);
}

TEST(WineCompanionCalls, LogSinkLeavesItsArgumentsToTheCaller) {
    HMODULE log = pj::wine::LoadBeside("REVuz.dll");
    ASSERT_NE(log, nullptr);
    void* sink = pj::wine::EntryAddress(log, "ExtendOutputDebugString");
    ASSERT_NE(sink, nullptr);
    pj::testing::SetEnvironment("REVUZ_LOG_FILE", nullptr);
    const char format[] = "%s---------%d";
    const char name[] = "CUsbKeyFactory::_GetSealCount";
    for (const std::vector<std::uintptr_t>& args :
         {std::vector<std::uintptr_t>{Arg(format)}, std::vector<std::uintptr_t>{Arg(format), Arg(name), 1}}) {
        EXPECT_EQ(ProbeCall(sink, args).bytesLeft,
                  static_cast<std::int32_t>(pj::wine::kCallerRemovedBytesPerArgument * args.size()));
    }
    FreeLibrary(log);
}

}  // namespace
