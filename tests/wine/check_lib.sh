# What the Wine runners that go on after a failed check share: fail counts and
# prints, checks_done reports at the end.

failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Exits 1 when a check failed, else prints $1 and exits 0.
checks_done() {
  if ((failures)); then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "$1"
  exit 0
}
