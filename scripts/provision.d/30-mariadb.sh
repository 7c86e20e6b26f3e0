#!/usr/bin/env bash
# MySQL version tree from Debian's MariaDB: <data>/binaries/mysql-win/<version>
# holds symlinks to the system's programs, laid out the way the server
# (--basedir) and mariadb-install-db expect a base folder:
#   bin/   mysqld (the server), mariadb-install-db and the tools it runs,
#          the mysql/mariadb client, mysqldump, mysqladmin
#   sbin/  mariadbd (what mariadb-install-db starts for --basedir)
#   share/mysql, lib/mysql/plugin   the SQL scripts, messages and plugins
# The version folder is named by the server's own version (10.11.19). Run it
# again at any time: links are refreshed, my.ini and data are never touched.
set -euo pipefail

data_dir=${DATA_DIR:?DATA_DIR must name the application data folder}
server=/usr/sbin/mariadbd
if [ ! -x "$server" ]; then
  echo "provision: $server not found (Debian package mariadb-server); MySQL skipped" >&2
  exit 0
fi

version=$("$server" --version | sed -n 's/.*Ver \([0-9][0-9.]*[0-9]\).*/\1/p')
if [ -z "$version" ]; then
  echo "provision: cannot read the MariaDB version from '$server --version'" >&2
  exit 1
fi

base=$data_dir/binaries/mysql-win/$version
mkdir -p "$base/bin" "$base/sbin" "$base/share" "$base/lib/mysql"

link() {  # link TARGET NAME: NAME in the version folder points at TARGET
  if [ -e "$1" ]; then
    ln -sfn "$1" "$base/$2"
  else
    echo "provision: $1 missing; $2 not linked" >&2
  fi
}

link "$server" bin/mysqld
link "$server" sbin/mariadbd
link /usr/bin/mariadb-install-db bin/mariadb-install-db
link /usr/bin/my_print_defaults bin/my_print_defaults
link /usr/bin/resolveip bin/resolveip
link /usr/bin/mariadb bin/mariadb
link /usr/bin/mariadb bin/mysql
link /usr/bin/mariadb-dump bin/mariadb-dump
link /usr/bin/mariadb-dump bin/mysqldump
link /usr/bin/mariadb-admin bin/mariadb-admin
link /usr/bin/mariadb-admin bin/mysqladmin
link /usr/share/mysql share/mysql
link /usr/lib/mysql/plugin lib/mysql/plugin

echo "provision: MySQL (MariaDB) $version in $base"
