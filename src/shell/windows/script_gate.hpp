#pragma once

#include <string>
#include <vector>

namespace quorvan::shell::webview2_backend {

// Holds the scripts native code asks to run until the start page's own
// script has defined the hooks they call, then lets them through in order.
// The update check starts as soon as the start page begins to load, and a
// quick answer must not reach a document that cannot take it yet.
// Window thread only.
class ScriptGate {
  public:
    // True if the script may run now; otherwise it is taken and held.
    bool admit(std::string& script);

    // The start page's document is ready (or its load has ended anyway):
    // returns the held scripts in the order they came; later ones pass.
    std::vector<std::string> open();

    bool is_open() const { return open_; }

  private:
    bool open_ = false;
    std::vector<std::string> held_;
};

} // namespace quorvan::shell::webview2_backend
