"""The package as pip installs it: the build installed into a fresh prefix, a virtual
environment, `pip install --no-build-isolation` of the source tree against that prefix, then a
process list from the environment's interpreter, with nothing left in the source tree.

    python3 pip_install.py BUILD_FOLDER SOURCE_FOLDER

(CTest runs it, label pip.) Every file it makes lies in one temporary folder, removed at the
end; pip's cache is not used.
"""

import os
import subprocess
import sys
import tempfile


# What setuptools would leave in the tree if its folders were not sent elsewhere: the egg-info
# beside the package, and build/lib.*, build/bdist.*, build/temp.* in CMake's build folder.
def left_behind(source):
    found = {name for name in ("python/corvane.egg-info", "corvane.egg-info")
             if os.path.exists(os.path.join(source, name))}
    build = os.path.join(source, "build")
    if os.path.isdir(build):
        found |= {"build/" + name for name in os.listdir(build)
                  if name.startswith(("lib.", "bdist.", "temp.")) or name == "lib"}
    return found


def run(command, log, **options):
    with open(log, "w") as out:
        done = subprocess.run(command, stdout=out, stderr=subprocess.STDOUT, **options)
    if done.returncode != 0:
        with open(log) as out:
            sys.exit(f"pip_install: {' '.join(command)} failed ({done.returncode}):\n"
                     f"{out.read()[-4000:]}")


def main():
    build, source = (os.path.abspath(a) for a in sys.argv[1:3])
    before = left_behind(source)
    with tempfile.TemporaryDirectory(prefix="corvane-pip-test-") as work:
        prefix = os.path.join(work, "prefix")
        venv = os.path.join(work, "venv")
        python = os.path.join(venv, "bin", "python")
        run(["cmake", "--install", build, "--prefix", prefix], os.path.join(work, "install.log"))
        # Debian's pip, setuptools and wheel, seen through the system's site folder, install
        # into the environment (its own pip would only take longer to set up).
        run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", "--without-pip", venv],
            os.path.join(work, "venv.log"))
        environment = dict(os.environ, CMAKE_PREFIX_PATH=prefix, PIP_NO_CACHE_DIR="1",
                           PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
        environment.pop("PYTHONPATH", None)
        # A sanitized build's runtime needs the sanitizer loaded first where it is used, not in
        # the compilers that build the extension.
        building = {k: v for k, v in environment.items() if k != "LD_PRELOAD"}
        run([python, "-m", "pip", "install", "--no-build-isolation", "--no-deps", source],
            os.path.join(work, "pip.log"), env=building)

        registry = os.path.join(work, "registry")
        # LIB/corvane/Corvane.so, LIB as the build was configured (lib, or lib/MULTIARCH).
        module = next(os.path.join(folder, "Corvane.so")
                      for folder, _, files in os.walk(prefix) if "Corvane.so" in files)
        environment["AUTOMATION_REGISTRY"] = building["AUTOMATION_REGISTRY"] = registry
        run([os.path.join(prefix, "bin", "automation-regsvr"), module],
            os.path.join(work, "regsvr.log"), env=building)
        check = (
            "import importlib.util, os, sys, corvane\n"
            "assert corvane.__file__.startswith(sys.prefix), corvane.__file__\n"
            "assert corvane.automation.__file__.startswith(sys.prefix)\n"
            "assert importlib.util.find_spec('automation') is None\n"
            "assert os.path.exists(os.path.join(os.path.dirname(corvane.__file__), 'py.typed'))\n"
            "rows = corvane.processes()\n"
            "assert any(row['pid'] == os.getpid() for row in rows), rows\n"
            "print(corvane.__version__, len(rows), 'processes')\n")
        run([python, "-c", check], os.path.join(work, "check.log"), env=environment, cwd=work)
        with open(os.path.join(work, "check.log")) as out:
            print("pip_install: from the environment:", out.read().strip())
    after = left_behind(source)
    if after - before:
        sys.exit(f"pip_install: the build left {sorted(after - before)} in {source}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
