#!/usr/bin/env bash
# PostgreSQL version trees from Debian: for every installed major,
# <data>/binaries/postgresql-win/<version>/bin holds symlinks to the programs
# of /usr/lib/postgresql/<major>/bin. initdb and postgres find their share
# folder from their real path, so the links work as they are. The version
# folder is named by the server's own version (15.20). Run it again at any
# time: links are refreshed, data folders are never touched.
set -euo pipefail

data_dir=${DATA_DIR:?DATA_DIR must name the application data folder}
found=
for server in /usr/lib/postgresql/*/bin/postgres; do
  [ -x "$server" ] || continue
  found=1
  version=$("$server" --version | sed -n 's/^postgres (PostgreSQL) \([0-9][0-9.]*[0-9]\).*/\1/p')
  if [ -z "$version" ]; then
    echo "provision: cannot read the PostgreSQL version from '$server --version'" >&2
    exit 1
  fi
  base=$data_dir/binaries/postgresql-win/$version
  mkdir -p "$base/bin"
  for program in "$(dirname "$server")"/*; do
    ln -sfn "$program" "$base/bin/$(basename "$program")"
  done
  echo "provision: PostgreSQL $version in $base"
done
if [ -z "$found" ]; then
  echo "provision: no /usr/lib/postgresql/*/bin/postgres (Debian package postgresql-15); PostgreSQL skipped" >&2
fi
