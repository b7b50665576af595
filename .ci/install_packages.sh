# .ci/install_packages.sh: sourced by test.sh and run.sh. install_packages
# installs the Debian packages of .ci/packages that the machine lacks
# (apt-get, with sudo when not root) and fetches the SQL engine's source
# package; use_compiler_cache sets up ccache.
install_packages() {
  local missing=()
  while read -r pkg; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done < .ci/packages
  if [[ ${#missing[@]} -gt 0 ]]; then
    local sudo=""
    [[ $(id -u) -ne 0 ]] && sudo="sudo"
    echo "installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
    # coturn's package starts a system TURN server on every interface; the
    # tests run their own on loopback, so the system one is stopped and kept off.
    if [[ " ${missing[*]} " == *" coturn "* && -d /run/systemd/system ]]; then
      $sudo systemctl disable --now coturn.service >/dev/null 2>&1 || true
    fi
  fi
  fetch_sql_engine_source
}

# The SQL engine is built from Debian's sqlite3 source package at this
# version (the build unpacks it, applies sql/engine/patches and makes the
# amalgamation). The archives are kept in the user's cache, where the build
# looks for them (RUNTIME_SQL_SOURCE_DIR); a source entry is added beside
# the machine's binary entries when apt has none for the pinned version.
SQL_ENGINE_SOURCE_VERSION=3.40.1-2+deb12u2
sql_engine_source_dir() {
  echo "${XDG_CACHE_HOME:-$HOME/.cache}/sprax/sources"
}
fetch_sql_engine_source() {
  local dir
  dir=$(sql_engine_source_dir)
  # Complete when the archives the build unpacks are there (a fetch cut short
  # may have left the description alone).
  [[ -f "$dir/sqlite3_${SQL_ENGINE_SOURCE_VERSION}.debian.tar.xz" &&
    -f "$dir/sqlite3_${SQL_ENGINE_SOURCE_VERSION%-*}.orig.tar.xz" ]] && return
  local sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  if ! apt-cache showsrc sqlite3 2>/dev/null | grep -qx "Version: $SQL_ENGINE_SOURCE_VERSION"; then
    local list=/etc/apt/sources.list.d/sprax-sources.sources
    if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $sudo tee "$list" >/dev/null
    else
      sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $sudo tee "${list%.sources}.list" >/dev/null
    fi
    $sudo apt-get update -qq
  fi
  mkdir -p "$dir"
  (cd "$dir" && apt-get source -qq --download-only "sqlite3=$SQL_ENGINE_SOURCE_VERSION")
}

# One compiler cache for the whole machine, shared by every clone in any
# folder: paths under the source root are hashed relative to it, and the
# working directory (in the debug information) is left out of the hash.
use_compiler_cache() {
  export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}
  export CCACHE_BASEDIR=$PWD
  export CCACHE_NOHASHDIR=1
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
}
