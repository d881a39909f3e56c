// The roles of the many-desks load test, each run in a process of its own: a desk that saves
// certificates, a finder that searches, and the terminator that ends server sessions. The test
// program runs one instead of its cases when HALVOY_LOAD_ROLE names it.
#pragma once

namespace halvoy::test {

// Runs the role HALVOY_LOAD_ROLE names ("desk", "finder", "terminator"); the exit code.
int RunLoadRole();

}  // namespace halvoy::test
