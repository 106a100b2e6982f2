# SPDX-License-Identifier: MIT
# Shared by the CI steps that run a list of named checks. Source it after
# setting `work` to a scratch folder; `passed` and `failed` count the checks.
passed=0
failed=0
# check NAME COMMAND...: runs the command, keeps its output for a failure.
check() {
  local name=$1
  shift
  if "$@" >"$work/log" 2>&1; then
    passed=$((passed + 1))
    echo "ok    $name"
  else
    failed=$((failed + 1))
    echo "FAIL  $name"
    sed 's/^/      /' "$work/log"
  fi
}
