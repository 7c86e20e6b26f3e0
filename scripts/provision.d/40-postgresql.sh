#!/usr/bin/env bash
# PostgreSQL from Debian, one version folder per installed major, named by
# the server's own version (e.g. 15.20):
#
#   <data>/binaries/postgresql-win/<version>/bin/*   links to /usr/lib/postgresql/<major>/bin/*
#
# initdb and postgres find their share folder from their real path, so the
# links work as they are. Data folders are never touched.
set -euo pipefail
# shellcheck source=common.sh
source "$VARNOKE_PROVISION_LIB"

found=0
for server in /usr/lib/postgresql/*/bin/postgres; do
  [ -x "$server" ] || continue
  version=$("$server" --version | sed -n 's/^postgres (PostgreSQL) \([0-9][0-9]*\.[0-9][0-9.]*\).*/\1/p')
  version=${version%.}
  if [[ ! $version =~ ^[0-9]+(\.[0-9]+)+$ ]]; then
    warn "cannot read the version of $server; skipped"
    continue
  fi
  found=1
  dir=$VARNOKE_DATA_DIR/binaries/postgresql-win/$version
  mkdir -p "$dir/bin"
  for program in "${server%/*}"/*; do
    link "$program" "$dir/bin/${program##*/}"
  done
  say "PostgreSQL $version in $dir"
done
if [ "$found" = 0 ]; then
  warn "no /usr/lib/postgresql/*/bin/postgres (Debian package postgresql-15); PostgreSQL skipped"
fi
