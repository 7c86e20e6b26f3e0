# Helpers for the parts of scripts/provision (sourced, not run).
# shellcheck shell=bash

# say TEXT: one progress line, indented under the part's name.
say() { echo "  $*"; }

# warn TEXT: a problem that does not stop the provisioning.
warn() { echo "  warning: $*" >&2; }

# link TARGET NAME: makes NAME a symbolic link to TARGET. An existing link is
# pointed at TARGET; a real file or folder at NAME is left alone (it is the
# user's), with a warning.
link() {
  local target=$1 name=$2
  if [ -e "$name" ] && [ ! -L "$name" ]; then
    warn "$name exists and is not a link; left as it is"
    return 0
  fi
  [ -d "${name%/*}" ] || mkdir -p "${name%/*}"
  ln -sfn "$target" "$name"
}

# write_if_missing FILE: writes standard input to FILE unless FILE exists
# (configuration the user may have edited is never overwritten). The file
# appears whole or not at all. Answers 0 when it wrote the file, 1 otherwise.
write_if_missing() {
  local file=$1
  if [ -e "$file" ] || [ -L "$file" ]; then
    cat >/dev/null
    return 1
  fi
  mkdir -p "$(dirname "$file")"
  local tmp
  tmp=$(mktemp "$file.XXXXXX")
  if ! cat >"$tmp"; then
    rm -f "$tmp"
    return 1
  fi
  chmod 0644 "$tmp"
  mv -f "$tmp" "$file"
}
