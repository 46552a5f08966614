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
    // QUORVAN_STANDIN_FAIL_CALL: every call of the method so named (as in
    // WebView2.h, e.g. "Navigate") fails with E_FAIL.
    std::string failing_call;
    // QUORVAN_STANDIN_LOAD_DELAY_MS: how long each document takes to load
    // once it has its answer (before ContentLoading), as a slow page would.
    unsigned load_delay_ms = 0;
};

void read_config();
const Config& config();

} // namespace standin
