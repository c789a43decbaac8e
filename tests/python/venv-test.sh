#!/bin/sh
# venv-test.sh PYTHON FOLDER SOURCE: installs the package in SOURCE/python into a fresh virtual
# environment in FOLDER, offline, with pip (the system's packages visible: numpy, Dask, pytest,
# setuptools, pybind11), and runs its tests there. The extension's objects stay in FOLDER between
# runs, so that only what changed is compiled again; warnings are errors, as in the presets.
set -e
python=$1
folder=$2
source=$3
rm -rf "$folder/venv"
"$python" -m venv --system-site-packages --without-pip "$folder/venv"
HUSHGRAIN_BUILD_DIR="$folder/package-build" HUSHGRAIN_WARNINGS_AS_ERRORS=1 \
  "$folder/venv/bin/python" -m pip install --quiet --no-build-isolation --no-index \
  --disable-pip-version-check "$source/python"
# From outside the source tree, so that the installed package is the one imported.
cd "$folder"
exec "$folder/venv/bin/python" -m pytest -q -p no:cacheprovider "$source/tests/python"
