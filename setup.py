"""Builds the Python module tabrix: the package in python/tabrix and its
extension _tabrix, made by CMake from the same sources as the command (the
target _tabrix of python/CMakeLists.txt).

The CMake build folder is build-python/ in the checkout, kept between runs so
that a second install builds only what changed. CMAKE_BUILD_PARALLEL_LEVEL
sets how many compilers run at once (default: one per processor).
"""
import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    for line in (ROOT / "CMakeLists.txt").read_text().splitlines():
        if line.startswith("project(Tabrix VERSION "):
            return line.split()[2]
    raise RuntimeError("no project version in CMakeLists.txt")


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = ROOT / "build-python"
        build.mkdir(exist_ok=True)
        configure = ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                     "-DTABRIX_BUILD_TESTS=OFF", "-DTABRIX_PYTHON=ON", f"-DPython_EXECUTABLE={sys.executable}"]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"] if not (build / "CMakeCache.txt").exists() else []
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        subprocess.run(["cmake", "--build", str(build), "--target", "_tabrix", "-j", jobs], check=True)
        built = next((build / "python" / "tabrix").glob("_tabrix*" + (".pyd" if os.name == "nt" else ".so")))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    name="tabrix",
    version=project_version(),
    description="Reports on Windows images (PE32 and PE32+): the tabrix command's reports in-process",
    packages=["tabrix"],
    package_dir={"": "python"},
    ext_modules=[CMakeExtension("tabrix._tabrix")],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    zip_safe=False,
)
