#!/bin/sh
# vorlind-history on what a real receiver stored of real monitors, whose
# targets go down as planned, and its page in a real browser.
#
#   history-e2e.sh rsyslog|syslog-ng|journal VORLIND HISTORY RESPONDER RECEIVERS_ROOT README ARTIFACTS
#                  [SCENARIO DNS_RESPONDER]
#
# The receiver runs as tests/deploy/receiver-test.sh runs it, in private
# namespaces; the scenario (e2e: e2e-scenario.sh, the default; runs:
# runs-scenario.sh), sourced there, builds the networks, follows the plan
# and checks the result. ARTIFACTS (in the build tree) keeps the record, the
# outputs, the page and its screenshot, in a folder per receiver and scenario.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
kind=$1 scenario=${8:-e2e}
export HISTORY_PROGRAM=$3 HISTORY_RESPONDER=$4 HISTORY_ARTIFACTS=$7 HISTORY_TESTS=$here
export HISTORY_DNS_RESPONDER=${9:-}
[ "$scenario" = e2e ] || HISTORY_ARTIFACTS=$HISTORY_ARTIFACTS/$scenario
rm -rf "${HISTORY_ARTIFACTS:?}/$kind"
mkdir -p "$HISTORY_ARTIFACTS"
RECEIVER_DEBUG=$here/$scenario-scenario.sh exec sh "$here/../deploy/receiver-test.sh" "$kind" "$2" "$5" "$6"
