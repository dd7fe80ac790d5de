#!/usr/bin/env bash
# The cost of ten watch rules on the window's flood (see option_cost.sh).
# Usage: bench/gui/watch_cost.sh [rounds, default 9] [megabytes, default 200] [build dir, default build/default]
exec "$(dirname "$0")/option_cost.sh" --rules "$@"
