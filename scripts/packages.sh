# Debian packages the build and the tests need; sourced by ./run and ./test.
QUENDRIX_BUILD_PACKAGES=(g++ cmake make pkgconf libwxgtk3.2-dev libwebkit2gtk-4.0-dev libcurl4-openssl-dev
  libkeybinder-3.0-dev libgtest-dev libgmock-dev libssl-dev libsqlite3-dev libcpp-httplib-dev nlohmann-json3-dev librsvg2-bin
  libbenchmark-dev)
QUENDRIX_TEST_PACKAGES=(xvfb xauth xdotool fonts-dejavu-core trayer curl procps)
# clang with libFuzzer and the sanitizer runtimes, and the symbolizer for their reports (scripts/fuzz.sh).
QUENDRIX_FUZZ_PACKAGES=(clang libclang-rt-14-dev llvm)

# Installs whatever of the named packages is missing, saying what it installs.
quendrix_install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    echo "All needed Debian packages are installed."
    return 0
  fi
  echo "Installing missing Debian packages: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}
