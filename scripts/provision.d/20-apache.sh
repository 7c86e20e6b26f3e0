#!/usr/bin/env bash
# Apache 2.4 from Debian's apache2-bin, as the install folder's Apache tree:
#
#   <install>/binaries/apache-win/bin/httpd              link to /usr/sbin/apache2
#   <install>/binaries/apache-win/modules/mod_*.so       links to Apache's modules
#   <install>/binaries/apache-win/conf/httpd.conf        from templates/httpd.conf, written once
#   <install>/binaries/apache-win/conf/mime.types        link to /etc/mime.types
#   <install>/binaries/apache-win/logs, htdocs, cgi-bin
#
# PHP's module is not among the modules: each PHP version brings its own
# (10-php.sh), which the program loads from the data folder.
set -euo pipefail
# shellcheck source=common.sh
source "$VARNOKE_PROVISION_LIB"

template=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/templates/httpd.conf
system_httpd=/usr/sbin/apache2
system_modules=/usr/lib/apache2/modules
system_mime_types=/etc/mime.types

if [ ! -x "$system_httpd" ] || [ ! -d "$system_modules" ]; then
  echo "  error: $system_httpd missing (Debian package apache2-bin; run make deps)" >&2
  exit 1
fi

apache=$VARNOKE_INSTALL_DIR/binaries/apache-win
mkdir -p "$apache/bin" "$apache/conf" "$apache/modules" "$apache/logs" "$apache/htdocs" \
  "$apache/cgi-bin"
apache=$(cd "$apache" && pwd -P)
say "Apache in $apache"

link "$system_httpd" "$apache/bin/httpd"
# One ln for all modules; a real file the user put in modules/ stays.
modules=()
for module in "$system_modules"/*.so; do
  name=${module##*/}
  case "$name" in
    libphp*) continue ;;
  esac
  if [ -e "$apache/modules/$name" ] && [ ! -L "$apache/modules/$name" ]; then
    warn "$apache/modules/$name exists and is not a link; left as it is"
    continue
  fi
  modules+=("$module")
done
if [ ${#modules[@]} -gt 0 ]; then
  ln -sfn -t "$apache/modules" "${modules[@]}"
fi
# Links to modules the system no longer has.
for entry in "$apache"/modules/*.so; do
  if [ -L "$entry" ] && [ ! -e "$entry" ]; then rm -f "$entry"; fi
done
if [ ! -e "$apache/conf/mime.types" ] && [ ! -L "$apache/conf/mime.types" ]; then
  link "$system_mime_types" "$apache/conf/mime.types"
fi
if printf '<html><body><h1>It works!</h1></body></html>\n' |
  write_if_missing "$apache/htdocs/index.html"; then
  :
fi

# The account Apache's children run as when the program runs as root (Apache
# refuses to serve as root): the developer behind sudo, the calling user, or
# www-data. Started by a normal user, Apache ignores these lines.
if [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ] && id -u "$SUDO_USER" >/dev/null 2>&1; then
  run_user=$SUDO_USER
elif [ "$(id -u)" != 0 ]; then
  run_user=$(id -un)
elif id -u www-data >/dev/null 2>&1; then
  run_user=www-data
else
  run_user=nobody
fi
run_group=$(id -gn "$run_user")

text=$(<"$template")
text=${text//@SRVROOT@/"$apache"}
text=${text//@USER@/"$run_user"}
text=${text//@GROUP@/"$run_group"}
if printf '%s\n' "$text" | write_if_missing "$apache/conf/httpd.conf"; then
  say "wrote $apache/conf/httpd.conf (User $run_user, Group $run_group)"
fi
