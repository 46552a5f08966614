#pragma once

#include "config/app_config.hpp"

#include <functional>
#include <windows.h>

namespace quorvan::shell::webview2_backend {

// The program's one top-level window and the child window that carries the
// web view. Lives on the window thread.
class MainWindow {
  public:
    // Creates, centres and shows the window. `on_destroyed` runs when the
    // user has closed it.
    MainWindow(const WindowSettings& settings, std::function<void()> on_destroyed);
    ~MainWindow();

    HWND window() const { return window_; }
    // Null once a page has closed its web view.
    HWND host() const { return host_; }

    // Called when the host's size changes.
    void on_host_resized(std::function<void(RECT)> resized) { host_resized_ = std::move(resized); }

    // The page asked to close: the web view goes, the window stays.
    void destroy_host();

    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

  private:
    static LRESULT CALLBACK procedure(HWND, UINT, WPARAM, LPARAM);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

    const WindowSettings& settings_;
    std::function<void()> on_destroyed_;
    std::function<void(RECT)> host_resized_;
    HBRUSH background_ = nullptr;
    HWND window_ = nullptr;
    HWND host_ = nullptr;
};

} // namespace quorvan::shell::webview2_backend
