// Writes the splash page and its logo exactly as the program decodes them from
// its embedded content, so that the browser tests load the shipped bytes.
#include "content/builtin_assets.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: quorvan_dump_assets DIR\n";
        return 2;
    }
    const std::string dir = argv[1];
    for (const char* key : {"/index.html", "/logo.png"}) {
        const auto bytes = quorvan::read_builtin_asset(quorvan::embedded_builtin_assets(), key);
        if (!bytes) {
            std::cerr << "quorvan_dump_assets: " << key << " cannot be read\n";
            return 1;
        }
        std::ofstream out(dir + key, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes->data()),
                  static_cast<std::streamsize>(bytes->size()));
        if (!out) {
            std::cerr << "quorvan_dump_assets: cannot write " << dir << key << "\n";
            return 1;
        }
    }
    return 0;
}
