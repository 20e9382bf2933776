// Shows the wizard's own pages (first page, custom page, progress page at several positions,
// finish notice), the message dialog with every notice text the installer has, the quit
// confirmation and the compact setup dialog, and saves a screenshot of each scene as PNG
// into the folder given as the first argument (a Linux path). Each screenshot is read back
// and must have the size of what it shows, show the skin pictures of its background and
// controls in the state the scene puts them in, and the progress bar where the percentage
// says; every failure names its screenshot. Started at another DPI than 96 (the prefix's
// LogPixels), it shows the same scenes scaled and checks each window's scaled size and each
// control's scaled place; the pixels are compared with the skin at 96 DPI only.
//   gallery <folder>
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/handle.h"
#include "common/install_log.h"
#include "common/installer_config.h"
#include "common/path_size.h"
#include "framework/dpi.h"
#include "framework/image.h"
#include "pages/custom_page.h"
#include "pages/first_page.h"
#include "pages/message_dialogs.h"
#include "pages/progress_page.h"
#include "pages/setup_dialog.h"
#include "pages/watchers.h"
#include "pages/wizard.h"
#include "skin/backgrounds.h"
#include "skin/controls.h"
#include "skin/skin_image.h"
#include "skin/skin_rules.h"
#include "ui_support.h"

using namespace velora;
using namespace ui_support;

namespace {

std::string outputDir;
// The DPI the gallery's windows are drawn at: the system's, as Wine started it.
int galleryDpi = 96;
int missing = 0;
int failures = 0;

void Fail(const std::string& shot, const std::string& what) {
    std::printf("FAIL %s: %s\n", shot.c_str(), what.c_str());
    ++failures;
}

// ---- pictures read back

// Pixels top row first; the fourth byte is the alpha, 255 where the picture has none.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<RGBQUAD> data;

    bool Empty() const { return data.empty(); }
    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    const RGBQUAD& At(int x, int y) const { return data[static_cast<size_t>(y) * width + x]; }
};

// Every bit depth the decoder may leave (a screenshot with few colours comes as a palette
// picture) is read through GDI as 32-bit pixels.
bool ReadPixels(const Image& image, Pixels* out) {
    if (image.IsNull())
        return false;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = image.Width();
    info.bmiHeader.biHeight = -image.Height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    out->width = image.Width();
    out->height = image.Height();
    out->data.assign(static_cast<size_t>(out->width) * out->height, RGBQUAD{});
    WindowDc screen(nullptr);
    if (GetDIBits(screen.get(), image.Handle(), 0, image.Height(), out->data.data(), &info, DIB_RGB_COLORS) !=
        image.Height()) {
        out->data.clear();
        return false;
    }
    for (int y = 0; y < out->height; ++y) {
        for (int x = 0; x < out->width; ++x) {
            const BYTE* px = image.Bits() + image.Pitch() * y + image.BitsPerPixel() / 8 * x;
            out->data[static_cast<size_t>(y) * out->width + x].rgbReserved = image.HasAlpha() ? px[3] : 255;
        }
    }
    return true;
}

bool DecodeFile(const std::string& unixPath, Pixels* out) {
    std::wstring path = L"Z:";
    for (char c : unixPath)
        path.push_back(c == '/' ? L'\\' : static_cast<unsigned char>(c));
    std::string bytes;
    if (!ReadWholeFile(path.c_str(), &bytes) || bytes.empty())
        return false;
    HGLOBAL block = CopyToGlobalBlock(bytes.data(), bytes.size());
    if (!block)
        return false;
    ComPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, stream.put()))) {
        GlobalFree(block);
        return false;
    }
    Image image;
    return image.Load(stream.get()) && ReadPixels(image, out);
}

// The skin picture as the installer's resources carry it, straight colours.
const Pixels& Skin(int id) {
    static std::map<int, Pixels> loaded;
    auto found = loaded.find(id);
    if (found != loaded.end())
        return found->second;
    Image image;
    Pixels& pixels = loaded[id];
    if (LoadSkinImage(image, id, L"PNG"))
        ReadPixels(image, &pixels);
    return pixels;
}

Pixels Crop(const Pixels& from, const RECT& r) {
    Pixels out;
    if (r.left < 0 || r.top < 0 || r.right > from.width || r.bottom > from.height || r.left >= r.right ||
        r.top >= r.bottom)
        return out;
    out.width = r.right - r.left;
    out.height = r.bottom - r.top;
    for (int y = r.top; y < r.bottom; ++y)
        out.data.insert(out.data.end(), &from.At(r.left, y), &from.At(r.left, y) + out.width);
    return out;
}

// Screenshots are of a 24-bit screen, and the installer blends premultiplied colours, so
// an opaque skin pixel comes out within a step or two of the picture's own.
const int kTolerance = 3;
// Shares of compared pixels that must match; the margin is for glyphs nobody listed and
// the desktop at a dialog's cut corners.
const double kPictureShare = 0.98;
const double kBackgroundShare = 0.98;
// Fewer opaque pixels than this to compare means the table, not the window, is wrong.
const int kMinCompared = 20;
// A text, a percentage or a state change differs from what lies beneath in at least this
// many pixels (a "%" sign has about 140).
const int kMinTextPixels = 40;
// One colour over this share of a shot is an empty window.
const double kMaxOneColourShare = 0.9;

bool Near(const RGBQUAD& a, const RGBQUAD& b, int tolerance = kTolerance) {
    return std::abs(a.rgbRed - b.rgbRed) <= tolerance && std::abs(a.rgbGreen - b.rgbGreen) <= tolerance &&
           std::abs(a.rgbBlue - b.rgbBlue) <= tolerance;
}

bool IsWhite(const RGBQUAD& c) {
    return c.rgbRed == 255 && c.rgbGreen == 255 && c.rgbBlue == 255;
}

bool Inside(const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

bool InsideAny(const std::vector<RECT>& rects, int x, int y) {
    for (const RECT& r : rects) {
        if (Inside(r, x, y))
            return true;
    }
    return false;
}

std::string Describe(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
           std::to_string(r.bottom - r.top);
}

// A skin picture where a scene shows it: a control's state is a cell of its picture, the
// cells side by side and each as wide as the control.
struct Picture {
    std::string what;
    int imageId;
    RECT at;
    int cell = 0;
    int controlId = 0;  // the control that draws it, when that control's place is the picture's
};

// What a window shows, in its own coordinates.
struct Scene {
    Scene(SIZE windowSize, int backgroundId) : size(windowSize), background(backgroundId) {}

    SIZE size;
    int background;  // skin picture drawn from the window's corner, or 0
    std::vector<Picture> pictures;
    std::vector<RECT> texts;      // drawn over the background: something must differ from it
    std::vector<RECT> unchecked;  // drawn by others than the skin (the folder box, the bar)
};

void CheckNotOneColour(const std::string& shot, const Pixels& pixels) {
    std::unordered_map<DWORD, int> counts;
    int most = 0;
    for (const RGBQUAD& c : pixels.data) {
        int n = ++counts[RGB(c.rgbRed, c.rgbGreen, c.rgbBlue)];
        most = n > most ? n : most;
    }
    if (most > kMaxOneColourShare * pixels.data.size())
        Fail(shot, "one colour covers " + std::to_string(most * 100 / pixels.data.size()) + " % of it (" +
                       std::to_string(counts.size()) + " colours)");
}

void CheckPicture(const std::string& shot, const Pixels& pixels, const Picture& picture, const Scene& scene) {
    const Pixels& image = Skin(picture.imageId);
    int w = picture.at.right - picture.at.left;
    int h = picture.at.bottom - picture.at.top;
    std::string what = picture.what + " (picture " + std::to_string(picture.imageId) + " cell " +
                       std::to_string(picture.cell) + " at " + Describe(picture.at) + ")";
    if (image.Empty() || (picture.cell + 1) * w > image.width || h > image.height) {
        Fail(shot, what + ": the skin has no such cell");
        return;
    }
    int compared = 0;
    int matched = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const RGBQUAD& want = image.At(picture.cell * w + x, y);
            int sx = picture.at.left + x;
            int sy = picture.at.top + y;
            // White is the colour key of the skinned controls, and half-covered pixels
            // depend on what lies beneath.
            if (want.rgbReserved != 255 || IsWhite(want) || InsideAny(scene.unchecked, sx, sy))
                continue;
            ++compared;
            matched += pixels.Contains(sx, sy) && Near(pixels.At(sx, sy), want);
        }
    }
    if (compared < kMinCompared || matched < kPictureShare * compared)
        Fail(shot, what + ": " + std::to_string(matched) + " of " + std::to_string(compared) + " pixels match");
}

void CheckBackground(const std::string& shot, const Pixels& pixels, const Scene& scene) {
    const Pixels& image = Skin(scene.background);
    if (image.Empty()) {
        Fail(shot, "background picture " + std::to_string(scene.background) + " is missing from the skin");
        return;
    }
    int compared = 0;
    int matched = 0;
    for (int y = 0; y < pixels.height && y < image.height; ++y) {
        for (int x = 0; x < pixels.width && x < image.width; ++x) {
            const RGBQUAD& want = image.At(x, y);
            if (want.rgbReserved != 255 || InsideAny(scene.texts, x, y) || InsideAny(scene.unchecked, x, y))
                continue;
            bool covered = false;
            for (const Picture& p : scene.pictures)
                covered = covered || Inside(p.at, x, y);
            if (covered)
                continue;
            ++compared;
            matched += Near(pixels.At(x, y), want);
        }
    }
    if (compared < kMinCompared || matched < kBackgroundShare * compared)
        Fail(shot, "background (picture " + std::to_string(scene.background) + "): " + std::to_string(matched) +
                       " of " + std::to_string(compared) + " pixels match");
}

int PixelsNotLike(const Pixels& pixels, const Pixels& other, const RECT& r) {
    int differing = 0;
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            if (!pixels.Contains(x, y) || !other.Contains(x, y) || !Near(pixels.At(x, y), other.At(x, y)))
                ++differing;
        }
    }
    return differing;
}

RECT ChildRect(HWND window, int id) {
    RECT r = {};
    HWND child = GetDlgItem(window, id);
    if (!child)
        return r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

int Px(int pixels) {
    return ScaleLength(pixels, galleryDpi);
}

RECT Scaled(const RECT& r) {
    return {Px(r.left), Px(r.top), Px(r.right), Px(r.bottom)};
}

void CheckScene(const std::string& shot, HWND window, const Pixels& pixels, const Scene& scene) {
    if (pixels.width != Px(scene.size.cx) || pixels.height != Px(scene.size.cy)) {
        Fail(shot, "is " + std::to_string(pixels.width) + "x" + std::to_string(pixels.height) + ", not " +
                       std::to_string(Px(scene.size.cx)) + "x" + std::to_string(Px(scene.size.cy)));
        return;
    }
    CheckNotOneColour(shot, pixels);
    if (galleryDpi != kBaseDpi) {
        // Each control at its scaled place; the custom-install link's left edge follows the
        // folder's text, measured in the scaled font, so only its top and size are given.
        for (const Picture& p : scene.pictures) {
            if (!p.controlId)
                continue;
            RECT place = ChildRect(window, p.controlId);
            RECT want = Scaled(p.at);
            if (p.controlId == 2003)
                want = {place.left, Px(280), place.left + Px(73), Px(280) + Px(24)};
            if (!EqualRect(&place, &want))
                Fail(shot, p.what + " (control " + std::to_string(p.controlId) + ") is at " + Describe(place) +
                               ", not at " + Describe(want));
        }
        return;
    }
    if (scene.background)
        CheckBackground(shot, pixels, scene);
    for (const Picture& p : scene.pictures) {
        CheckPicture(shot, pixels, p, scene);
        RECT place = p.controlId ? ChildRect(window, p.controlId) : p.at;
        if (!EqualRect(&place, &p.at))
            Fail(shot, p.what + " (control " + std::to_string(p.controlId) + ") is at " + Describe(place) +
                           ", not at " + Describe(p.at));
    }
    for (const RECT& r : scene.texts) {
        if (scene.background && PixelsNotLike(pixels, Skin(scene.background), r) < kMinTextPixels)
            Fail(shot, "nothing is drawn over the background at " + Describe(r));
    }
}

// Two shots of one window in different states must differ where the state shows.
void CheckChanged(const std::string& shot,
                  const Pixels& pixels,
                  const std::string& before,
                  const Pixels& earlier,
                  const RECT& r,
                  const char* what) {
    if (PixelsNotLike(pixels, earlier, r) < kMinTextPixels)
        Fail(shot, std::string(what) + " at " + Describe(r) + " looks as it did in " + before);
}

Pixels SaveAndRead(const std::string& name, const std::string& importArguments) {
    std::string file = outputDir + "/" + name + ".png";
    RunUnixShell("rm -f '" + file + "'; import -window root " + importArguments + " '" + file + "'");
    Pixels pixels;
    bool ok = DecodeFile(file, &pixels);
    std::printf("%s %s\n", ok ? "saved" : "MISSING", file.c_str());
    missing += !ok;
    return pixels;
}

Pixels Shoot(HWND window, const std::string& name, const Scene& scene) {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    PumpFor(300);
    RECT r;
    GetWindowRect(window, &r);
    char crop[96];
    std::snprintf(crop, sizeof crop, "%ldx%ld+%ld+%ld", r.right - r.left, r.bottom - r.top, r.left, r.top);
    Pixels pixels = SaveAndRead(name, std::string("-crop ") + crop + " +repage");
    if (!pixels.Empty())
        CheckScene(name, window, pixels, scene);
    return pixels;
}

Pixels ShootScreen(const char* name) {
    Pixels pixels = SaveAndRead(name, "");
    if (pixels.Empty())
        return pixels;
    if (pixels.width != GetSystemMetrics(SM_CXSCREEN) || pixels.height != GetSystemMetrics(SM_CYSCREEN))
        Fail(name,
             "is " + std::to_string(pixels.width) + "x" + std::to_string(pixels.height) + ", not the screen's size");
    CheckNotOneColour(name, pixels);
    return pixels;
}

// A window's part of a screenshot of the whole screen, checked as a shot of its own.
void CheckWithin(const Pixels& screen, const char* screenName, HWND window, const char* what, const Scene& scene) {
    RECT r;
    GetWindowRect(window, &r);
    std::string shot = std::string(screenName) + " (" + what + ")";
    Pixels part = Crop(screen, r);
    if (part.Empty()) {
        Fail(shot, "the window at " + Describe(r) + " is not wholly on the screen");
        return;
    }
    CheckScene(shot, window, part, scene);
}

// ---- what each window shows

const RECT kLogo = {13, 13, 233, 48};
const RECT kMinimise = {480, 13, 510, 33};
const RECT kClose = {510, 13, 540, 33};

// The custom-install link follows the folder's text sideways, so its left edge comes from
// the page.
Scene FirstPageScene(HWND page, int hovered, bool ticked) {
    int linkLeft = ChildRect(page, 2003).left;
    RECT link = {linkLeft, 280, linkLeft + 73, 304};
    Scene s({kPageWidth, kPageHeight}, 201);
    s.pictures = {
        {"logo", 202, kLogo},
        {"headline", 227, {155, 97, 395, 170}},
        {"one-click install button", 206, {174, 193, 378, 259}, hovered == 2000, 2000},
        {"minimise button", 207, kMinimise, 0, 2001},
        {"close button", 205, kClose, hovered == 2002, 2002},
        {"agreement box", 208, {16, 369, 29, 382}, ticked},
        {"custom install link", 209, link, hovered == 2003, 2003},
    };
    s.texts = {
        {33, 368, 106, 385},   // agreement caption
        {111, 368, 163, 385},  // licence link
        {84, 282, 385, 304},   // folder
        {300, 366, 540, 390},  // credit and publisher note
    };
    return s;
}

Scene CustomPageScene(int hovered) {
    Scene s({kPageWidth, kPageHeight}, 201);
    s.pictures = {
        {"logo", 202, kLogo},
        {"minimise button", 207, kMinimise, 0, 2001},
        {"close button", 205, kClose, hovered == 2002, 2002},
        {"folder frame", 210, {110, 145, 421, 177}},
        {"browse button", 211, {421, 145, 497, 177}, hovered == 2007, 2007},
        {"install button", 212, {350, 230, 494, 278}, hovered == 2008, 2008},
        {"shortcut box", 208, {105, 216, 118, 229}, 1},
        {"autorun box", 208, {105, 241, 118, 254}, 1},
        {"back button", 214, {20, 360, 70, 384}, hovered == 2011, 2011},
    };
    s.texts = {
        {45, 145, 110, 175},   // "install to"
        {122, 215, 240, 230},  // shortcut caption
        {122, 240, 240, 255},  // autorun caption
    };
    s.unchecked = {{118, 152, 412, 175}};  // the folder box
    return s;
}

const RECT kPercent = {25, 270, 82, 310};
const RECT kEndCap = {519, 341, 524, 354};
// The track picture lies under the whole bar and a pixel round it.
const int kTrackLeft = 25;
const int kTrackRight = 525;

// The bar, from its track's left end on, is checked apart (CheckProgressBar).
Scene ProgressPageScene() {
    Scene s({kPageWidth, kPageHeight}, 201);
    s.pictures = {
        {"logo", 202, kLogo},
        {"illustration", 226, {30, 100, 500, 270}},
        {"bar's left end", 218, {26, kBarTop, kBarLeft, kBarTop + kBarHeight}},
    };
    s.texts = {
        kPercent,
        {85, 272, 112, 302},  // "%"
        {25, 308, 160, 328},  // "installing Velora"
    };
    s.unchecked = {{kBarLeft, kBarTop - 1, kTrackRight, kBarTop + kBarHeight + 1}};
    return s;
}

Scene MessageScene(bool yesNo, bool hovered) {
    Scene s({300, 150}, 215);
    if (yesNo)
        s.pictures = {{"yes button", 228, {70, 100, 142, 126}, hovered, 1},
                      {"no button", 229, {160, 100, 232, 126}, 0, 2}};
    else
        s.pictures = {{"OK button", 230, {114, 100, 186, 126}, hovered, 1}};
    s.texts = {{30, 25, 270, 90}};
    return s;
}

Scene QuitScene(bool hovered) {
    Scene s({300, 150}, 215);
    s.pictures = {{"continue button", 217, {70, 80, 142, 106}, 0, 1},
                  {"quit button", 216, {160, 80, 232, 106}, hovered, 2}};
    s.texts = {{65, 35, 260, 62}};
    return s;
}

// Xvfb has no compositor, so the notice's 60 % opacity does not show in a screenshot.
Scene FinishScene() {
    return Scene({306, 93}, 225);
}

Scene SetupScene(bool startHovered) {
    Scene s({400, 300}, 233);
    s.pictures = {
        {"start button", 234, {127, 200, 273, 246}, startHovered, CSetupDlg::kStartId},
        {"close button", 235, {370, 1, 399, 30}, 0, CSetupDlg::kCloseId},
        {"icon box", 208, {116, 263, 129, 276}, 1},
    };
    s.texts = {{116, 260, 289, 276}};  // the option, on its own colour
    return s;
}

// The track is a half-transparent picture over the page; where the bar has not reached, the
// page shows it blended.
bool ShowsTrack(const Pixels& shot, int x, int y) {
    const Pixels& page = Skin(201);
    const Pixels& track = Skin(213);
    const int trackTop = kBarTop - 1;
    if (track.Empty() || !track.Contains(x - kTrackLeft, y - trackTop) || !page.Contains(x, y))
        return false;
    const RGBQUAD& t = track.At(x - kTrackLeft, y - trackTop);
    const RGBQUAD& p = page.At(x, y);
    int a = t.rgbReserved;
    RGBQUAD want = {};
    want.rgbRed = static_cast<BYTE>((t.rgbRed * a + p.rgbRed * (255 - a)) / 255);
    want.rgbGreen = static_cast<BYTE>((t.rgbGreen * a + p.rgbGreen * (255 - a)) / 255);
    want.rgbBlue = static_cast<BYTE>((t.rgbBlue * a + p.rgbBlue * (255 - a)) / 255);
    return Near(shot.At(x, y), want, kTolerance + 1);
}

bool AllRows(const std::function<bool(int y)>& row) {
    for (int y = 0; y < kBarHeight; ++y) {
        if (!row(y))
            return false;
    }
    return true;
}

// The bar at a percentage: fill from the left end to the head, one of the head's three
// frames, the track after it. At percentage p the bar has run 4.8 p pixels, and the head
// catches up with the run at least every twelfth tick (19.2 pixels); past kBarHeadLast the
// bar is full and headless. A complete bar ends in its end cap.
void CheckProgressBar(const std::string& shot, const Pixels& pixels, int percent, bool complete) {
    if (pixels.width != kPageWidth || pixels.height != kPageHeight)
        return;
    const Pixels& fill = Skin(219);
    if (fill.Empty()) {
        Fail(shot, "the bar's fill picture 219 is missing from the skin");
        return;
    }
    const int barEnd = kBarLeft + kBarFullWidth;
    int trackFrom = barEnd;
    for (int x = kBarLeft; x < barEnd; ++x) {
        if (AllRows([&](int y) { return ShowsTrack(pixels, x, kBarTop + y); })) {
            trackFrom = x;
            break;
        }
    }
    bool full = trackFrom == barEnd;
    int headX = full ? barEnd : trackFrom - kBarHeadWidth;
    if (full)
        std::printf("%s: the bar is full\n", shot.c_str());
    else
        std::printf("%s: the bar's head is at x %d\n", shot.c_str(), headX);
    int fillEnd = full && complete ? kEndCap.left : headX;
    for (int x = kBarLeft; x < fillEnd; ++x) {
        if (!AllRows([&](int y) { return Near(pixels.At(x, kBarTop + y), fill.At(0, y)); })) {
            Fail(shot, "the bar's fill is broken at x " + std::to_string(x) + " (its head is at " +
                           std::to_string(headX) + ")");
            break;
        }
    }
    // The end cap, a control of its own, is shown over the bar's last pixels once it is complete.
    int trackStart = trackFrom;
    if (complete) {
        Scene capOnly({kPageWidth, kPageHeight}, 0);
        CheckPicture(shot, pixels, {"bar's end cap", 220, kEndCap}, capOnly);
        trackStart = kEndCap.right;
    }
    for (int x = trackStart; x < kTrackRight; ++x) {
        if (!AllRows([&](int y) { return ShowsTrack(pixels, x, kBarTop + y); })) {
            Fail(shot, "the bar's track is covered at x " + std::to_string(x));
            break;
        }
    }
    double run = 4.8 * percent;
    int lowest = kBarLeft + static_cast<int>(std::floor(run)) - 20;
    int highest = kBarLeft + static_cast<int>(std::ceil(run)) + 1;
    if (complete && !full) {
        Fail(shot, "the complete bar stops at x " + std::to_string(headX));
    } else if (full && highest <= kBarHeadLast) {
        Fail(shot, "the bar is full at " + std::to_string(percent) + " %");
    } else if (!full && (headX < (lowest > kBarLeft ? lowest : kBarLeft) || headX > highest)) {
        Fail(shot, "the bar's head is at x " + std::to_string(headX) + " at " + std::to_string(percent) +
                       " %, not within " + std::to_string(lowest) + ".." + std::to_string(highest));
    }
    if (full)
        return;
    int bestMatched = -1;
    int compared = kBarHeadWidth * kBarHeight;
    for (int frame : {221, 222, 223}) {
        const Pixels& head = Skin(frame);
        int matched = 0;
        for (int y = 0; y < kBarHeight && !head.Empty(); ++y) {
            for (int x = 0; x < kBarHeadWidth; ++x)
                matched += Near(pixels.At(headX + x, kBarTop + y), head.At(x, y));
        }
        bestMatched = matched > bestMatched ? matched : bestMatched;
    }
    if (bestMatched < kPictureShare * compared)
        Fail(shot, "the bar's head at x " + std::to_string(headX) + " is none of pictures 221-223 (best: " +
                       std::to_string(bestMatched) + " of " + std::to_string(compared) + " pixels)");
}

std::string At(POINT p) {
    return std::to_string(p.x) + " " + std::to_string(p.y);
}

const DWORD kButton = WS_CHILD | WS_VISIBLE | SS_NOTIFY;

// ---- the real pages

const char kShownInstallDir[] = "C:\\Program Files (x86)\\velora";
const char kLongInstallDir[] =
    "C:\\Program Files (x86)\\Velora Network Accelerator\\Release Candidates\\Evaluation Copies\\velora";
const int kProgressPeriodMs = 30;
// The finish notice fades in to 60 % and no further.
const int kFinishFullAlpha = 153;

// The pages end the process themselves, with exit code 0, when their last fade ends; a
// gallery ended that way has not shot every scene and must not pass.
bool allScenesShot = false;
int stalled = 0;

void RefuseEarlyEnd() {
    if (allScenesShot)
        return;
    std::printf("a page ended the gallery before its last scene\n");
    std::fflush(stdout);
    _exit(3);
}

// Dispatches one message at a time, so that the caller can stop a page's timers between
// two of its ticks.
bool StepUntil(const std::function<bool()>& reached, const char* what, DWORD timeoutMs = 20000) {
    DWORD start = GetTickCount();
    while (!reached()) {
        if (GetTickCount() - start >= timeoutMs) {
            std::printf("STALLED waiting for %s\n", what);
            ++stalled;
            return false;
        }
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        } else {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
    }
    return true;
}

// The window's alpha, or -1 while no fade has set one.
int Alpha(HWND window) {
    BYTE alpha = 0;
    DWORD flags = 0;
    if (!GetLayeredWindowAttributes(window, nullptr, &alpha, &flags) || !(flags & LWA_ALPHA))
        return -1;
    return alpha;
}

// Stops a page where it stands: its next fade or progress tick would carry it on towards
// the end of the wizard, which ends the process.
void Freeze(HWND page) {
    for (UINT_PTR id : {TIMER_FADE_IN, TIMER_FADE_OUT, TIMER_FADE_OUT_BACK, TIMER_FADE_OUT_QUIT, TIMER_PROGRESS})
        KillTimer(page, id);
}

// Creates a page modeless at `at` (or where it places itself) and shows it; returns once
// its fade-in has reached `fullAlpha`, right after the tick that ended the fade.
HWND ShowFaded(Dialog& page, const char* name, int fullAlpha = 255, const POINT* at = nullptr) {
    HWND window = page.Create(nullptr);
    if (at)
        SetWindowPos(window, nullptr, at->x, at->y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(window, at ? SW_SHOWNA : SW_SHOW);
    StepUntil([&] { return Alpha(window) == fullAlpha; }, name);
    return window;
}

void SetInstallDir(const char* dir) {
    std::memset(installOptions.installDir, 0, sizeof installOptions.installDir);
    std::strncpy(installOptions.installDir, dir, sizeof installOptions.installDir - 1);
}

// The progress page starts the real install worker. Within this scope the worker gets a
// folder of 259 characters under C:\velora-gallery, which leaves no room for the separator
// it appends: it logs one line and installs nothing, so no files, registry entries or
// shortcuts land in the prefix the other tests share. The log is put back as it was.
class InertInstall {
public:
    InertInstall() {
        logExisted_ = ReadWholeFile(kInstallLogPath, &log_);
        std::string dir = "C:\\velora-gallery\\";
        dir.append(kPathBytes - 1 - dir.size(), 'x');
        SetInstallDir(dir.c_str());
        installOptions.installDone.store(0);
    }
    ~InertInstall() {
        for (int i = 0; i < 500 && !installOptions.installDone.load(); ++i)
            Sleep(10);
        if (!logExisted_) {
            DeleteFileW(kInstallLogPath);
            return;
        }
        UniqueFile file(
            CreateFileW(kInstallLogPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (file.valid() && !log_.empty())
            WriteFile(file.get(), log_.data(), static_cast<DWORD>(log_.size()), &written, nullptr);
    }
    InertInstall(const InertInstall&) = delete;
    InertInstall& operator=(const InertInstall&) = delete;

private:
    bool logExisted_ = false;
    std::string log_;
};

// Follows the progress page as another program would: the page posts it each percentage
// it shows.
class PercentWatcher {
public:
    PercentWatcher() : window_(WS_POPUP, 0, 0, 1, 1) {
        window_.handler = [this](HWND, UINT m, WPARAM w, LPARAM, LRESULT* r) {
            if (m != WM_WATCHER_NOTIFY)
                return false;
            percent = static_cast<int>(w);
            *r = 0;
            return true;
        };
        AddWatcher(window_.hwnd);
    }
    ~PercentWatcher() { RemoveWatcher(window_.hwnd); }
    PercentWatcher(const PercentWatcher&) = delete;
    PercentWatcher& operator=(const PercentWatcher&) = delete;

    int percent = -1;

private:
    TestWindow window_;
};

// Lets the progress page run from where it stands until the watcher has seen `percent`,
// and stops it there.
void RunProgressTo(HWND page, const PercentWatcher& watcher, int percent) {
    SetTimer(page, TIMER_PROGRESS, kProgressPeriodMs, nullptr);
    StepUntil([&] { return watcher.percent >= percent; }, "a percentage of the progress page");
    Freeze(page);
}

// The compact setup dialog is not built yet; its background and controls are.
class Compact {
public:
    Compact(int x, int y) : frame(WS_POPUP, x, y, Px(400), Px(300)) {
        frame.handler = [](HWND window, UINT m, WPARAM w, LPARAM, LRESULT* r) {
            if (m != WM_ERASEBKGND)
                return false;
            Image image;
            LoadSkinImageAt(image, 233, galleryDpi);
            image.BitBlt(reinterpret_cast<HDC>(w), 0, 0, Px(400), Px(300), 0, 0, SRCCOPY);
            (void)window;
            *r = 0;
            return true;
        };
        start.Create(frame.hwnd, Scaled({127, 200, 273, 246}), L"", kButton, 0, 6, 234);
        close.Create(frame.hwnd, Scaled({370, 1, 399, 30}), L"", kButton, 0, 7, 235);
        icons.Create(frame.hwnd, Scaled({116, 260, 289, 276}), L"autorun", kButton, 0, 2009,
                     L"生成桌面图标和任务栏图标");
    }
    TestWindow frame;
    CPngButton start, close;
    CCheckButton2 icons;
};

HWND ShowModeless(Dialog& dialog) {
    HWND window = dialog.Create(nullptr);
    ShowWindow(window, SW_SHOWNA);
    return window;
}

void Hover(HWND control) {
    RECT r;
    GetClientRect(control, &r);
    Xdotool("mousemove " + At(ClientToScreenPoint(control, r.right / 2, r.bottom / 2)));
    PumpFor(300);
}

void MouseAway() {
    Xdotool("mousemove 1270 1010");
    // Wine hears of the pointer only over its own windows and may still believe it to be
    // at the screen's centre, where a page shown now would light up its button; asked for
    // the position, it reads the display's.
    bool seen = PumpUntil(
        [] {
            POINT p = {};
            return GetCursorPos(&p) && p.x == 1270 && p.y == 1010;
        },
        2000);
    if (!seen)
        std::printf("Wine does not see the pointer at 1270,1010; buttons may show it hovering\n");
    PumpFor(100);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::printf("usage: gallery <linux folder for the screenshots>\n");
        return 2;
    }
    for (const wchar_t* c = argv[1]; *c; ++c)
        outputDir.push_back(static_cast<char>(*c));
    RunUnixShell("mkdir -p '" + outputDir + "'");
    galleryDpi = WindowDpi(nullptr);
    std::printf("the gallery's windows are drawn at %d DPI\n", galleryDpi);
    std::atexit(RefuseEarlyEnd);
    MouseAway();

    {
        SetInstallDir(kShownInstallDir);
        FirstMainDlg first;
        HWND page = ShowFaded(first, "the first page");
        Pixels plain = Shoot(page, "first_page", FirstPageScene(page, 0, true));
        struct {
            int id;
            const char* name;
            const char* what;
        } hovers[] = {
            {2000, "first_page_express_hover", "the one-click install button"},
            {2003, "first_page_custom_hover", "the custom install link"},
            {2002, "first_page_close_hover", "the close button"},
        };
        for (const auto& h : hovers) {
            Hover(GetDlgItem(page, h.id));
            Pixels hovered = Shoot(page, h.name, FirstPageScene(page, h.id, true));
            CheckChanged(h.name, hovered, "first_page", plain, ChildRect(page, h.id), h.what);
        }
        MouseAway();
        Xdotool("mousemove " + At(ClientToScreenPoint(GetDlgItem(page, 2004), 6, 8)) + " click 1");
        PumpFor(200);
        MouseAway();
        Pixels unticked = Shoot(page, "first_page_unticked", FirstPageScene(page, 0, false));
        CheckChanged("first_page_unticked", unticked, "first_page", plain, ChildRect(page, 2004), "the agreement box");

        // The wizard hides the first page before the custom page comes, centred on it.
        ShowWindow(page, SW_HIDE);
        SecondMainDlg custom(page);
        HWND customPage = ShowFaded(custom, "the custom page");
        Pixels customPlain = Shoot(customPage, "custom_page", CustomPageScene(0));
        struct {
            int id;
            const char* name;
            const char* what;
        } customHovers[] = {
            {2008, "custom_page_install_hover", "the install button"},
            {2007, "custom_page_browse_hover", "the browse button"},
            {2011, "custom_page_back_hover", "the back button"},
        };
        for (const auto& h : customHovers) {
            Hover(GetDlgItem(customPage, h.id));
            Pixels hovered = Shoot(customPage, h.name, CustomPageScene(h.id));
            CheckChanged(h.name, hovered, "custom_page", customPlain, ChildRect(customPage, h.id), h.what);
        }
        MouseAway();
    }
    {
        // A folder wider than the page's line is shortened, and the custom link follows it.
        SetInstallDir(kLongInstallDir);
        FirstMainDlg first;
        HWND page = ShowFaded(first, "the first page with a long folder");
        Shoot(page, "first_page_long_folder", FirstPageScene(page, 0, true));
        ShowWindow(page, SW_HIDE);
        SecondMainDlg custom(page);
        Shoot(ShowFaded(custom, "the custom page with a long folder"), "custom_page_long_folder", CustomPageScene(0));
    }
    {
        InertInstall inert;
        PercentWatcher watcher;
        ThirdMainDlg progress;
        HWND page = ShowFaded(progress, "the progress page");
        // The end of the fade-in has just started the progress.
        Freeze(page);
        std::string before = "progress_0";
        Pixels earlier = Shoot(page, before, ProgressPageScene());
        CheckProgressBar(before, earlier, 0, false);
        struct {
            int percent;
            const char* name;
        } stops[] = {{5, "progress_5"}, {42, "progress_42"}, {94, "progress_94"}, {99, "progress_99"}};
        for (const auto& s : stops) {
            RunProgressTo(page, watcher, s.percent);
            std::printf("%s shows %d %%\n", s.name, watcher.percent);
            Pixels shot = Shoot(page, s.name, ProgressPageScene());
            CheckProgressBar(s.name, shot, watcher.percent, false);
            CheckChanged(s.name, shot, before, earlier, Scaled(kPercent), "the percentage");
            before = s.name;
            earlier = std::move(shot);
        }
        // A complete bar starts the fade-out, whose end opens the finish notice; the page is
        // stopped after its first step and shown whole again.
        SetTimer(page, TIMER_PROGRESS, kProgressPeriodMs, nullptr);
        StepUntil([&] { return Alpha(page) >= 0 && Alpha(page) < 255; }, "the progress page's end");
        Freeze(page);
        SetLayeredWindowAttributes(page, 0, 255, LWA_ALPHA);
        Pixels done = Shoot(page, "progress_100", ProgressPageScene());
        CheckProgressBar("progress_100", done, 100, true);
        CheckChanged("progress_100", done, before, earlier, Scaled(kPercent), "the percentage");
    }
    {
        TestWindow owner(WS_POPUP, 40, 40, 550, 400);
        struct {
            const wchar_t* text;
            int form;
            const char* name;
        } messages[] = {
            {L"安装程序检测到Velora正在运行\n是否关闭程序继续安装？", CCommonDlg::kYesNo, "message_yes_no"},
            {L"您未选择同意许可协议\n请选择同意后才能安装", 0, "message_ok"},
            {L"磁盘空间不够\n请选择其它安装路径\n确保磁盘有42M的空间", 0, "message_three_lines"},
            {L"磁盘空间不够\n请选择其它安装路径\n确保磁盘有20M的空间", 0, "message_no_space_first_page"},
            {L"安装路径不存在\n请设置安装路径", 0, "message_no_folder_first_page"},
            {L"文件夹已经存在\n是否覆盖原有内容", CCommonDlg::kYesNo, "message_existing_folder"},
            {L"安装路径不存在\n请重新设置安装路径", 0, "message_no_folder_custom_page"},
            {L"安装路径存在非法字符串\n路径名称中不能包含以下字符\n/ : * ? \" < > |", 0, "message_illegal_characters"},
            {L"Velora安装程序已经在运行\n只能运行一个", 0, "message_already_running"},
        };
        for (const auto& m : messages) {
            CCommonDlg dialog(m.text, m.form);
            HWND window = ShowModeless(dialog);
            bool yesNo = m.form == CCommonDlg::kYesNo;
            Pixels plain = Shoot(window, m.name, MessageScene(yesNo, false));
            Hover(GetDlgItem(window, 1));
            std::string name = std::string(m.name) + "_hover";
            Pixels hovered = Shoot(window, name, MessageScene(yesNo, true));
            CheckChanged(name, hovered, m.name, plain, ChildRect(window, 1), "the first button");
            MouseAway();
            dialog.DestroyWindow();
        }
        CQuitDlg quit;
        HWND window = ShowModeless(quit);
        Pixels plain = Shoot(window, "quit", QuitScene(false));
        Hover(GetDlgItem(window, 2));
        Pixels hovered = Shoot(window, "quit_hover", QuitScene(true));
        CheckChanged("quit_hover", hovered, "quit", plain, ChildRect(window, 2), "the quit button");
        MouseAway();
        quit.DestroyWindow();
    }
    {
        // The end of the fade-in starts the fade-out, whose end starts the product and ends
        // the process; the notice is stopped at its fullest.
        CFinishDlg finish;
        HWND notice = ShowFaded(finish, "the finish notice", kFinishFullAlpha);
        Freeze(notice);
        Shoot(notice, "finish_notice", FinishScene());
    }
    {
        Compact compact(200, 200);
        ShowWindow(compact.frame.hwnd, SW_SHOW);
        Pixels plain = Shoot(compact.frame.hwnd, "compact_setup", SetupScene(false));
        Hover(compact.start.hwnd());
        Pixels hovered = Shoot(compact.frame.hwnd, "compact_setup_start_hover", SetupScene(true));
        CheckChanged("compact_setup_start_hover", hovered, "compact_setup", plain,
                     ChildRect(compact.frame.hwnd, CSetupDlg::kStartId), "the start button");
        MouseAway();
    }
    {
        // The compact variant's setup dialog itself, modeless, where it places itself.
        CSetupDlg setup;
        HWND window = ShowModeless(setup);
        Shoot(window, "setup_dialog", SetupScene(false));
        setup.DestroyWindow();
    }
    if (galleryDpi != kBaseDpi) {
        // The windows of the overview lie side by side at 96 DPI only: scaled, they would
        // not fit on the screen without covering each other.
        std::printf("no overview at %d DPI\n", galleryDpi);
    } else {
        // Everything at once, as one overview of the screen.
        SetInstallDir(kShownInstallDir);
        const POINT firstAt = {0, 0}, customAt = {560, 0}, progressAt = {0, 410}, finishAt = {960, 420};
        FirstMainDlg first;
        HWND firstPage = ShowFaded(first, "the first page", 255, &firstAt);
        SecondMainDlg custom(firstPage);
        ShowFaded(custom, "the custom page", 255, &customAt);
        InertInstall inert;
        PercentWatcher watcher;
        ThirdMainDlg progress;
        HWND progressPage = ShowFaded(progress, "the progress page", 255, &progressAt);
        Freeze(progressPage);
        RunProgressTo(progressPage, watcher, 55);
        CFinishDlg finish;
        Freeze(ShowFaded(finish, "the finish notice", kFinishFullAlpha, &finishAt));
        CCommonDlg message(L"文件夹已经存在\n是否覆盖原有内容", CCommonDlg::kYesNo);
        CQuitDlg quit;
        HWND m = ShowModeless(message);
        HWND q = ShowModeless(quit);
        SetWindowPos(m, nullptr, 600, 430, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(q, nullptr, 600, 600, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        for (HWND w : {firstPage, custom.hwnd(), progressPage, finish.hwnd(), m, q})
            RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        PumpFor(300);
        Pixels screen = ShootScreen("overview");
        if (!screen.Empty()) {
            // The windows lie side by side, none over another.
            CheckWithin(screen, "overview", firstPage, "first page", FirstPageScene(firstPage, 0, true));
            CheckWithin(screen, "overview", custom.hwnd(), "custom page", CustomPageScene(0));
            CheckWithin(screen, "overview", progressPage, "progress page", ProgressPageScene());
            CheckWithin(screen, "overview", finish.hwnd(), "finish notice", FinishScene());
            CheckWithin(screen, "overview", m, "message", MessageScene(true, false));
            CheckWithin(screen, "overview", q, "quit", QuitScene(false));
            RECT r;
            GetWindowRect(progressPage, &r);
            CheckProgressBar("overview (progress page)", Crop(screen, r), watcher.percent, false);
        }
        message.DestroyWindow();
        quit.DestroyWindow();
    }
    std::printf("%d screenshot(s) missing, %d scene(s) stalled, %d check(s) failed\n", missing, stalled, failures);
    allScenesShot = true;
    return missing == 0 && stalled == 0 && failures == 0 ? 0 : 1;
}
