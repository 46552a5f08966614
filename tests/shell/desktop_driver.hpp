#pragma once

#include "shell_test_fixture.hpp"

#include <string>

namespace quorvan::shell::testing {

// Drives the window from outside this process, as a user would: xdotool's
// keys, clicks and wheel on the X display, screenshots with ImageMagick.
// Every command runs while the fixture's main loop keeps turning.
class DesktopFixture : public ShellFixture {
  protected:
    void SetUp() override;

    // Runs a shell command, pumping the main loop until it ends; its output.
    std::string outside(const std::string& command);

    // Focuses the main window and sends xdotool key names ("ctrl+f F5").
    void keys(const std::string& names);
    // Types text into whatever has the keyboard.
    void type(const std::string& text);
    // Clicks the centre of the page's first element matching `selector`,
    // with the modifiers held ("ctrl", "shift" or empty).
    void click(const std::string& selector, const std::string& modifiers = "", int button = 1);

    // A screenshot of the whole screen, kept under the build folder; its path.
    std::string screenshot(const std::string& name);

    // The X window of a realised widget's top-level, for xdotool.
    static unsigned long xid_of(GtkWidget* widget);

    // Whether a visible top-level window of this process has this title.
    bool window_titled(const std::string& title);

    // The web app is served by `web_app_`; the configuration says so.
    void configure(AppConfig& config) override;

    HttpsPages web_app_;
};

} // namespace quorvan::shell::testing
