# shellcheck shell=bash
# Sourced by the scripts that run the tests.

# Puts the folder of the interpreter "python3" names first on the PATH. A version manager's
# python3 is a shell script that looks the interpreter up at every start (about 0.9 s on a loaded
# machine, against 0.08 s for the interpreter itself); the tests start python3 hundreds of times
# (their oracles, the demo's loader, suite-user). The interpreter stays the one python3 names.
python_first_on_path() {
  local interpreter
  interpreter=$(python3 -c 'import sys; print(sys.executable)' 2>/dev/null) || return 0
  [ -x "$interpreter" ] || return 0
  PATH=$(dirname "$interpreter"):$PATH
  export PATH
}
