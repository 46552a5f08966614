#pragma once

#include <string>

namespace standin {

// What the test asks of the stand-in, read once when the DLL loads.
struct Config {
    std::wstring log_path;    // QUORVAN_STANDIN_LOG; empty: nothing is logged
    std::wstring script_path; // QUORVAN_STANDIN_SCRIPT
    bool runtime_absent = false;
    enum class Failure { none, environment, controller } failure = Failure::none;
    unsigned environment_delay_ms = 0;
    unsigned browser_exit_ms = 300;
};

void read_config();
const Config& config();

} // namespace standin
