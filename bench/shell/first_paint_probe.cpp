// Starts a program, waits until the splash's logo is on the screen (bright
// pixels on the page's dark background around the centre of the 1920x1080
// display, where the centred window puts it), and prints "<milliseconds> <KiB>": the time from
// start and the resident memory of the program's whole process tree at that moment.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The page's background, #0E1117. Requiring it beside the bright pixels keeps
// a light window or a blank white view (before the page has loaded) from
// counting as the splash.
bool page_background(unsigned long p) {
    auto near = [](unsigned long channel, int want) {
        int c = static_cast<int>(channel & 0xFF);
        return c >= want - 10 && c <= want + 10;
    };
    return near(p >> 16, 0x0E) && near(p >> 8, 0x11) && near(p, 0x17);
}

bool logo_painted(Display* display) {
    constexpr int side = 140;
    XImage* image = XGetImage(display, DefaultRootWindow(display), 960 - side / 2, 540 - side / 2,
                              side, side, AllPlanes, ZPixmap);
    if (!image)
        return false;
    int bright = 0;
    int background = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            if (((p >> 16) & 0xFF) > 216 && ((p >> 8) & 0xFF) > 216 && (p & 0xFF) > 216)
                ++bright;
            else if (page_background(p))
                ++background;
        }
    XDestroyImage(image);
    return bright > 50 && background > side * side / 10;
}

// Sum of VmRSS over the process and all its descendants.
long tree_rss_kib(pid_t root) {
    std::map<pid_t, pid_t> parent;
    std::map<pid_t, long> rss;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        pid_t pid = std::atoi(entry.path().filename().c_str());
        if (pid <= 0)
            continue;
        std::ifstream status(entry.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("PPid:"))
                parent[pid] = std::atoi(line.c_str() + 5);
            else if (line.starts_with("VmRSS:"))
                rss[pid] = std::atol(line.c_str() + 6);
        }
    }
    long total = 0;
    for (const auto& [pid, kib] : rss) {
        for (pid_t p = pid; p > 1; p = parent.count(p) ? parent[p] : 0)
            if (p == root) {
                total += kib;
                break;
            }
    }
    return total;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: first_paint_probe PROGRAM [ARGS...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        execv(argv[1], argv + 1);
        _exit(127);
    }
    auto deadline = start + std::chrono::seconds(60);
    while (!logo_painted(display)) {
        if (std::chrono::steady_clock::now() > deadline || waitpid(child, nullptr, WNOHANG) != 0) {
            std::fprintf(stderr, "no first paint\n");
            kill(-child, SIGKILL);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    long kib = tree_rss_kib(child);
    std::printf("%lld %ld\n", static_cast<long long>(ms), kib);
    kill(-child, SIGTERM);
    waitpid(child, nullptr, 0);
    kill(-child, SIGKILL);
    XCloseDisplay(display);
    return 0;
}
