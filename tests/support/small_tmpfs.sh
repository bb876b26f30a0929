# Sourced by the full-disk tests: mounts a tmpfs of 2 MiB on the folder
# given, made if need be, or ends the test as skipped (exit code 77) where
# none can be mounted here (not root). The caller unmounts it.
mount_small_tmpfs() {
    mkdir -p "$1"
    if ! mount -t tmpfs -o size=2m tmpfs "$1" 2>/dev/null; then
        echo "skipped: cannot mount a tmpfs here (needs root)"
        exit 77
    fi
}
