"""Builds the Python package corvane for pip (pyproject.toml has its metadata):

    python3 -m venv --system-site-packages VENV
    CMAKE_PREFIX_PATH=PREFIX VENV/bin/pip install --no-build-isolation .

The package's modules, stubs and py.typed marker come from python/corvane/; its extension
corvane.automation is compiled by CMake from python/ (its CMakeLists.txt builds alone) for the
interpreter that runs pip, against an installed Corvane: the one find_package finds, under
/usr or the prefix that CMAKE_PREFIX_PATH names (cmake --install BUILD --prefix PREFIX, or the
Debian package). Building needs cmake, a C++20 compiler, python3-dev and pybind11-dev;
--system-site-packages lets the environment see Debian's setuptools and wheel. Everything the
build writes goes into temporary folders, none into the source tree.
"""

import atexit
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

TOP = os.path.dirname(os.path.abspath(__file__))


def project_version():
    # The version that the top CMakeLists.txt declares, the one version of the project.
    with open(os.path.join(TOP, "CMakeLists.txt"), encoding="utf-8") as lists:
        found = re.search(r"^project\(Corvane VERSION ([0-9.]+)", lists.read(), re.M)
    if not found:
        raise RuntimeError("CMakeLists.txt declares no project(Corvane VERSION ...)")
    return found.group(1)


VERSION = project_version()


class CMakeBuild(build_ext):
    """Compiles corvane.automation with CMake (python/CMakeLists.txt, alone) and puts the module
    where setuptools packs it."""

    def build_extension(self, ext):
        if shutil.which("cmake") is None:
            raise RuntimeError("building corvane.automation needs cmake (apt-get install cmake)")
        target = os.path.abspath(self.get_ext_fullpath(ext.name))
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        with tempfile.TemporaryDirectory(prefix="corvane-python-build-") as build:
            subprocess.run(["cmake", "-S", os.path.join(TOP, "python"), "-B", build,
                            f"-DPython3_EXECUTABLE={sys.executable}",
                            "-DCMAKE_BUILD_TYPE=Release",
                            f"-DCORVANE_VERSION={VERSION}"], check=True)
            subprocess.run(["cmake", "--build", build, "--target", "automation_python",
                            "--parallel", jobs], check=True)
            built = glob.glob(os.path.join(build, "python", "corvane", "automation.*.so"))
            if len(built) != 1:
                raise RuntimeError(f"the CMake build made {built or 'no'} corvane.automation")
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(built[0], target)


# setuptools' own folders (build/, the egg-info) go to a temporary folder: the tree's build/ is
# CMake's.
scratch = tempfile.mkdtemp(prefix="corvane-setuptools-")
atexit.register(shutil.rmtree, scratch, ignore_errors=True)

setup(
    version=VERSION,
    ext_modules=[Extension("corvane.automation", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": os.path.join(scratch, "build")},
             "egg_info": {"egg_base": scratch}},
)
