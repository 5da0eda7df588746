#include "status_window.h"

#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>

#include <array>
#include <cstdlib>

namespace zorva {
namespace {

constexpr int iconSide = 32;
constexpr int iconDepth = 3;
using IconPixels = std::array<unsigned char, std::size_t{iconSide} * iconSide * iconDepth>;

// A white Z on the green of the progress bar, drawn here so that the program needs no image
// file beside it.
bool isLetter(int x, int y) {
    const bool inColumns = x >= 7 && x <= 24;
    const bool topBar = inColumns && y >= 7 && y <= 10;
    const bool bottomBar = inColumns && y >= 21 && y <= 24;
    // The diagonal from the top bar's right end to the bottom bar's left end.
    const bool diagonal = y > 10 && y < 21 && std::abs((x - 7) - (24 - 7) * (21 - y) / 10) <= 2;
    return topBar || bottomBar || diagonal;
}

IconPixels drawIcon() {
    IconPixels pixels{};
    for (int y = 0; y < iconSide; ++y) {
        for (int x = 0; x < iconSide; ++x) {
            const bool letter = isLetter(x, y);
            const std::size_t first =
                (static_cast<std::size_t>(y) * iconSide + static_cast<std::size_t>(x)) * iconDepth;
            unsigned char* pixel = &pixels[first];
            pixel[0] = letter ? 255 : 0;
            pixel[1] = letter ? 255 : 160;
            pixel[2] = letter ? 255 : 60;
        }
    }
    return pixels;
}

} // namespace

void setWindowIdentity() {
    // The class lets a desktop group the program's windows and find its launcher entry.
    Fl_Window::default_xclass("zorvaupdater");
    static const IconPixels pixels = drawIcon();
    const Fl_RGB_Image icon(pixels.data(), iconSide, iconSide, iconDepth);
    // FLTK keeps its own copy of the image.
    Fl_Window::default_icon(&icon);
}

} // namespace zorva
