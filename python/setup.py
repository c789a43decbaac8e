# Builds hushgrain._hushgrain from the repository's C++ sources: the engine, the parameter record
# and the batch tool's image files, bands and jobs, linked with the system's libpng, libtiff,
# libjpeg, libdeflate and zlib, optimised and without sanitizers. Objects are compiled in parallel and kept in
# the build folder (HUSHGRAIN_BUILD_DIR, default build/ here), so that a rebuild compiles only
# what changed. HUSHGRAIN_WARNINGS_AS_ERRORS=1 makes warnings errors, as the CMake presets do.
import os
import platform
import re
from pathlib import Path

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
# The libraries the extension takes its code from, as the batch tool links them.
LIBRARY_FOLDERS = ["engine", "params", "batch"]
HEADER_FOLDERS = LIBRARY_FOLDERS + ["base", "hostapi", "python/extension"]
# The vector units, compiled for their instruction sets and called only after the processor
# check, as in the CMake build (engine/CMakeLists.txt): their flags, and the definition that tells
# the engine's dispatch the unit is there.
VECTOR_UNITS = {
    "CoreAvx2.cpp": (["-mavx2"], "HUSHGRAIN_AVX2_LOOPS"),
    "CoreAvx512.cpp": (["-mavx512f", "-mavx512bw", "-mavx512vl"], "HUSHGRAIN_AVX512_LOOPS"),
}
X86 = platform.machine().lower() in ("x86_64", "amd64", "i386", "i686")


def version():
    text = (ROOT / "base" / "Version.h").read_text()
    return re.search(r'HUSHGRAIN_VERSION_STRING "([0-9.]+)"', text).group(1)


def sources():
    # Relative to this folder, as setuptools wants them; the objects go below the build folder.
    found = [p for folder in LIBRARY_FOLDERS for p in sorted((ROOT / folder).glob("*.cpp"))
             if p.name != "BatchMain.cpp" and (X86 or p.name not in VECTOR_UNITS)]
    found += sorted((HERE / "extension").glob("*.cpp"))
    return [os.path.relpath(p, HERE) for p in found]


def headers():
    return [str(p) for folder in HEADER_FOLDERS for p in (ROOT / folder).glob("*.h")]


def newest_input():
    return max(os.path.getmtime(p) for p in headers() + [__file__])


def needs_recompile(obj, src):
    # Any header change, or a change of this file, compiles everything again.
    built = os.path.getmtime(obj)
    return built < os.path.getmtime(src) or built < NEWEST_INPUT


NEWEST_INPUT = newest_input()


class BuildExtension(build_ext):
    """Adds each vector unit's flags to that unit alone."""

    def build_extensions(self):
        compile_one = self.compiler._compile

        def compile_with_flags(obj, src, ext, cc_args, extra_postargs, pp_opts):
            extra = list(extra_postargs) + VECTOR_UNITS.get(os.path.basename(src), ([], None))[0]
            compile_one(obj, src, ext, cc_args, extra, pp_opts)

        self.compiler._compile = compile_with_flags
        super().build_extensions()


warnings = ["-Wall", "-Wextra", "-Wpedantic"]
if os.environ.get("HUSHGRAIN_WARNINGS_AS_ERRORS") == "1":
    warnings.append("-Werror")

extension = Pybind11Extension(
    "hushgrain._hushgrain",
    sources(),
    cxx_std=17,
    include_dirs=[str(ROOT), str(HERE / "extension")],
    define_macros=[(macro, None) for source, (_, macro) in VECTOR_UNITS.items()
                   if X86 and (ROOT / "engine" / source).exists()],
    libraries=["png", "tiff", "jpeg", "deflate", "z"],
    extra_compile_args=["-O3", "-pthread"] + warnings,
    extra_link_args=["-pthread"],
    depends=headers(),
)

ParallelCompile("HUSHGRAIN_BUILD_JOBS", default=min(8, os.cpu_count() or 1),
                needs_recompile=needs_recompile).install()

build_dir = os.environ.get("HUSHGRAIN_BUILD_DIR")
options = {}
if build_dir:
    os.makedirs(build_dir, exist_ok=True)
    options = {"build": {"build_base": build_dir}, "egg_info": {"egg_base": build_dir}}
setup(
    version=version(),
    packages=["hushgrain"],
    ext_modules=[extension],
    cmdclass={"build_ext": BuildExtension},
    options=options,
)
