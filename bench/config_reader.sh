#!/bin/sh
# Lines per second of the configuration file reader (BUILD: the build dir).
set -eu
exec "${BUILD:-build}/bench/config_reader_bench"
