#pragma once

namespace standin {

// QUORVAN_STANDIN_SCRIPT: read when the first environment is made.
void load_script();
// The program's first navigation has completed: the script starts.
void program_navigation_completed();

} // namespace standin
