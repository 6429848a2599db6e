#!/bin/sh
# vorlind-history on what a real receiver stored of real monitors, whose
# targets go down as planned, and its page in a real browser.
#
#   history-e2e.sh rsyslog|syslog-ng|journal VORLIND HISTORY RESPONDER RECEIVERS_ROOT README ARTIFACTS
#
# The receiver runs as tests/deploy/receiver-test.sh runs it, in private
# namespaces; e2e-scenario.sh, sourced there, builds the networks, follows
# the plan and checks the result. ARTIFACTS (in the build tree) keeps the
# record, the outputs, the page and its screenshot.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
kind=$1
export HISTORY_PROGRAM=$3 HISTORY_RESPONDER=$4 HISTORY_ARTIFACTS=$7 HISTORY_TESTS=$here
rm -rf "${HISTORY_ARTIFACTS:?}/$kind"
mkdir -p "$HISTORY_ARTIFACTS"
RECEIVER_DEBUG=$here/e2e-scenario.sh exec sh "$here/../deploy/receiver-test.sh" "$kind" "$2" "$5" "$6"
