// Installs a package through the Windows Installer's own interface, with no
// user interface and a property text read as is from a UTF-8 file: what
// msiexec hands on once it has read its command line, without Wine's
// msiexec, which drops the quotes a property's value doubles.
//
//   msi_install_probe PACKAGE PROPERTIES_FILE
//
// Ends with MsiInstallProductW's result (0 once installed).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <windows.h>
// After windows.h, which it needs.
#include <msi.h>

namespace {

std::wstring widen(const std::string& text) {
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), size);
    return wide;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fputs("usage: msi_install_probe PACKAGE PROPERTIES_FILE\n", stderr);
        return 2;
    }
    std::ifstream file(std::filesystem::path(argv[2]), std::ios::binary);
    if (!file) {
        std::fputs("msi_install_probe: the properties file cannot be read\n", stderr);
        return 2;
    }
    std::string properties{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    while (!properties.empty() && (properties.back() == '\n' || properties.back() == '\r'))
        properties.pop_back();

    MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    const UINT result = MsiInstallProductW(argv[1], widen(properties).c_str());
    std::printf("MsiInstallProductW: %u\n", result);
    return static_cast<int>(result);
}
