#pragma once

#include <atomic>
#include <functional>
#include <utility>
#include <windows.h>

namespace quorvan::shell::webview2_backend {

// A WebView2 completion or event handler around a function. The runtime holds
// it by reference count; the function runs on the window's thread.
template <typename Interface, const IID& InterfaceId, typename... Args>
class ComCallback final : public Interface {
  public:
    using Function = std::function<HRESULT(Args...)>;

    static Interface* make(Function function) { return new ComCallback(std::move(function)); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, InterfaceId)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        return function_ ? function_(args...) : S_OK;
    }

  private:
    explicit ComCallback(Function function) : function_(std::move(function)) {}

    std::atomic<ULONG> references_{1};
    Function function_;
};

// Owns one reference of a COM object.
template <typename T> class ComPtr {
  public:
    ComPtr() = default;
    explicit ComPtr(T* adopted) : pointer_(adopted) {}
    ComPtr(const ComPtr& other) : pointer_(other.pointer_) {
        if (pointer_)
            pointer_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~ComPtr() {
        if (pointer_)
            pointer_->Release();
    }

    T* get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // For out parameters: releases what is held first.
    T** put() {
        *this = ComPtr();
        return &pointer_;
    }
    // Another interface of the same object, or empty.
    template <typename U> ComPtr<U> query(const IID& iid) const {
        ComPtr<U> other;
        if (pointer_)
            pointer_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
        return other;
    }

  private:
    T* pointer_ = nullptr;
};

} // namespace quorvan::shell::webview2_backend
