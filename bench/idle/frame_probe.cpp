// frame_probe: watches what an X screen shows while a window opens, and says when it showed
// something, when it showed the window's final picture, and how long it showed a picture that
// was neither the screen before nor the final one (an empty dark window, unpainted bands).
//
//   frame_probe START_FILE FOR_MS
//
// Grabs the root window as fast as the server answers (at most every 15 ms) for FOR_MS
// milliseconds, keeping a quarter-size copy of each picture that differs from the one before. The first picture is the screen
// before, the last one the final picture: the window must have settled by then. Times are
// printed in milliseconds since the wall-clock moment (epoch milliseconds) that START_FILE holds
// once the pictures are taken: the caller starts the probe, then acts and writes the moment.
//   mapped <ms>       the first picture that differs from the screen before (0.2% of it)
//   first_paint <ms>  the first picture that shows a tenth of the final picture's detail
//   settled <ms>      the picture from which on the screen stays within 1% of the final one
//   wrong <ms>        time spent showing a picture off from the final one in over 5% of the
//                     area that changes (empty window, unpainted bands, a half-built layout)
//   pictures <n>      different pictures seen
// "Detail" is the part of the final picture that differs from the screen before and from the
// interface's own dark background, so an empty dark window counts as showing none of it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr int kStep = 4;  // keep one pixel in four along each axis

struct Frame {
  std::int64_t at_ms;
  std::vector<std::uint32_t> pixels;
};

std::int64_t epoch_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool near(std::uint32_t a, std::uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8) {
    int d = static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
    if (d > 10 || d < -10) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: frame_probe START_FILE FOR_MS\n");
    return 2;
  }
  const std::int64_t until = epoch_ms() + std::atoll(argv[2]);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "frame_probe: no X display\n");
    return 1;
  }
  Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  const int width = attributes.width, height = attributes.height;
  std::vector<Frame> frames;
  std::int64_t end = 0;  // when the last picture was taken
  while (epoch_ms() < until) {
    std::int64_t taken = epoch_ms();
    XImage* image = XGetImage(display, root, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image) break;
    Frame frame{taken, {}};
    frame.pixels.reserve(static_cast<std::size_t>(width / kStep) * (height / kStep));
    for (int y = 0; y < height; y += kStep) {
      for (int x = 0; x < width; x += kStep) frame.pixels.push_back(XGetPixel(image, x, y) & 0xffffff);
    }
    XDestroyImage(image);
    // Only a changed picture is kept: a picture stays on screen until the next kept one.
    if (frames.empty() || frames.back().pixels != frame.pixels) frames.push_back(std::move(frame));
    end = taken;
    std::int64_t next = taken + 15;
    if (std::int64_t now = epoch_ms(); now < next) std::this_thread::sleep_for(std::chrono::milliseconds(next - now));
  }
  XCloseDisplay(display);
  if (frames.empty()) {
    std::fprintf(stderr, "frame_probe: the screen could not be read\n");
    return 1;
  }
  std::int64_t start = 0;
  if (std::FILE* file = std::fopen(argv[1], "r")) {
    long long at = 0;
    if (std::fscanf(file, "%lld", &at) == 1) start = at;
    std::fclose(file);
  }
  if (start == 0) {
    std::fprintf(stderr, "frame_probe: %s holds no start time\n", argv[1]);
    return 1;
  }
  for (auto& frame : frames) frame.at_ms -= start;
  end -= start;
  const Frame& before = frames.front();
  const Frame& last = frames.back();
  const std::uint32_t dark = 0x111827;
  const std::size_t n = before.pixels.size();
  std::vector<std::size_t> changing, detail;
  for (std::size_t i = 0; i < n; ++i) {
    if (near(before.pixels[i], last.pixels[i])) continue;
    changing.push_back(i);
    if (!near(last.pixels[i], dark)) detail.push_back(i);
  }
  std::int64_t mapped = -1, first_paint = -1, settled = -1, wrong = 0;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const auto& p = frames[f].pixels;
    std::size_t differs = 0, off = 0, shown = 0;
    for (std::size_t i = 0; i < n; ++i) differs += near(p[i], before.pixels[i]) ? 0 : 1;
    for (std::size_t i : changing) off += near(p[i], last.pixels[i]) ? 0 : 1;
    for (std::size_t i : detail) shown += near(p[i], last.pixels[i]) ? 1 : 0;
    if (mapped < 0 && differs * 500 >= n) mapped = frames[f].at_ms;
    if (first_paint < 0 && !detail.empty() && shown * 10 >= detail.size()) first_paint = frames[f].at_ms;
    bool close = off * 100 <= changing.size();
    if (!close) settled = -1;
    if (close && settled < 0) settled = frames[f].at_ms;
    if (mapped >= 0 && off * 20 > changing.size()) {
      wrong += (f + 1 < frames.size() ? frames[f + 1].at_ms : end) - frames[f].at_ms;
    }
  }
  std::printf("mapped %lld\nfirst_paint %lld\nsettled %lld\nwrong %lld\npictures %zu\nchanging %zu\n",
              static_cast<long long>(mapped), static_cast<long long>(first_paint), static_cast<long long>(settled),
              static_cast<long long>(wrong), frames.size(), changing.size());
  return 0;
}
