#include <cstdio>

int main() {
    std::puts("Quorvan 1.1.3");
    return 0;
}
