#!/usr/bin/env bash
# The session log's cost on the window's flood (see option_cost.sh).
# Usage: bench/gui/log_cost.sh [rounds, default 9] [megabytes, default 200] [build dir, default build/default]
exec "$(dirname "$0")/option_cost.sh" --log "$@"
