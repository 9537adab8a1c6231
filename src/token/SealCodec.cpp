/*
 * Loads the picture codec library on construction, looks up its two exports once, and forwards
 * each conversion through the stored pointers until the destructor releases the library.
 */
#include "token/SealCodec.h"

#include <cstring>

namespace pj::token {

namespace {
template <typename Fn>
Fn Resolve(platform::LibraryHandle module, const char* name) {
    void* address = platform::LookupSymbol(module, name);
    Fn fn = nullptr;
    // The pointer's bytes are copied because C++ does not guarantee a cast from an object pointer
    // to a function pointer.
    std::memcpy(&fn, &address, sizeof(fn));
    return fn;
}
}  // namespace

SealCodec::SealCodec() {
    module_ = platform::LoadLibraryByName("VIRovozoDozazer.dll");
    if (module_ == nullptr) return;
    gifToStr_ = Resolve<PFN_VNGifToStr>(module_, "VNGifToStr");
    strToGif_ = Resolve<PFN_VNStrToGif>(module_, "VNStrToGif");
}

SealCodec::~SealCodec() {
    // The function pointers lead into this library, so it stays loaded for the object's lifetime;
    // a copied object would release the same handle twice.
    if (module_ != nullptr) platform::FreeLibraryHandle(module_);
}

std::int32_t SealCodec::GifToStr(const unsigned char* gif, std::uint32_t gifLength, unsigned char* stored,
                                 std::uint32_t* storedLength) const {
    if (gifToStr_ == nullptr) return 1;
    return gifToStr_(gif, gifLength, stored, storedLength);
}

std::int32_t SealCodec::StrToGif(const unsigned char* stored, std::uint32_t storedLength, unsigned char* gif,
                                 std::uint32_t* gifLength) const {
    if (strToGif_ == nullptr) return 1;
    return strToGif_(stored, storedLength, gif, gifLength);
}

}  // namespace pj::token
