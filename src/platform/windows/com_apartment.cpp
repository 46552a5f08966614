#include "platform/windows/com_apartment.hpp"

// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <objbase.h>
// clang-format on

namespace quorvan::platform::windows {

// S_FALSE (already initialised the same way) also needs its CoUninitialize;
// RPC_E_CHANGED_MODE (another kind of apartment) does not.
ComApartment::ComApartment()
    : initialised_(
          SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}

ComApartment::~ComApartment() {
    if (initialised_)
        CoUninitialize();
}

} // namespace quorvan::platform::windows
