"""The Python modules as the build leaves them: where the extension looks for the runtime, and
the package's removal script, which deletes the bytecode python3 wrote beside them."""

import os
import re
import shutil
import subprocess

import pytest
from corvane import automation

BUILD = os.path.dirname(os.environ["CORVANE_REGSVR"])


def search_path(path):
    shown = subprocess.run(["readelf", "-d", path], capture_output=True, text=True, check=True)
    found = re.search(r"Library r(?:un)?path: \[(.*)\]", shown.stdout)
    return found.group(1).split(":") if found else []


@pytest.mark.skipif(shutil.which("readelf") is None, reason="needs readelf (binutils)")
def test_the_built_extension_searches_its_build_folder_alone():
    # An empty entry is the current folder, and one relative to $ORIGIN may leave the build
    # tree: either would load another user's libautomation.so.1.
    entries = search_path(automation.__file__)
    assert entries
    for entry in entries:
        assert os.path.isabs(entry), entries
        assert os.path.realpath(entry) == os.path.realpath(BUILD), entries


def test_the_package_removal_deletes_the_bytecode_of_the_python_modules(tmp_path):
    script_path = os.path.join(BUILD, "package", "debian", "prerm")
    if not os.path.exists(script_path):
        pytest.skip("the build makes no Debian package")
    with open(script_path) as f:
        script = f.read()
    cache = re.search(r'^\s*python_cache="(.*)"$', script, re.M).group(1)
    assert os.path.isabs(cache) and cache.endswith("/corvane/__pycache__")
    # The same script on a folder of this test's own, with regsvr left out.
    regsvr = re.search(r"^\s*(\S+) --machine -u ", script, re.M).group(1)
    package = tmp_path / "corvane"
    (package / "__pycache__").mkdir(parents=True)
    (package / "__init__.py").write_text("")
    (package / "__pycache__" / "__init__.cpython-311.pyc").write_bytes(b"")
    copy = tmp_path / "prerm"
    copy.write_text(script.replace(cache, str(package / "__pycache__")).replace(regsvr, "true"))
    for _ in range(2):  # and again with nothing left to delete
        subprocess.run(["sh", str(copy), "remove"], check=True)
        assert sorted(os.listdir(package)) == ["__init__.py"]
