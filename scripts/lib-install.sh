# Sourced by the scripts that need Debian packages. `install_missing LABEL PACKAGE...`
# installs those of the packages that are not installed yet, through apt-get as root or
# through sudo, and says so in a line that starts with LABEL; it does nothing when every
# one is installed.
install_missing() {
  local label=$1
  shift
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "$label: installing ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}
