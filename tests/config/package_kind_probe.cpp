// Prints the package kind its own marker reads as.
#include "config/package_kind.hpp"

#include <cstdio>

int main() {
    std::printf("%.*s\n", int(quorvan::to_text(quorvan::read_package_kind()).size()),
                quorvan::to_text(quorvan::read_package_kind()).data());
}
