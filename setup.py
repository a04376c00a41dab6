"""Builds the extension module qern._qern with CMake and puts it, with the libraries it needs, into the package."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


class CMakeBuild(build_ext):
    """Configures the tree with QERN_BUILD_PYTHON, builds the module and copies what a wheel carries."""

    def build_extension(self, ext):
        build = Path(os.environ.get("QERN_PYTHON_BUILD_DIR", ROOT / "build" / "pip"))
        jobs = os.environ.get("QERN_JOBS", "4")
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja",
             "-DCMAKE_BUILD_TYPE=Release", "-DQERN_BUILD_PYTHON=ON", "-DQERN_BUILD_TESTS=OFF",
             f"-DPython_EXECUTABLE={sys.executable}",
             # The module and the libraries beside it find each other through RUNPATH $ORIGIN.
             "-DCMAKE_BUILD_WITH_INSTALL_RPATH=ON", "-DCMAKE_INSTALL_RPATH=$ORIGIN"],
            check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "qern_python", "-j", jobs], check=True)
        package = Path(self.get_ext_fullpath(ext.name)).parent
        package.mkdir(parents=True, exist_ok=True)
        for line in (build / "python" / "wheel-files.txt").read_text().splitlines():
            source, name = line.split("\t")
            target = package / (Path(self.get_ext_fullpath(ext.name)).name if name.startswith("_qern") else name)
            shutil.copyfile(source, target)
            shutil.copymode(source, target)


setup(ext_modules=[Extension("qern._qern", sources=[])], cmdclass={"build_ext": CMakeBuild})
