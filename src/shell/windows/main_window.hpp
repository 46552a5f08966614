#pragma once

#include "config/app_config.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <windows.h>

namespace quorvan::shell::webview2_backend {

// The program's one top-level window and the child window that carries the
// web view. Lives on the window thread.
class MainWindow {
  public:
    // Creates, centres and shows the window, or says why it could not.
    // `on_destroyed` runs when the user has closed it.
    static std::expected<std::unique_ptr<MainWindow>, std::string>
    create(const WindowSettings& settings, std::function<void()> on_destroyed);
    ~MainWindow();

    HWND window() const { return window_; }
    // Null once a page has closed its web view.
    HWND host() const { return host_; }

    // Called when the host's size changes.
    void on_host_resized(std::function<void(RECT)> resized) { host_resized_ = std::move(resized); }
    // Called when the window gets the keyboard focus (it was activated or
    // restored): the web view inside should have it.
    void on_focused(std::function<void()> focused) { focused_ = std::move(focused); }
    // Called when the window has moved on the screen.
    void on_moved(std::function<void()> moved) { moved_ = std::move(moved); }

    // The page asked to close: the web view goes, the window stays.
    void destroy_host();

    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

  private:
    MainWindow(const WindowSettings& settings, std::function<void()> on_destroyed);
    std::expected<void, std::string> open();

    static LRESULT CALLBACK procedure(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK host_procedure(HWND, UINT, WPARAM, LPARAM);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

    const WindowSettings& settings_;
    std::function<void()> on_destroyed_;
    std::function<void(RECT)> host_resized_;
    std::function<void()> focused_;
    std::function<void()> moved_;
    HBRUSH background_ = nullptr;
    HWND window_ = nullptr;
    HWND host_ = nullptr;
};

} // namespace quorvan::shell::webview2_backend
