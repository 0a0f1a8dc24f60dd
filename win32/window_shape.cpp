// The borderless window's outline, cut from its background picture.

#include <vector>

#include "core/logfile.h"
#include "win32/main_form.h"

namespace win32 {

HRGN TMainForm::CreateRegionFromBitmap(HBITMAP Bitmap) {
    BITMAP info{};
    if (Bitmap == nullptr || ::GetObjectW(Bitmap, sizeof info, &info) == 0) {
        return nullptr;
    }
    const int width = info.bmWidth, height = info.bmHeight;
    // 24 bits per pixel, top-down, rows padded to four bytes: blue, green, red.
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = -height;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 24;
    format.bmiHeader.biCompression = BI_RGB;
    const int stride = (width * 3 + 3) & ~3;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(stride) * height);
    HDC screen = ::GetDC(nullptr);
    const int rows = ::GetDIBits(screen, Bitmap, 0, static_cast<UINT>(height), pixels.data(),
                                 &format, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, screen);
    if (rows != height) {
        return nullptr;
    }
    HRGN region = ::CreateRectRgn(0, 0, width, height);
    const unsigned char* first = pixels.data();
    const auto transparent = [&](int x, const unsigned char* row) {
        const unsigned char* pixel = row + x * 3;
        return pixel[0] == first[0] && pixel[1] == first[1] && pixel[2] == first[2];
    };
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = pixels.data() + static_cast<std::size_t>(stride) * y;
        int start = -1;
        // x == width is the end marker that closes a run reaching the right edge.
        for (int x = 0; x <= width; ++x) {
            if (x < width && transparent(x, row)) {
                if (start < 0) {
                    start = x;
                }
            } else if (start >= 0) {
                HRGN cut = ::CreateRectRgn(start, y, x, y + 1);
                ::CombineRgn(region, region, cut, RGN_DIFF);
                ::DeleteObject(cut);
                start = -1;
            }
        }
    }
    return region;
}

void TMainForm::ApplyWindowShape() {
    const auto background =
        reinterpret_cast<HBITMAP>(::SendMessageW(imgBackground, STM_GETIMAGE, IMAGE_BITMAP, 0));
    HRGN region = CreateRegionFromBitmap(background);
    if (region == nullptr) {
        // Without the picture the window stays a rectangle, which still works. The log does not
        // exist yet at this step: standard error says it.
        WriteLog("ApplyWindowShape - no background picture", TLogLevel::ERROR);
        return;
    }
    // The system owns the region from here on.
    if (::SetWindowRgn(FHandle, region, TRUE) == 0) {
        ::DeleteObject(region);
        WriteLog("ApplyWindowShape - SetWindowRgn refused the region", TLogLevel::ERROR);
    }
}

}  // namespace win32
