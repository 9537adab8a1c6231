// The product library as a client program sees it: loaded by path at run time, its exports
// called through typed pointers, nothing else of it known.
#pragma once

#include <cstdint>
#include <string>

#include "Cli.h"
#include "platform/CallingConvention.h"
#include "platform/Platform.h"

namespace sealkey {

extern "C" {
typedef void(PJ_STDCALL* PFN_CloseSession)(void* session);
typedef std::int32_t(PJ_STDCALL* PFN_GetSealCount)(void* session);
typedef bool(PJ_STDCALL* PFN_GetSealInfo)(void* session, std::int32_t sealNumber, std::int32_t outputKind,
                                          unsigned char* output, std::int32_t* length);
typedef bool(PJ_STDCALL* PFN_GetSerial)(void* session, char* serial, std::int32_t* length);
typedef bool(PJ_STDCALL* PFN_GetSignCert)(void* session, unsigned char* cert, std::uint32_t* length);
typedef bool(PJ_STDCALL* PFN_InitialSession)(void** session);
typedef std::int32_t(PJ_STDCALL* PFN_PJ_InitialSession)(void** session);
typedef bool(PJ_STDCALL* PFN_RawSignData)(void* session, const unsigned char* data, std::uint32_t dataLength,
                                          unsigned char* signature, std::uint32_t* signatureLength);
typedef bool(PJ_STDCALL* PFN_VerifyUserPin)(void* session, const char* pin);
}

// Output kinds of GetSealInfo.
constexpr std::int32_t kSealRecordOutput = 0;
constexpr std::int32_t kSealPictureOutput = 1;

// Sizes a client provides: GetSerial has no capacity argument and writes at most this much;
// RawSignData's signature always fits this.
constexpr std::size_t kSerialBufferSize = 1024;
constexpr std::size_t kSignatureBufferSize = 1024;

class ProductLibrary {
public:
    ProductLibrary() = default;
    ~ProductLibrary();
    ProductLibrary(const ProductLibrary&) = delete;
    ProductLibrary& operator=(const ProductLibrary&) = delete;

    // Loads the library and resolves all twenty exports, taking the calls of the chosen name
    // family. False with a message when the file does not load or is not the product.
    bool Load(const std::string& path, ExportFamily family, std::string& error);

    bool InitialSession(void** session) const;
    void CloseSession(void* session) const { closeSession_(session); }
    std::int32_t GetSealCount(void* session) const { return getSealCount_(session); }
    bool GetSealInfo(void* session, std::int32_t number, std::int32_t kind, unsigned char* output,
                     std::int32_t* length) const {
        return getSealInfo_(session, number, kind, output, length);
    }
    bool GetSerial(void* session, char* serial, std::int32_t* length) const { return getSerial_(session, serial, length); }
    bool GetSignCert(void* session, unsigned char* cert, std::uint32_t* length) const {
        return getSignCert_(session, cert, length);
    }
    bool VerifyUserPin(void* session, const char* pin) const { return verifyUserPin_(session, pin); }
    bool RawSignData(void* session, const unsigned char* data, std::uint32_t dataLength, unsigned char* signature,
                     std::uint32_t* signatureLength) const {
        return rawSignData_(session, data, dataLength, signature, signatureLength);
    }

private:
    pj::platform::LibraryHandle module_ = nullptr;
    ExportFamily family_ = ExportFamily::Plain;
    PFN_CloseSession closeSession_ = nullptr;
    PFN_GetSealCount getSealCount_ = nullptr;
    PFN_GetSealInfo getSealInfo_ = nullptr;
    PFN_GetSerial getSerial_ = nullptr;
    PFN_GetSignCert getSignCert_ = nullptr;
    PFN_InitialSession initialSession_ = nullptr;
    PFN_PJ_InitialSession pjInitialSession_ = nullptr;
    PFN_RawSignData rawSignData_ = nullptr;
    PFN_VerifyUserPin verifyUserPin_ = nullptr;
};

// The folder part of a path ("." when there is none) and a path joined with the separator
// this system writes.
std::string FolderOf(const std::string& path);
std::string JoinPath(const std::string& folder, const std::string& name);

// The file of the library the product names "<stem>.dll" on this system ("libX.so" natively).
std::string LibraryFile(const std::string& stem);

// --library, else the product library beside sealkey.
std::string ProductLibraryPath(const Globals& globals);

// Loads the companion libraries (log sink and picture codec) found in folder and keeps them
// loaded, so the product's and the operators' loads by bare name find these, as a Windows
// program finds the DLLs beside it.
void PreloadCompanions(const std::string& folder);

// An open session on the key the product selects, closed again when this goes.
class ClientSession {
public:
    ClientSession() = default;
    ~ClientSession();
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    // Loads the library, opens the session, reads the serial and holds it against
    // --expect-serial. 0, or an exit code after reporting.
    int Open(const Globals& globals);

    const ProductLibrary& Library() const { return library_; }
    void* Handle() const { return handle_; }
    // GBK bytes as the key reports them; empty when GetSerial failed.
    const std::string& Serial() const { return serial_; }
    bool HaveSerial() const { return haveSerial_; }

private:
    ProductLibrary library_;
    void* handle_ = nullptr;
    std::string serial_;
    bool haveSerial_ = false;
};

}  // namespace sealkey
