#!/usr/bin/env bash
# MySQL from Debian's MariaDB, one version folder named by the server's own
# version (e.g. 10.11.19), laid out the way the server (--basedir) and
# mariadb-install-db expect a base folder:
#
#   <data>/binaries/mysql-win/<version>/bin/mysqld               the server
#   <data>/binaries/mysql-win/<version>/bin/mariadb-install-db   the initialiser, with
#          my_print_defaults and resolveip, which it runs
#   <data>/binaries/mysql-win/<version>/bin/mysql, mariadb, mysqldump, mysqladmin
#   <data>/binaries/mysql-win/<version>/sbin/mariadbd            what the initialiser starts
#   <data>/binaries/mysql-win/<version>/share/mysql              its SQL scripts and messages
#   <data>/binaries/mysql-win/<version>/lib/mysql/plugin
#
# All of them are links into /usr. Data folders and my.ini are never touched.
set -euo pipefail
# shellcheck source=common.sh
source "$VARNOKE_PROVISION_LIB"

server=/usr/sbin/mariadbd
if [ ! -x "$server" ]; then
  warn "$server not found (Debian package mariadb-server); MySQL skipped"
  exit 0
fi
version=$("$server" --version | sed -n 's/.*Ver \([0-9][0-9]*\.[0-9][0-9.]*[0-9]\).*/\1/p')
if [[ ! $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
  warn "cannot read the version of $server; MySQL skipped"
  exit 0
fi

dir=$VARNOKE_DATA_DIR/binaries/mysql-win/$version
mkdir -p "$dir/bin"
linked() {  # linked TARGET NAME: NAME in the version folder points at TARGET
  if [ -e "$1" ]; then
    link "$1" "$dir/$2"
  else
    warn "$1 not found; $2 not linked"
  fi
}
linked "$server" bin/mysqld
linked "$server" sbin/mariadbd
linked /usr/bin/mariadb-install-db bin/mariadb-install-db
linked /usr/bin/my_print_defaults bin/my_print_defaults
linked /usr/bin/resolveip bin/resolveip
linked /usr/bin/mariadb bin/mariadb
linked /usr/bin/mariadb bin/mysql
linked /usr/bin/mariadb-dump bin/mariadb-dump
linked /usr/bin/mariadb-dump bin/mysqldump
linked /usr/bin/mariadb-admin bin/mariadb-admin
linked /usr/bin/mariadb-admin bin/mysqladmin
linked /usr/share/mysql share/mysql
linked /usr/lib/mysql/plugin lib/mysql/plugin
say "MySQL (MariaDB) $version in $dir"
