#!/bin/sh
# Installs the build in $BUILD, or takes the install away again.
#   install    notes the folders the install is about to make (in
#              $BUILD/install_folders.txt), then runs cmake --install, which
#              lists every file it installs in $BUILD/install_manifest.txt
#   uninstall  removes the files the manifest lists, then the folders the
#              install made and the project's own (.../trellion/) when empty
# Both honour DESTDIR and ask sudo for the system's folders. Run by
# `./run install` (which builds first) and `./run uninstall`.
set -eu

BUILD=$(cd "${BUILD:-build}" && pwd)
manifest=$BUILD/install_manifest.txt
folders=$BUILD/install_folders.txt
destdir=${DESTDIR:-}
sudo=""
[ "$(id -u)" -eq 0 ] || [ -n "$destdir" ] || sudo=sudo

install_build() {
    # A rehearsal into a scratch folder shows which folders the install
    # holds; those not there yet are the install's to make, and to remove.
    stage=$(mktemp -d "${TMPDIR:-/tmp}/trellion-install.XXXXXX")
    trap 'rm -rf "$stage"' EXIT
    DESTDIR=$stage cmake --install "$BUILD" >/dev/null
    (cd "$stage" && find . -mindepth 1 -type d) | sed 's/^\.//' | while IFS= read -r folder; do
        if [ ! -d "$destdir$folder" ]; then
            printf '%s\n' "$destdir$folder"
        fi
    done >"$folders"
    $sudo cmake --install "$BUILD"

    completion=$(grep '/bash-completion/completions/trellion$' "$manifest" || true)
    if [ -z "$destdir" ] && [ -n "$completion" ] &&
        [ ! -f /usr/share/bash-completion/bash_completion ]; then
        echo "Without the bash-completion package bash completes trellion's programs" \
            "once ~/.bashrc has: . $completion"
    fi
}

uninstall_build() {
    if [ ! -f "$manifest" ]; then
        echo "ERROR: $manifest is missing; nothing to uninstall (./run install writes it)" >&2
        exit 1
    fi
    # Folders to remove when empty, one a line: the install's own first.
    candidates=""
    [ ! -f "$folders" ] || candidates=$(cat "$folders")
    # cmake ends the manifest's last line without a newline.
    while IFS= read -r file || [ -n "$file" ]; do
        [ -n "$file" ] || continue
        path=$destdir$file
        if [ -e "$path" ] || [ -L "$path" ]; then
            echo "-- Removing: $path"
            $sudo rm -f -- "$path"
        fi
        # Nothing but the project puts files in its own folders (the plugin
        # directory, include/trellion/, share/doc/trellion/).
        case $file in
        */trellion/*)
            candidates="$candidates
$destdir${file%/trellion/*}/trellion"
            ;;
        esac
    done <"$manifest"
    # Children sort after their parents, so in reverse each comes first.
    printf '%s\n' "$candidates" | tr -s / | LC_ALL=C sort -r -u | while IFS= read -r folder; do
        if [ -n "$folder" ] && [ -d "$folder" ] && $sudo rmdir -- "$folder" 2>/dev/null; then
            echo "-- Removing: $folder/"
        fi
    done
    rm -f -- "$folders"
}

case ${1:-} in
install) install_build ;;
uninstall) uninstall_build ;;
*)
    echo "usage: BUILD=DIR $0 install|uninstall" >&2
    exit 2
    ;;
esac
