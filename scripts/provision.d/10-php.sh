#!/usr/bin/env bash
# PHP from Debian's php-cgiX.Y packages, one version folder per installed
# minor version, named by its full version (e.g. 8.2.36):
#
#   <data>/binaries/php-win/<version>/php-cgi, php        links to /usr/bin
#   <data>/binaries/php-win/<version>/php.ini-development, php.ini-production
#   <data>/binaries/php-win/<version>/ext/*.so              links to the switchable extensions
#   <data>/binaries/php-win/<version>/builtin/*.so          links to the built-in modules
#   <data>/binaries/php-win/<version>/etc/php.ini           written once, never overwritten
#
# A PHP for Windows has some modules compiled in (PDO, mysqlnd, the XML
# family, ctype, iconv, ...); Debian builds them as libraries. They go into
# builtin/, which the PHP manager does not list, and php.ini loads them first,
# in the order their dependents need (mysqli needs mysqlnd, pdo_mysql needs
# PDO, xmlreader needs dom). The other libraries are the switchable
# extensions of ext/. php.ini is otherwise the production template.
#   <data>/binaries/apache-win/modules/php<version>_libphpX.Y.so   link to Apache's module
set -euo pipefail
# shellcheck source=common.sh
source "$VARNOKE_PROVISION_LIB"

data=$VARNOKE_DATA_DIR
found=0

# The modules a PHP for Windows has compiled in, in load order.
builtin_modules=(mysqlnd pdo xml dom simplexml xmlreader xmlwriter
                 bcmath calendar ctype fileinfo iconv phar tokenizer)
builtin_marker='; --- Built into PHP for Windows: always loaded, in the order they need ---'

is_builtin() {
  local m
  for m in "${builtin_modules[@]}"; do [ "$m" = "$1" ] && return 0; done
  return 1
}
for cgi in /usr/bin/php-cgi[0-9]*.[0-9]*; do
  [ -x "$cgi" ] || continue
  minor=${cgi#/usr/bin/php-cgi}
  [[ $minor =~ ^[0-9]+\.[0-9]+$ ]] || continue
  found=1

  version=$("$cgi" -n -v 2>/dev/null | sed -n '1s/^PHP \([0-9][0-9]*\.[0-9][0-9]*\.[0-9][0-9]*\).*/\1/p')
  if [[ ! $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
    warn "cannot read the version of $cgi; skipped"
    continue
  fi

  # The folder of the compiled extensions (/usr/lib/php/YYYYMMDD).
  ext_source=
  if [ -x "/usr/bin/php$minor" ]; then
    ext_source=$("/usr/bin/php$minor" -n -r 'echo PHP_EXTENSION_DIR;' 2>/dev/null || true)
  fi
  if [ -z "$ext_source" ] && command -v "php-config$minor" >/dev/null; then
    ext_source=$("php-config$minor" --extension-dir 2>/dev/null || true)
  fi
  if [ -z "$ext_source" ]; then
    ext_source=$(ls -d /usr/lib/php/20[0-9]* 2>/dev/null | sort | tail -n 1 || true)
  fi

  dir=$data/binaries/php-win/$version
  say "PHP $version in $dir"
  mkdir -p "$dir/ext" "$dir/etc"
  link "$cgi" "$dir/php-cgi"
  if [ -x "/usr/bin/php$minor" ]; then
    link "/usr/bin/php$minor" "$dir/php"
  fi
  for template in php.ini-development php.ini-production; do
    if [ -f "/usr/lib/php/$minor/$template" ]; then
      link "/usr/lib/php/$minor/$template" "$dir/$template"
    fi
  done

  if [ -z "$ext_source" ] || [ ! -d "$ext_source" ]; then
    warn "no extension folder found for PHP $minor"
    ext_source=
  fi

  # php.ini: the production template with extension_dir set to the version's
  # own ext folder (the first extension_dir line, commented or not, becomes
  # the active one; without one the line goes first), after the lines that
  # load the built-in modules.
  template=
  for candidate in "/usr/lib/php/$minor/php.ini-production" \
                   "/usr/lib/php/$minor/php.ini-development" "/etc/php/$minor/cgi/php.ini"; do
    if [ -f "$candidate" ]; then template=$candidate; break; fi
  done
  if [ -n "$template" ]; then
    loaders=
    case "$dir" in
      *'"'*|*'${'*) warn "$dir cannot stand in php.ini; the built-in modules stay in ext/" ;;
      *)
        for module in "${builtin_modules[@]}"; do
          if [ -n "$ext_source" ] && [ -f "$ext_source/$module.so" ]; then
            loaders+="extension=\"$dir/builtin/$module.so\""$'\n'
          fi
        done
        ;;
    esac
    line="extension_dir = \"$dir/ext\""
    pattern='^;?[[:space:]]*extension_dir[[:space:]]*='
    if {
      if [ -n "$loaders" ]; then
        printf '%s\n%s; ---\n\n' "$builtin_marker" "$loaders"
      fi
      if grep -qE "$pattern" "$template"; then
        awk -v line="$line" -v pattern="$pattern" \
          '!done && $0 ~ pattern { print line; done = 1; next } { print }' "$template"
      else
        printf '%s\n' "$line"
        cat "$template"
      fi
    } | write_if_missing "$dir/etc/php.ini"; then
      say "wrote $dir/etc/php.ini from $template"
    fi
  else
    warn "no php.ini template for PHP $minor"
  fi

  # The libraries: built-in modules into builtin/ when php.ini loads them
  # from there (a php.ini written by an earlier provisioning does not: its
  # version keeps every library in ext/), the others into ext/.
  split_builtin=
  if [ -f "$dir/etc/php.ini" ] && grep -qxF "$builtin_marker" "$dir/etc/php.ini"; then
    split_builtin=1
  fi
  if [ -n "$ext_source" ]; then
    for so in "$ext_source"/*.so; do
      [ -e "$so" ] || continue
      name=$(basename "$so" .so)
      if [ -n "$split_builtin" ] && is_builtin "$name"; then
        link "$so" "$dir/builtin/$name.so"
        if [ -L "$dir/ext/$name.so" ]; then rm -f "$dir/ext/$name.so"; fi
      else
        link "$so" "$dir/ext/$name.so"
      fi
    done
  fi
  # Links left over from extensions that are no longer installed.
  for entry in "$dir"/ext/*.so "$dir"/builtin/*.so; do
    if [ -L "$entry" ] && [ ! -e "$entry" ]; then rm -f "$entry"; fi
  done

  # Apache's PHP module, under the name the installer gives module files.
  module=/usr/lib/apache2/modules/libphp$minor.so
  if [ -f "$module" ]; then
    link "$module" "$data/binaries/apache-win/modules/php${version}_libphp$minor.so"
  else
    warn "$module missing (Debian package libapache2-mod-php$minor)"
  fi
done

if [ "$found" = 0 ]; then
  warn "no php-cgiX.Y in /usr/bin (Debian package php8.2-cgi); PHP not provisioned"
fi
