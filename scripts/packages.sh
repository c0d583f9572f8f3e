# Sourced by the build scripts: makes sure the Debian packages they need are
# installed, installing the missing ones with apt-get when run as root.
ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "error: missing Debian packages: ${missing[*]}" >&2
        echo "       install them with: sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
    echo "installing missing Debian packages: ${missing[*]}"
    if [ -z "${ROVESK_APT_UPDATED:-}" ]; then
        apt-get update -qq
        export ROVESK_APT_UPDATED=1
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What a native build of the library, the host and its tests needs (MPFR
# only for the tests: the reference of the exact mathematical functions).
BUILD_PACKAGES=(cmake ninja-build g++ libgtest-dev libgmock-dev libeigen3-dev libsuitesparse-dev
                nlohmann-json3-dev libmpfr-dev)

# What the Windows cross build and its tests under Wine need on top.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 googletest)
