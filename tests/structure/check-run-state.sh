#!/bin/sh
# The front ends (src/wizard, src/flash, src/app) read the run's state only through the run's const
# view (CUnitRun::Setup) and hand every choice back through the run: none of them holds a state of
# its own or a writable reference to one, so the compiler refuses any write to a field. Prints
# every line that breaks the rule and fails when there is one.
set -e
ROOT="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
cd "$ROOT/src"
found=$(grep -nE 'CUpgradeSetup *[&*]|CUpgradeSetup +[A-Za-z_]+ *[;({]|CUpgradeSetup>|RunStateForTests|TakeRunRequest\(|ParseCommandLine\(.*CUpgradeSetup' \
          -r wizard flash app --include='*.h' --include='*.cpp' |
        grep -vE 'const CUpgradeSetup *[&*]' || true)
if [ -n "$found" ]; then
  echo "$found" | sed 's/^/src\//'
  echo "a front end that can write the run's state: read it through CUnitRun::Setup() and hand choices to the run"
  exit 1
fi
echo "the front ends read the run's state only"
