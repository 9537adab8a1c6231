// Reading GIFs back through the Windows imaging component, from memory. Its GIF frames come as
// 8-bit palette indexes with the colour table the frame uses.
#include <windows.h>
#include <wincodec.h>

#include "gif/Gif.h"

namespace pj::gif {

namespace {

// Releases a COM interface when it goes.
template <class T>
class Held {
public:
    Held() = default;
    ~Held() {
        if (p_ != nullptr) p_->Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    // Hands the address of the bare pointer to a creating call. Nothing held before is released
    // here, so it is meant for an empty holder that is filled once.
    T** Out() { return &p_; }
    T* operator->() const { return p_; }
    T* Get() const { return p_; }

private:
    T* p_ = nullptr;
};

class ComSession {
public:
    // A thread that already has COM in the same mode still gets a success code, which needs its
    // own CoUninitialize. When the thread runs in another mode the call fails; COM stays usable
    // there, but the destructor must then leave the other owner's initialization alone.
    ComSession() : started_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComSession() {
        if (started_) CoUninitialize();
    }
    ComSession(const ComSession&) = delete;
    ComSession& operator=(const ComSession&) = delete;

private:
    bool started_;
};

bool DecodeFrame(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, Picture& out) {
    UINT width = 0;
    UINT height = 0;
    WICPixelFormatGUID format{};
    // Any other pixel format has no palette indexes to return. The limit of 0xFFFF is the largest
    // size GIF can state, and it keeps the buffer size within a UINT: 65535 * 65535 is 4294836225,
    // just under 2^32.
    if (FAILED(frame->GetSize(&width, &height)) || FAILED(frame->GetPixelFormat(&format)) ||
        !IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed) || width == 0 || height == 0 || width > 0xFFFF ||
        height > 0xFFFF) {
        return false;
    }
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
    // One byte per pixel and no padding between rows, so the stride is simply the width, which is
    // the layout Picture wants.
    if (FAILED(frame->CopyPixels(nullptr, width, static_cast<UINT>(pixels.size()), pixels.data()))) return false;

    Held<IWICPalette> palette;
    if (FAILED(factory->CreatePalette(palette.Out())) || FAILED(frame->CopyPalette(palette.Get()))) return false;
    UINT count = 0;
    if (FAILED(palette->GetColorCount(&count)) || count == 0 || count > 256) return false;
    std::vector<WICColor> colours(count);
    UINT got = 0;
    if (FAILED(palette->GetColors(count, colours.data(), &got))) return false;
    // Each call that can fail is behind this point, so a false result leaves out as it was.
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.palette.clear();
    for (UINT i = 0; i < got; ++i) {
        // A WICColor is alpha, red, green, blue from the top byte down, and the casts drop what
        // lies above each byte: 0xFF102030 is stored as 0x10, 0x20, 0x30.
        const WICColor argb = colours[i];
        out.palette.insert(out.palette.end(), {static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
                                               static_cast<std::uint8_t>(argb)});
    }
    out.pixels = std::move(pixels);
    return true;
}

}  // namespace

bool Decode(const std::vector<std::uint8_t>& gif, Picture& out) {
    // The upper bound lets the size pass to the stream as a DWORD without loss.
    if (gif.empty() || gif.size() > 0x7FFFFFFF) return false;
    // Declared before the interface holders so that it is destroyed after them: each interface
    // must be released before COM is shut down on this thread.
    ComSession com;
    Held<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.Out())))) {
        return false;
    }
    Held<IWICStream> stream;
    // The stream reads straight from gif's bytes without copying them, so gif has to outlive it;
    // the const_cast only satisfies the call's signature.
    if (FAILED(factory->CreateStream(stream.Out())) ||
        FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(gif.data()), static_cast<DWORD>(gif.size())))) {
        return false;
    }
    Held<IWICBitmapDecoder> decoder;
    if (FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.Out()))) {
        return false;
    }
    Held<IWICBitmapFrameDecode> frame;
    if (FAILED(decoder->GetFrame(0, frame.Out()))) return false;
    return DecodeFrame(factory.Get(), frame.Get(), out);
}

}  // namespace pj::gif
