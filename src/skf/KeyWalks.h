// Steps that several SKF sequences share, written once over the two manners of calling a driver
// (the operator's traced wrappers and the signing sequence's timed calls): presenting a PIN,
// opening the first application, and finding the container that holds a signing certificate.
// Each takes the driver calls as callables, so every caller keeps its own traces and timing.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "diag/Trace.h"
#include "skf/GMKeyDriverHelper.h"
#include "skf/NameList.h"
#include "token/OutputShape.h"
#include "token/SecretBuffer.h"

namespace pj::skf {

// Longest PIN handed to a driver, NUL excluded: the longest one the library can remember.
constexpr std::size_t kLongestPresentedPin = token::kRememberedPinCapacity - 1;

// Presents pin through verify(LPSTR writablePin): drivers take a writable text, so they get a
// copy of our own, wiped as soon as the call returns. False for a missing or overlong PIN
// (nothing is called) and when the key refuses it.
template <typename Verify>
bool PresentPin(const char* pin, Verify verify) {
    if (pin == nullptr) return false;
    const std::size_t length = strnlen(pin, kLongestPresentedPin + 1);
    if (length > kLongestPresentedPin) return false;
    std::vector<char> presented(pin, pin + length);
    presented.push_back('\0');
    const ULONG result = verify(presented.data());
    token::WipeBytes(presented.data(), presented.size());
    return result == SAR_OK;
}

struct NoStep {
    void operator()() const {}
};

// Lists the device's applications through list(LPSTR, ULONG*) and opens the first through
// open(LPSTR name). afterSize runs between the size query and the list, afterList once the list
// is read. SAR_OK, the failing driver result, or kMissingFunction for an empty list.
template <typename List, typename Open, typename AfterSize = NoStep, typename AfterList = NoStep>
ULONG OpenFirstApplication(List list, Open open, AfterSize afterSize = {}, AfterList afterList = {}) {
    std::string first;
    const ULONG listed = NameList::EnumerateFirst(list, afterSize, &first);
    if (listed != SAR_OK) return listed;
    afterList();
    if (first.empty()) return kMissingFunction;
    return open(&first[0]);
}

// A certificate larger than this is not believed.
constexpr ULONG kLargestCertificate = 1u << 20;

// Progress lines of a container walk, each written to the debug output when not null.
struct ContainerWalkTraces {
    const char* eachContainer = nullptr;  // before each container, followed by its name
    const char* openFailed = nullptr;
    const char* sizeFailed = nullptr;     // before the container is closed again
    const char* sized[2] = {};            // once a believable size is known
    const char* exportFailed = nullptr;   // after the container is closed again
};

// The driver calls a walk makes: open(LPSTR name, HCONTAINER*), exportCert(HCONTAINER, BYTE*,
// ULONG*) for the signing certificate (null buffer: its size), close(HCONTAINER).
template <typename Open, typename Export, typename Close>
struct ContainerCalls {
    Open open;
    Export exportCert;
    Close close;
};
template <typename Open, typename Export, typename Close>
ContainerCalls<Open, Export, Close> MakeContainerCalls(Open open, Export exportCert, Close close) {
    return {open, exportCert, close};
}

// Walks the containers in list order and offers each that exports a signing certificate to
// accept(HCONTAINER, const std::vector<BYTE>& certificate), still open. accept returns true to end
// the walk with that container (it then owns it) and false to go on (it has closed it). True
// when a container was accepted. A certificate that is not one DER SEQUENCE of the length the
// driver reports counts as an export that failed.
template <typename Calls, typename Accept>
bool WalkCertificateContainers(const NameList& containers, const Calls& calls, const ContainerWalkTraces& traces,
                               Accept accept) {
    auto trace = [](const char* line) {
        if (line != nullptr) diag::Trace(line);
    };
    for (const std::string& listed : containers.Names()) {
        std::string name = listed;
        if (traces.eachContainer != nullptr) {
            diag::Trace(traces.eachContainer);
            diag::Trace(name.c_str());
        }
        HCONTAINER container = nullptr;
        if (calls.open(&name[0], &container) != SAR_OK) {
            trace(traces.openFailed);
            continue;
        }
        ULONG needed = 0;
        if (calls.exportCert(container, nullptr, &needed) != SAR_OK || needed == 0 || needed > kLargestCertificate) {
            trace(traces.sizeFailed);
            calls.close(container);
            continue;
        }
        trace(traces.sized[0]);
        trace(traces.sized[1]);
        std::vector<BYTE> certificate(needed, 0);
        ULONG exported = needed;
        // A success that wrote nothing, or less than it reports, is no certificate: what comes back
        // must be one DER SEQUENCE of exactly the reported length.
        if (calls.exportCert(container, certificate.data(), &exported) != SAR_OK || exported > needed ||
            !token::IsDerSequence(certificate.data(), exported)) {
            certificate.clear();
            calls.close(container);
            trace(traces.exportFailed);
            continue;
        }
        certificate.resize(exported);
        if (accept(container, certificate)) return true;
    }
    return false;
}

}  // namespace pj::skf
