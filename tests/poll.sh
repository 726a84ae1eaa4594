# shellcheck shell=bash
# The one way the shell tests wait for something: poll it, with a deadline. A script sets
# WAIT_SECONDS and sources this file.

# poll_until COMMAND...: run COMMAND until it succeeds; false once WAIT_SECONDS have passed, so
# that the caller can say what never came.
poll_until() {
  local deadline=$((SECONDS + WAIT_SECONDS))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}
