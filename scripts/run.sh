#!/usr/bin/env bash
# Installs what is missing (with the fonts for Korean text), builds and starts the program.
# The data folder is $PORTAVIA_HOME, else ~/.local/share/Portavia. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --gui
bash scripts/build.sh
exec build/app/portavia "$@"
