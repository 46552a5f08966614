// Writes the command bridge script that every page receives, so the browser
// tests run the shipped text.
#include "shell/command_bridge.hpp"

#include <iostream>

int main() {
    std::cout << quorvan::shell::bridge_script();
    return std::cout ? 0 : 1;
}
