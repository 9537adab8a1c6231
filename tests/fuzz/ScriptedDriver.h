#pragma once

// An SKF driver, the log library and the seal picture codec made of plain functions in this
// process, answering every call from a script: a virtual key (what an honest driver would
// report) and a stream of answers, one per call, each either honest or a deviation (a failure
// code, nothing written, bytes of the stream instead of the key's, a reported length unlike what
// was written, lengths larger than the buffer given). When the stream runs out every call is
// answered honestly.
//
// Whatever an answer says, the driver writes no more than the room the caller told it of (the
// in/out length, the requested length, or the size of the record the call's type fixes). A write
// past a buffer is therefore the caller's fault: it told the driver of room it does not have.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "skf/SkfTypes.h"

namespace pj::fuzz::scripted {

using Bytes = std::vector<unsigned char>;

// The key an honest driver describes.
struct VirtualKey {
    // Libraries that load: the HaiTai driver, "SKF_APP.dll", the file-API library, the log
    // library, the codec.
    bool haiTaiLoads = true;
    bool skfAppLoads = true;
    bool fileApiLoads = false;
    bool logLoads = true;
    bool codecLoads = true;
    // Entries left out, one bit each: the SKF entries (0 to 21), the codec's (22, 23), the
    // Huada library's (24 to 28), in the order of their tables in ScriptedDriver.cpp.
    std::uint32_t missingEntries = 0;

    Bytes devices;       // name lists exactly as the driver hands them back
    Bytes applications;
    Bytes containers;
    Bytes containerTypes;  // per container, in list order (1 RSA, 2 SM2)
    Bytes files;
    Bytes keyInfo;       // "VNFILE01" / "SKFFile01"
    Bytes picture;       // every other file (Huada keys: files 101 to 110)
    Bytes decodedPicture;  // what the codec makes of a stored picture
    // Left empty, these are what a real key answers (ScriptedCrypto.h): the certificate of the
    // container's key, signatures that verify under it, the SM2 key structure, SM3(Z || data).
    // Set, they are answered as they are.
    Bytes certificate;
    Bytes rsaSignature;
    Bytes publicKey;     // the exported SM2 key structure
    Bytes digest;
    Bytes eccSignature;  // r then s, 64 bytes each
    std::string serial;
    std::string userPin;
    std::uint32_t freeSpace = 0x10000;
};

// The key every scripted call works on when the setup changes nothing: one device, one
// application, an RSA and an SM2 container, the key information file of an accepted key with
// one seal and its GIF picture.
VirtualKey DefaultKey();

// Applies the setup items of the input (tag, length, bytes) to key.
void ApplySetup(FuzzInput setup, VirtualKey& key);

// What the driver saw, for the checks of the run.
struct Observations {
    int openDevices = 0;
    int openApplications = 0;
    int openContainers = 0;
    // The last SKF_VerifyPIN: the text it was given and whether it was answered with success.
    bool pinPresented = false;
    std::string presentedPin;
    bool pinAccepted = false;
    int calls = 0;
    // The bytes the last signing call (SKF_RSASignData with a buffer, SKF_ECCSignData) wrote.
    Bytes signatureWritten;
    // Log lines that carried the watched text (a PIN); 0 unless a text is watched.
    int linesWithWatchedText = 0;
};

// Whether the driver of key exports the named SKF or Huada entry.
bool Offers(const VirtualKey& key, const char* entry);

// Starts a run: the key, the answers, nothing open, nothing seen.
void Begin(const VirtualKey& key, FuzzInput answers);
// Log lines from now on are also searched for this text (a PIN).
void WatchLogFor(const std::string& text);
// Forgets the last SKF_VerifyPIN seen, and the last signature written.
void ForgetPin();
void ForgetSignature();
// Ends the run; the input the answers came from must outlive nothing after this.
void End();

const Observations& Seen();

// The library layer's view: a module for each library this process stands in for, or null when
// the library does not load; the address of an export, or null.
void* ModuleFor(const char* nameOrPath);
void* SymbolOf(void* module, const char* name);

}  // namespace pj::fuzz::scripted
