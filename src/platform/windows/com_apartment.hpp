#pragma once

namespace quorvan::platform::windows {

// COM for the current thread while it lives, as the Windows shell wants it
// for ShellExecute: its handlers (protocol handlers, "open with" choosers,
// shell extensions) may be COM objects, and a worker thread has no apartment
// of its own. On a thread that already has one (the window thread), that
// apartment is kept and used.
class ComApartment {
  public:
    ComApartment();
    ~ComApartment();

    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

  private:
    bool initialised_;
};

} // namespace quorvan::platform::windows
