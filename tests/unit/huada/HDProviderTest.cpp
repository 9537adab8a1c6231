// Certificate, signature, public key and verification of a Huada key through its CryptoAPI
// provider, and the PIN digest on the default provider: what each operation asks of the
// provider, what it hands back, and what it says when a step fails.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "unit/huada/HDProviderFixture.h"

namespace pj::huada::testing {
namespace {

using token::kCryptoApiFailed;
using token::kOk;

// An operation that wrote exactly this value would go unnoticed, so the tests compare whole runs
// of bytes and do not rely on a single one.
constexpr unsigned char kSentinel = 0xEE;

// Built from the running test's name, so the lines of one test are not read as those of another.
std::string TraceFile() { return pj::testing::ScratchFolder(CurrentTestName() + "_traces") + "/debug.log"; }

// A buffer of capacity bytes followed by guard bytes, all sentinel: what an operation may write
// and what it must not.
struct GuardedBuffer {
    // The 64 extra bytes turn an overrun into a failed comparison instead of damaged memory. They
    // also give a capacity of 0 a real address, which keeps "no room" apart from the null pointer
    // of a size query. In the initialiser list capacity means the parameter, so bytes, declared
    // first, does not read the member before it is set.
    explicit GuardedBuffer(std::size_t capacity) : bytes(capacity + 64, kSentinel), capacity(capacity) {}
    unsigned char* data() { return bytes.data(); }
    // The length may reach into the guard bytes but must not pass capacity + 64, as nothing checks
    // it here.
    Bytes Written(std::size_t length) const { return Bytes(bytes.begin(), bytes.begin() + length); }
    // Without an argument it covers the buffer and its guard. With the length of the expected
    // output it covers only what lies behind that output.
    bool Untouched(std::size_t from = 0) const {
        for (std::size_t i = from; i < bytes.size(); ++i) {
            if (bytes[i] != kSentinel) return false;
        }
        return true;
    }
    Bytes bytes;
    std::size_t capacity;
};

// ---- ReadCert ------------------------------------------------------------------------------------

TEST_F(ProviderTest, ReadCertPassesOverContainersWithoutASigningKey) {
    UseKey(Layout::kEmptyFirst);
    const Bytes expected = Certificate("SIGN");
    ASSERT_FALSE(expected.empty());
    // Cleared once the expected certificate has been fetched, so the counts below belong to
    // OperatorCertificate alone.
    csp().ClearCallLog();
    EXPECT_EQ(OperatorCertificate(), expected);
    ExpectNoProviderHandles();
    // Per read: the empty container is asked for its key and left, the next one serves.
    std::vector<LoggedCall> keys;
    for (const LoggedCall& c : ProviderCalls()) {
        if (c.name == "CPGetUserKey") keys.push_back(c);
    }
    // Four requests are two reads over two containers: entries 0 and 2 come from the empty
    // container, entries 1 and 3 from the one with a key. A result other than 0 is a refusal.
    ASSERT_EQ(keys.size(), 4u) << csp().CallLog();
    EXPECT_NE(keys[0].result, 0u);
    EXPECT_EQ(keys[1].result, 0u);
    EXPECT_EQ(CountProviderCalls("CPAcquireContext"), CountProviderCalls("CPReleaseContext"));
    // The two refused requests gave no key handle, so of the four requests only two have something
    // to destroy. A plain comparison of both counts would ask for handles that never existed.
    EXPECT_EQ(CountProviderCalls("CPGetUserKey") - 2, CountProviderCalls("CPDestroyKey"));
}

TEST_F(ProviderTest, ReadCertSizesAndFillsOnlyWhatTheCapacityHolds) {
    UseKey(Layout::kSigning);
    const Bytes expected = Certificate("SIGN");
    ASSERT_GT(expected.size(), 1u);
    const std::uint32_t size = static_cast<std::uint32_t>(expected.size());
    struct Case {
        const char* what;
        bool nullBuffer;
        std::uint32_t capacity;
        int result;
    } cases[] = {
        {"size query", true, 0, kOk},
        {"size query with a capacity", true, 99999, kOk},
        {"no room", false, 0, kCryptoApiFailed},
        {"one byte short", false, size - 1, kCryptoApiFailed},
        {"exactly", false, size, kOk},
        {"more than enough", false, size + 100, kOk},
    };
    // With a null buffer the incoming length has no say: both 0 and 99999 succeed. With a real
    // buffer it is the capacity, and a capacity equal to the certificate's size is enough.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuardedBuffer buffer(c.capacity);
        std::uint32_t length = c.capacity;
        EXPECT_EQ(Op().ReadCert(c.nullBuffer ? nullptr : buffer.data(), &length), c.result);
        // The needed size comes back in every row, failures included: "one byte short" goes in
        // with size - 1 and comes out with size, so a caller can allocate and try again.
        EXPECT_EQ(length, size);
        if (c.result == kOk && !c.nullBuffer) {
            EXPECT_EQ(buffer.Written(size), expected);
            EXPECT_TRUE(buffer.Untouched(size));
        } else {
            // In the size queries the buffer was not passed at all, so this check carries weight
            // only for the rows that hand one over and fail.
            EXPECT_TRUE(buffer.Untouched());
        }
        ExpectNoProviderHandles();
    }
}

TEST_F(ProviderTest, ReadCertFailsWhereNoContainerServesACertificateAndSaysNothing) {
    struct Case {
        const char* what;
        Layout layout;
    } cases[] = {
        {"no provider key", Layout::kNoKey},
        {"no containers", Layout::kNoContainers},
        {"no signing key", Layout::kEmptyOnly},
        // The first container with a key is the one: a later certificate is not looked for.
        {"a key without certificate first", Layout::kNoCertFirst},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseKey(c.layout);
        // Asking for the operator before the capture starts keeps anything its creation may trace
        // out of the lines compared below.
        Op();
        pj::testing::TraceCapture traces(TraceFile());
        GuardedBuffer buffer(10240);
        std::uint32_t length = 10240;
        EXPECT_EQ(Op().ReadCert(buffer.data(), &length), kCryptoApiFailed);
        EXPECT_EQ(Op().ReadCert(nullptr, &length), kCryptoApiFailed);
        // No certificate means no size to report, so the length keeps the value it came in with,
        // unlike the failure for a buffer that is too small.
        EXPECT_EQ(length, 10240u);
        EXPECT_TRUE(buffer.Untouched());
        ExpectNoProviderHandles();
        // Two failed reads leave the trace empty, whereas a failing GetSignature or GetPublicKey
        // names the step that failed.
        pj::testing::ExpectTraceLines(traces, {});
    }
    EXPECT_EQ(Op().ReadCert(nullptr, nullptr), kCryptoApiFailed);
}

// ---- GetSignature --------------------------------------------------------------------------------

TEST_F(ProviderTest, GetSignatureAnswersTheSizeOfTheKeyAndSignsIntoThatMuch) {
    // A signature is as long as the modulus: 1024 / 8 = 128 bytes for the first key and 2048 / 8 =
    // 256 for the second.
    struct Case {
        Layout layout;
        std::uint32_t size;
    } cases[] = {{Layout::kSigning, 128}, {Layout::kSigning2048, 256}};
    const std::string data = "data to be sealed";
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        UseKey(c.layout);
        // Signing takes the PIN that the operator remembers from a successful verification, so
        // this has to come before the first signature.
        ASSERT_EQ(Op().VerifyUserKeyPin(kUserPin), kOk);
        csp().ClearCallLog();
        // An arbitrary value that fits neither key: a size query must overwrite it and not take it
        // for a capacity.
        std::uint32_t length = 7;
        EXPECT_EQ(Op().GetSignature(bytes, static_cast<int>(data.size()), nullptr, &length), kOk);
        EXPECT_EQ(length, c.size);
        // The size query signs nothing.
        EXPECT_EQ(CountProviderCalls("CPSignHash"), 1);
        ExpectNoProviderHandles();

        GuardedBuffer buffer(c.size);
        // The length still holds the answer of the size query, so this is the usual pair of calls:
        // ask, allocate exactly that much, sign.
        EXPECT_EQ(Op().GetSignature(bytes, static_cast<int>(data.size()), buffer.data(), &length), kOk);
        EXPECT_EQ(length, c.size);
        EXPECT_TRUE(buffer.Untouched(c.size));
        // A call that returned success and wrote nothing would pass the checks above. Only this
        // one shows that something was put into the buffer.
        EXPECT_NE(buffer.Written(c.size), Bytes(c.size, kSentinel));
        ExpectNoProviderHandles();
        // RSA PKCS#1 v1.5 signatures are deterministic: the same data, the same signature.
        EXPECT_EQ(OperatorSignature(data), buffer.Written(c.size));
        ExpectNoProviderHandles();
    }
}

TEST_F(ProviderTest, GetSignatureIntoTooSmallABufferFailsWithTheSizeAndWritesNothing) {
    UseKey(Layout::kSigning);
    ASSERT_EQ(Op().VerifyUserKeyPin(kUserPin), kOk);
    const unsigned char data[] = {1, 2, 3};
    pj::testing::TraceCapture traces(TraceFile());
    // 127 is one byte below the 128 that this key needs. All three capacities must give the same
    // answer as no room at all.
    for (std::uint32_t capacity : {0u, 1u, 127u}) {
        SCOPED_TRACE(capacity);
        GuardedBuffer buffer(capacity);
        std::uint32_t length = capacity;
        EXPECT_EQ(Op().GetSignature(data, 3, buffer.data(), &length), kCryptoApiFailed);
        EXPECT_EQ(length, 128u);
        EXPECT_TRUE(buffer.Untouched());
        ExpectNoProviderHandles();
    }
    // The capture spans the whole loop, so three failing calls must leave exactly three lines, one
    // each.
    pj::testing::ExpectTraceLines(traces, std::vector<std::string>(3, "GetSignature CryptSignHash函数失败"));
    // Bad arguments reach no provider.
    csp().ClearCallLog();
    std::uint32_t length = 128;
    unsigned char out[128];
    // Each of these three calls spoils one argument only: the place for the length, the data
    // length, then the data pointer, which may not be null while the length is 3.
    EXPECT_EQ(Op().GetSignature(data, 3, out, nullptr), kCryptoApiFailed);
    EXPECT_EQ(Op().GetSignature(data, -1, out, &length), kCryptoApiFailed);
    EXPECT_EQ(Op().GetSignature(nullptr, 3, out, &length), kCryptoApiFailed);
    EXPECT_EQ(ProviderCalls().size(), 0u);
    // No data at all is data too.
    EXPECT_EQ(Op().GetSignature(nullptr, 0, out, &length), kOk);
    EXPECT_EQ(length, 128u);
    ExpectNoProviderHandles();
}

// A provider that answers success with a faulty output (nothing written, length 0, half the
// length) gives no certificate and no signature, and the caller's buffer stays as it was.
TEST_F(ProviderTest, ASuccessWithAFaultyOutputIsNoCertificateAndNoSignature) {
    UseKey(Layout::kSigning);
    ASSERT_EQ(Op().VerifyUserKeyPin(kUserPin), kOk);
    const std::string data = "data to be sealed";
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const struct {
        const char* fn;  // the size query, then the value: the value's call is hostile
        unsigned mode;   // 1 nothing written, 2 length 0, 3 half the length
    } cases[] = {
        {"CPGetKeyParam", 1}, {"CPGetKeyParam", 2}, {"CPGetKeyParam", 3}, {"CPSignHash", 1}, {"CPSignHash", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fn) + " " + std::to_string(c.mode));
        const bool cert = std::string(c.fn) == "CPGetKeyParam";
        // Asked before the fault is armed, so the buffer gets the true size and the faulty answer
        // is the only thing that can make the second request fail.
        std::uint32_t size = 0;
        ASSERT_EQ(cert ? Op().ReadCert(nullptr, &size) : Op().GetSignature(bytes, static_cast<int>(data.size()), nullptr, &size),
                  kOk);
        csp().ClearCallLog();
        // The real request asks the provider twice, first for the size and then for the value.
        // Number 2 therefore leaves the size honest and spoils the value, so the operator cannot
        // rely on the success code alone.
        ASSERT_EQ(csp().HostileCall(c.fn, 2, c.mode), 0);
        GuardedBuffer buffer(size);
        std::uint32_t length = size;
        EXPECT_EQ(cert ? Op().ReadCert(buffer.data(), &length)
                       : Op().GetSignature(bytes, static_cast<int>(data.size()), buffer.data(), &length),
                  kCryptoApiFailed);
        // Together with the next check this covers every byte, so a partial result, such as half a
        // certificate in mode 3, must not reach the caller either.
        EXPECT_EQ(buffer.Written(size), Bytes(size, kSentinel));
        EXPECT_TRUE(buffer.Untouched(size));
        // Without this a case could pass because of some unrelated failure while the armed fault
        // was never reached.
        EXPECT_NE(csp().CallLog().find("injected"), std::string::npos) << "the fault was met";
        ExpectNoProviderHandles();
        // The Reset ends the injected fault. The store is named again straight after it, so the
        // next case works on the same key.
        csp().Reset();
        ASSERT_EQ(csp().SetStore(storeRoot().c_str()), 0);
    }
}

TEST_F(ProviderTest, TheRememberedPinIsGivenToTheProviderOnlyWhenTheKeyStillTakesIt) {
    UseKey(Layout::kSigning);
    const unsigned char data[] = {'s', 'e', 'a', 'l'};
    unsigned char signature[128];
    struct Case {
        const char* what;
        bool remember;
        bool lockAfterwards;
        int result;
    } cases[] = {
        {"remembered and right", true, false, kOk},
        {"nothing remembered", false, false, kCryptoApiFailed},
        {"remembered, then locked on the key", true, true, kCryptoApiFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseKey(Layout::kSigning);
        // The PIN lives in the operator, so a fresh one is needed in each case. Otherwise "nothing
        // remembered" would sign with the PIN verified in the case before it.
        DropOperator();
        Op();
        if (c.remember) {
            ASSERT_EQ(Op().VerifyUserKeyPin(kUserPin), kOk);
        }
        if (c.lockAfterwards) {
            // The lock comes after the successful verification, so the operator still remembers a
            // PIN that the key no longer accepts.
            ASSERT_TRUE(builder().SetFileKeyRetries(0, 0));
        }
        csp().ClearCallLog();
        pj::testing::TraceCapture traces(TraceFile());
        std::uint32_t length = sizeof(signature);
        // The PIN is not entered again here, so the result depends only on what the operator
        // remembers and on the state of the key.
        EXPECT_EQ(Op().GetSignature(data, sizeof(data), signature, &length), c.result);
        ExpectNoProviderHandles();
        // Without a PIN the provider is asked all the same, and its own PIN rule refuses.
        EXPECT_EQ(CountProviderCalls("CPSetProvParam"), c.result == kOk ? 1 : 0);
        // One call for the size and one for the value, in all three cases. A missing PIN does not
        // end the sequence early, and the refusal comes from the provider at the signature.
        EXPECT_EQ(CountProviderCalls("CPSignHash"), 2);
        if (c.result == kOk) {
            pj::testing::ExpectTraceLines(traces, {});
        } else {
            // The order counts: first the line about the PIN, then the step that failed because of
            // it. A forgotten PIN and a locked one leave the same two lines.
            pj::testing::ExpectTraceLines(traces, {"证书口令不正确", "GetSignature CryptSignHash函数失败"});
        }
    }
}

TEST_F(ProviderTest, APinNeverReachesATraceOrTheProvidersLog) {
    UseKey(Layout::kSigning);
    // Capture and both logs start before the operator is first used, so the verification is
    // searched as well as the signatures.
    pj::testing::TraceCapture traces(TraceFile());
    csp().ClearCallLog();
    control().ClearCallLog();
    ASSERT_FALSE(OperatorSignature("data").empty());
    // A refused PIN must stay out of the logs just like the right one, so one is tried that
    // differs from kUserPin and can be searched for by itself.
    EXPECT_EQ(Op().VerifyUserKeyPin("918273"), 2);
    const std::string data = "data";
    unsigned char signature[128];
    std::uint32_t length = sizeof(signature);
    EXPECT_EQ(Op().GetSignature(reinterpret_cast<const unsigned char*>(data.data()), 4, signature, &length), kOk);
    // The operator is dropped before the logs are read, so whatever its destruction writes is
    // searched too.
    DropOperator();
    // The size query, the signature, and the one after a wrong PIN (the right one stays
    // remembered): each hands the PIN over.
    EXPECT_EQ(CountProviderCalls("CPSetProvParam"), 3);
    for (const std::string& log : {csp().CallLog(), control().CallLog()}) {
        EXPECT_EQ(log.find(kUserPin), std::string::npos) << log;
        EXPECT_EQ(log.find("918273"), std::string::npos) << log;
    }
    for (const std::string& line : traces.Lines()) {
        EXPECT_EQ(line.find(kUserPin), std::string::npos) << line;
        EXPECT_EQ(line.find("918273"), std::string::npos) << line;
    }
}

TEST_F(ProviderTest, TheRememberedPinIsWipedWithTheOperator) {
    UseKey(Layout::kSigning);
    // The test owns this memory, so its bytes can still be read once the operator in it has been
    // destroyed. With an ordinary delete the memory would be gone along with the object.
    alignas(CHDKeyOperator) unsigned char storage[sizeof(CHDKeyOperator)];
    auto* op = new (storage) CHDKeyOperator();
    ASSERT_EQ(op->VerifyUserKeyPin(kUserPin), kOk);
    // Searches the raw bytes of the object for the PIN as one unbroken run. It sees only what is
    // stored inside the object itself and not what a member might keep elsewhere.
    const auto holdsPin = [&storage] {
        const std::string bytes(reinterpret_cast<const char*>(storage), sizeof(storage));
        return bytes.find(kUserPin) != std::string::npos;
    };
    // Needed for the last check to mean anything: if the PIN moved out of the object, holdsPin
    // would be false from the start and the wipe would seem to work.
    ASSERT_TRUE(holdsPin());
    // Placement new has no matching delete, so the destructor is called by hand. From here on op
    // must not be used, only storage.
    op->~CHDKeyOperator();
    EXPECT_FALSE(holdsPin());
}

// ---- GetPublicKey --------------------------------------------------------------------------------

// The RSA key of a PUBLICKEYBLOB as big-endian modulus and exponent; false when it is none.
bool ParseBlob(const Bytes& blob, Bytes* n, Bytes* e, std::uint32_t* algorithm) {
    // Reads four bytes with the lowest first. The top byte is widened to an unsigned type before
    // its shift, because a value of 0x80 or more would otherwise run into the sign bit of an int.
    // The caller makes sure that at + 3 lies inside the blob.
    const auto le = [&blob](std::size_t at) {
        return blob[at] | blob[at + 1] << 8 | blob[at + 2] << 16 | static_cast<std::uint32_t>(blob[at + 3]) << 24;
    };
    // The size test stands first, so the reads that follow, up to offset 19, stay inside the blob.
    if (blob.size() < 20 || blob[0] != 6 || blob[1] != 2 || le(8) != 0x31415352u) return false;
    *algorithm = le(4);
    const std::uint32_t bits = le(12);
    // The length must fit the bit count exactly: 1024 bits give 20 + 128 = 148 bytes. A blob that
    // is cut short or has bytes to spare is refused.
    if (blob.size() != 20 + bits / 8) return false;
    // The blob stores the modulus lowest byte first. Going backwards from its end and stopping
    // before the 20 header bytes yields it highest byte first.
    n->assign(blob.rbegin(), blob.rend() - 20);
    e->clear();
    // Takes the lowest byte each time and puts it in front. 65537, or 0x010001, grows as 01, then
    // 00 01, then 01 00 01. An exponent of 0 leaves e empty.
    for (std::uint32_t exponent = le(16); exponent != 0; exponent >>= 8) {
        e->insert(e->begin(), static_cast<unsigned char>(exponent & 0xFF));
    }
    return true;
}

// Two sources may pad the same number differently, so both sides are cut to their significant
// bytes before they are compared. A value of nothing but zeros becomes empty.
Bytes WithoutLeadingZeros(Bytes value) {
    while (!value.empty() && value.front() == 0) value.erase(value.begin());
    return value;
}

TEST_F(ProviderTest, GetPublicKeyExportsTheSigningKeyOfTheFirstContainer) {
    // The blob is 20 header bytes plus the modulus, which makes 148 bytes for the 1024-bit key and
    // 276 for the 2048-bit one.
    struct Case {
        Layout layout;
        const char* container;
        std::uint32_t size;
    } cases[] = {{Layout::kSigning, "SIGN", 20 + 128}, {Layout::kSigning2048, "SIGN2048", 20 + 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.container);
        UseKey(c.layout);
        std::uint32_t length = 3;
        EXPECT_EQ(Op().GetPublicKey(nullptr, &length), kOk);
        EXPECT_EQ(length, c.size);
        ExpectNoProviderHandles();
        // Ten bytes more than needed, so the returned length has to shrink from the capacity to
        // the real size, and the surplus must stay untouched.
        GuardedBuffer buffer(c.size + 10);
        length = c.size + 10;
        ASSERT_EQ(Op().GetPublicKey(buffer.data(), &length), kOk);
        EXPECT_EQ(length, c.size);
        EXPECT_TRUE(buffer.Untouched(c.size));
        ExpectNoProviderHandles();

        Bytes n, e, storedN, storedE;
        std::uint32_t algorithm = 0;
        // An ASSERT, because n, e and the algorithm are filled completely only when the parser
        // accepts the blob.
        ASSERT_TRUE(ParseBlob(buffer.Written(c.size), &n, &e, &algorithm));
        EXPECT_EQ(algorithm, platform::cryptoapi::CALG_RSA_SIGN);
        // The modulus is compared with that of the named container, which shows that the key came
        // from there and not merely that some valid key was exported.
        PublicKey(c.container, &storedN, &storedE);
        EXPECT_EQ(WithoutLeadingZeros(n), WithoutLeadingZeros(storedN));
        EXPECT_EQ(WithoutLeadingZeros(e), WithoutLeadingZeros(storedE));
    }
}

TEST_F(ProviderTest, GetPublicKeyIntoTooSmallABufferFailsWithTheSizeAndWritesNothing) {
    UseKey(Layout::kSigning);
    Op();
    pj::testing::TraceCapture traces(TraceFile());
    // 147 is one byte short of the 148 that this key's blob takes.
    for (std::uint32_t capacity : {0u, 147u}) {
        SCOPED_TRACE(capacity);
        GuardedBuffer buffer(capacity);
        std::uint32_t length = capacity;
        EXPECT_EQ(Op().GetPublicKey(buffer.data(), &length), kCryptoApiFailed);
        EXPECT_EQ(length, 148u);
        EXPECT_TRUE(buffer.Untouched());
        ExpectNoProviderHandles();
    }
    pj::testing::ExpectTraceLines(traces, std::vector<std::string>(2, "GetPublicKey CryptExportKey函数失败"));
    // Called after the trace comparison, so a line it might write is not counted among the two
    // expected ones.
    EXPECT_EQ(Op().GetPublicKey(nullptr, nullptr), kCryptoApiFailed);
}

// A provider that answers the export with success but no whole RSA public key (nothing written,
// a length of 0, half the length) gives no blob, and the caller's buffer stays as it was.
TEST_F(ProviderTest, GetPublicKeyHandsOutOnlyAWholeRsaPublicKeyBlob) {
    UseKey(Layout::kSigning);
    Op();
    for (unsigned mode : {1u, 2u, 3u}) {
        SCOPED_TRACE(mode);
        // A new capture for each mode, so that each fault has to leave its own single line.
        pj::testing::TraceCapture traces(TraceFile());
        csp().ClearCallLog();
        ASSERT_EQ(csp().HostileCall("CPExportKey", 2, mode), 0);  // the size query answers honestly
        GuardedBuffer buffer(148);
        std::uint32_t length = 148;
        EXPECT_EQ(Op().GetPublicKey(buffer.data(), &length), kCryptoApiFailed);
        EXPECT_TRUE(buffer.Untouched());
        EXPECT_NE(csp().CallLog().find("injected"), std::string::npos) << "the fault was met";
        ExpectNoProviderHandles();
        pj::testing::ExpectTraceLines(traces, {"GetPublicKey CryptExportKey函数失败"});
        csp().Reset();
        ASSERT_EQ(csp().SetStore(storeRoot().c_str()), 0);
    }
    // The same request succeeds once the faults are gone, so a spoiled answer leaves nothing
    // behind that would block later exports.
    std::uint32_t length = 148;
    GuardedBuffer buffer(148);
    EXPECT_EQ(Op().GetPublicKey(buffer.data(), &length), kOk);
    EXPECT_EQ(length, 148u);
}

// ---- VerifySign ----------------------------------------------------------------------------------

TEST_F(ProviderTest, VerifySignAcceptsTheKeysOwnSignatureAndNothingElse) {
    UseKey(Layout::kSigning);
    const std::string data = "the document";
    const Bytes signature = OperatorSignature(data);
    const Bytes blob = OperatorPublicKey();
    const Bytes otherSignature = SignWith("OTHER", data);
    ASSERT_EQ(signature.size(), 128u);
    ASSERT_EQ(otherSignature.size(), 128u);
    ASSERT_EQ(blob.size(), 148u);
    Bytes otherBlob;
    {
        // The other container's key, exported as the operator would export the first one's.
        using namespace platform::cryptoapi;
        CryptProv prov = 0;
        ASSERT_TRUE(CryptAcquireContextA(&prov, "OTHER", token::kHuadaProviderName, PROV_RSA_FULL, 0));
        CryptKey key = 0;
        std::uint32_t size = 0;
        // The first export asks for the size only, and the second fills the resized buffer. The
        // chain stops at the first failure and leaves otherBlob empty.
        if (CryptGetUserKey(prov, AT_SIGNATURE, &key) && CryptExportKey(key, 0, PUBLICKEYBLOB, 0, nullptr, &size)) {
            otherBlob.resize(size);
            if (!CryptExportKey(key, 0, PUBLICKEYBLOB, 0, otherBlob.data(), &size)) otherBlob.clear();
        }
        // Key and context are given back before the size is checked, since a failing ASSERT leaves
        // the test at once. Handles still open here would also upset the handle checks in the loop
        // below.
        if (key != 0) CryptDestroyKey(key);
        CryptReleaseContext(prov, 0);
        ASSERT_EQ(otherBlob.size(), 148u);
    }
    Bytes changed = signature;
    // Flips a single bit in the middle and keeps the length at 128, so only the verification
    // itself can tell the difference.
    changed[77] ^= 0x01;
    // CryptoAPI signatures are stored lowest byte first. The same number in the opposite order, as
    // many other libraries write it, must be refused.
    const Bytes reversed(signature.rbegin(), signature.rend());
    std::string otherData = data;
    otherData[0] = 'T';

    // Data, blob and signature are varied one at a time around a good row. The row with the other
    // key's blob and signature succeeds, so the verdict rests on the blob handed in and not on the
    // operator's own signing key.
    struct Case {
        const char* what;
        std::string data;
        Bytes blob;
        Bytes signature;
        int result;
    } cases[] = {
        {"its own signature", data, blob, signature, kOk},
        {"one byte changed", data, blob, changed, kCryptoApiFailed},
        {"big-endian", data, blob, reversed, kCryptoApiFailed},
        {"other data", otherData, blob, signature, kCryptoApiFailed},
        {"another key's signature", data, blob, otherSignature, kCryptoApiFailed},
        {"another key's blob", data, otherBlob, signature, kCryptoApiFailed},
        {"the other key with its own signature", data, otherBlob, otherSignature, kOk},
        {"a signature cut short", data, blob, Bytes(signature.begin(), signature.end() - 1), kCryptoApiFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pj::testing::TraceCapture traces(TraceFile());
        // Neither 0 nor 1, so both a success and a failure have to write the verdict for the check
        // below to pass.
        unsigned char valid = 0x55;
        EXPECT_EQ(Op().VerifySign(reinterpret_cast<const unsigned char*>(c.data.data()), static_cast<int>(c.data.size()),
                                  c.blob.data(), static_cast<int>(c.blob.size()), c.signature.data(),
                                  static_cast<int>(c.signature.size()), &valid),
                  c.result);
        EXPECT_EQ(valid, c.result == kOk ? 1 : 0);
        ExpectNoProviderHandles();
        if (c.result == kOk) {
            pj::testing::ExpectTraceLines(traces, {});
        } else {
            pj::testing::ExpectTraceLines(traces, {"VertifySign CryptVerifySignature函数失败"});
        }
    }
}

TEST_F(ProviderTest, VerifySignWithAMalformedBlobFailsAtTheImport) {
    UseKey(Layout::kSigning);
    const std::string data = "the document";
    const Bytes signature = OperatorSignature(data);
    const Bytes blob = OperatorPublicKey();
    ASSERT_EQ(blob.size(), 148u);
    Bytes wrongType = blob;
    wrongType[0] = 7;  // PRIVATEKEYBLOB
    Bytes wrongMagic = blob;
    wrongMagic[8] = 'X';
    Bytes evenModulus = blob;
    // The modulus begins at offset 20 with its lowest byte, so clearing bit 0 there makes the
    // whole number even. A product of two odd primes cannot be even.
    evenModulus[20] &= 0xFE;
    struct Case {
        const char* what;
        Bytes blob;
    } cases[] = {
        {"empty", {}},
        {"header only", Bytes(blob.begin(), blob.begin() + 8)},
        {"modulus cut short", Bytes(blob.begin(), blob.end() - 1)},
        {"not a public key blob", wrongType},
        {"not an RSA public key", wrongMagic},
        {"an even modulus", evenModulus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pj::testing::TraceCapture traces(TraceFile());
        unsigned char valid = 0x55;
        // An empty vector may return a null pointer. This byte keeps the first case a blob of
        // length 0 at a valid address, which is a different thing from a missing blob.
        const unsigned char none = 0;
        EXPECT_EQ(Op().VerifySign(reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()),
                                  c.blob.empty() ? &none : c.blob.data(), static_cast<int>(c.blob.size()),
                                  signature.data(), static_cast<int>(signature.size()), &valid),
                  kCryptoApiFailed);
        EXPECT_EQ(valid, 0);
        ExpectNoProviderHandles();
        // The line names the import, so a bad blob is stopped before the signature is looked at,
        // even though that signature is genuine.
        pj::testing::ExpectTraceLines(traces, {"VertifySign CryptImportKeyt函数失败"});
    }
}

TEST_F(ProviderTest, VerifySignRefusesBadArgumentsBeforeTheProvider) {
    UseKey(Layout::kSigning);
    // One array serves as data, blob and signature. It is neither a real blob nor a real
    // signature, which does not matter as long as the arguments are refused first.
    const unsigned char bytes[4] = {1, 2, 3, 4};
    csp().ClearCallLog();
    unsigned char valid = 0x55;
    // Each row spoils exactly one argument and leaves the others acceptable, so no check can hide
    // behind another.
    struct Case {
        const char* what;
        const unsigned char* data;
        int dataLength;
        const unsigned char* blob;
        int blobLength;
        const unsigned char* signature;
        int signatureLength;
    } cases[] = {
        {"negative data length", bytes, -1, bytes, 4, bytes, 4},
        {"no data", nullptr, 4, bytes, 4, bytes, 4},
        {"negative blob length", bytes, 4, bytes, -4, bytes, 4},
        {"no blob", bytes, 4, nullptr, 4, bytes, 4},
        {"negative signature length", bytes, 4, bytes, 4, bytes, -2},
        {"no signature", bytes, 4, bytes, 4, nullptr, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        valid = 0x55;
        EXPECT_EQ(Op().VerifySign(c.data, c.dataLength, c.blob, c.blobLength, c.signature, c.signatureLength, &valid),
                  kCryptoApiFailed);
        // The verdict is set to 0 even when the arguments are refused, so a caller that looks only
        // at it does not read a leftover value as valid.
        EXPECT_EQ(valid, 0);
    }
    EXPECT_EQ(Op().VerifySign(bytes, 4, bytes, 4, bytes, 4, nullptr), kCryptoApiFailed);
    // The log was cleared before the loop, so this covers every row as well as the call with no
    // place for the verdict.
    EXPECT_EQ(ProviderCalls().size(), 0u);
}

// ---- no key, no containers -----------------------------------------------------------------------

TEST_F(ProviderTest, WithoutAKeyOrAContainerTheOperationsFailAtTheirFirstSteps) {
    const std::string data = "the document";
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const int size = static_cast<int>(data.size());
    struct Case {
        Layout layout;
        const char* failed;  // the function the texts name
        // VerifySign reports the name's reading but not the question for its length.
        bool verifyTexts;
    } cases[] = {{Layout::kNoKey, "CryptAcquireContext", true}, {Layout::kNoContainers, "CryptGetProvParam", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failed);
        UseKey(c.layout);
        Op();
        pj::testing::TraceCapture traces(TraceFile());
        unsigned char out[512];
        std::uint32_t length = sizeof(out);
        EXPECT_EQ(Op().GetSignature(bytes, size, out, &length), kCryptoApiFailed);
        EXPECT_EQ(Op().GetSignature(bytes, size, nullptr, &length), kCryptoApiFailed);
        EXPECT_EQ(Op().GetPublicKey(out, &length), kCryptoApiFailed);
        // Two signatures and one export have failed by now, and none has changed the length. No
        // key was reached, so there was no size to report.
        EXPECT_EQ(length, sizeof(out));
        unsigned char valid = 0x55;
        // 148 and 128 are the right sizes for a 1024-bit key, so the arguments pass and the
        // missing key or container is what fails.
        EXPECT_EQ(Op().VerifySign(bytes, size, out, 148, out, 128, &valid), kCryptoApiFailed);
        EXPECT_EQ(valid, 0);
        ExpectNoProviderHandles();
        const std::string failed = std::string(c.failed) + "函数失败";
        // One line per call in the order of the calls. The size query of GetSignature reports its
        // failure just as the real request does.
        std::vector<std::string> expected = {"GetSignature " + failed, "GetSignature " + failed,
                                             "GetPublicKey " + failed};
        if (c.verifyTexts) expected.push_back(std::string("VertifySign ") + c.failed + "函数失败");
        pj::testing::ExpectTraceLines(traces, expected);
    }
}

// ---- CalcHash ------------------------------------------------------------------------------------

TEST_F(ProviderTest, CalcHashIsTheMd5TextOfSixBytes) {
    struct Case {
        const char* input;
        const char* digest;
    } cases[] = {
        {"470295", "160099D615E91B9FA4C8E74DCF5507A8"},
        {"4702951234", "160099D615E91B9FA4C8E74DCF5507A8"},  // only six bytes count
        {"123456", "E10ADC3949BA59ABBE56E057F20F883E"},
        {"abcdef", "E80B5017098950FC58AAD83C8C14978E"},
        {"000000 and the rest", "670B14728AD9902AECBA32E22FA4F6BD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // 32 hex digits, the terminator and 8 bytes to spare: 32 + 1 + 8 = 41. The spare bytes
        // show that nothing is written behind the terminator.
        char text[41];
        std::memset(text, 'x', sizeof(text));
        // No length is passed, so the input must have at least six readable bytes. "000000 and the
        // rest" gives the digest of "000000".
        EXPECT_EQ(Op().CalcHash(reinterpret_cast<const unsigned char*>(c.input), text), kOk);
        EXPECT_EQ(std::string(text, 32), c.digest);
        EXPECT_EQ(text[32], '\0');
        EXPECT_EQ(std::string(text + 33, 8), std::string(8, 'x'));
    }
}

TEST_F(ProviderTest, DeviceInitStoresTheDigestOfTheConfiguredDefaultPin) {
    // With no setting the digest is the one that the test above finds for 470295, so that is the
    // PIN used when nothing is configured.
    struct Case {
        const char* setting;
        const char* digest;
    } cases[] = {{nullptr, "160099D615E91B9FA4C8E74DCF5507A8"}, {"123456", "E10ADC3949BA59ABBE56E057F20F883E"}};
    char unitId[40] = "unit";
    char userId[240] = "user";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digest);
        // Set before the operator is used in this round, so DeviceInit works with this round's
        // value.
        pj::testing::SetEnvironment("PJ_DEFAULT_USER_PIN", c.setting);
        UseKey(Layout::kNoContainers);
        EXPECT_EQ(Op().DeviceInit(1, unitId, userId), kOk);
        // The digest field is 40 bytes wide at offset 10, so the 32 digits are followed by 8 zero
        // bytes.
        EXPECT_EQ(KeyFile(1).substr(10, 40), std::string(c.digest) + std::string(8, '\0'));
    }
    // The environment belongs to the whole process. Left in place, 123456 would become the default
    // PIN for the tests that run after this one.
    pj::testing::SetEnvironment("PJ_DEFAULT_USER_PIN", nullptr);
}

}  // namespace
}  // namespace pj::huada::testing
