// Picture sizes on Windows through GDI+, decoding straight from the bytes through a memory
// stream. GDI+ is started for the one decoding and shut down after it, so the library holds
// nothing of it between calls.
#include <windows.h>
#include <objidl.h>
#include <shlwapi.h>
#include <gdiplus.h>

#include "platform/Platform.h"

namespace pj::platform {

namespace {

class GdiplusSession {
public:
    GdiplusSession() {
        Gdiplus::GdiplusStartupInput input;
        started_ = Gdiplus::GdiplusStartup(&token_, &input, nullptr) == Gdiplus::Ok;
    }
    ~GdiplusSession() {
        if (started_) Gdiplus::GdiplusShutdown(token_);
    }
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;
    bool Started() const { return started_; }

private:
    ULONG_PTR token_ = 0;
    bool started_ = false;
};

bool MeasureStream(IStream* stream, int* width, int* height) {
    Gdiplus::GpBitmap* bitmap = nullptr;
    if (Gdiplus::DllExports::GdipCreateBitmapFromStream(stream, &bitmap) != Gdiplus::Ok || bitmap == nullptr) {
        return false;
    }
    UINT w = 0;
    UINT h = 0;
    const bool measured = Gdiplus::DllExports::GdipGetImageWidth(bitmap, &w) == Gdiplus::Ok &&
                          Gdiplus::DllExports::GdipGetImageHeight(bitmap, &h) == Gdiplus::Ok;
    Gdiplus::DllExports::GdipDisposeImage(bitmap);
    if (!measured || w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

}  // namespace

bool DecodePictureSize(const unsigned char* data, std::size_t length, int* width, int* height) {
    if (width != nullptr) *width = 0;
    if (height != nullptr) *height = 0;
    if (data == nullptr || length == 0 || length > 0x7FFFFFFF || width == nullptr || height == nullptr) return false;

    GdiplusSession gdiplus;
    if (!gdiplus.Started()) return false;
    IStream* stream = SHCreateMemStream(data, static_cast<UINT>(length));
    if (stream == nullptr) return false;
    int w = 0;
    int h = 0;
    const bool decoded = MeasureStream(stream, &w, &h);
    // The bitmap is gone before the stream is released, and both before GDI+ shuts down.
    stream->Release();
    if (!decoded) return false;
    *width = w;
    *height = h;
    return true;
}

}  // namespace pj::platform
