#!/usr/bin/python3
"""Every way to build and install, from a fresh clone of the source tree as a user makes it (not
on the test build): scripts/make-package.sh, then scripts/make-app-dir.sh and `cmake --install`
on the same build folder (build-pkg, both scripts' default). Each layout holds the program and
its catalog, and the program found there speaks English under LANGUAGE=en. A step that fails
says why, and a failed application folder leaves nothing half made in dist/.

The clone holds the source tree's commit with its uncommitted changes to tracked files (`git
stash create`), so a change is tried before it is committed. Objects are shared through ccache
with the clone as its base folder, so a second run compiles nothing."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.environ.get("LUMAPAD_SOURCE_DIR") or os.path.dirname(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SKIPPED = 77  # CTest's SKIP_RETURN_CODE for this test
VERSION_LINE = "LumapadMenuClient "
ENGLISH_LICENCE = "License: MIT License"
CATALOG = "LumapadMenuClient_en.qm"


def run(argv, cwd, env=None, check=True):
    result = subprocess.run(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, text=True)
    if check and result.returncode != 0:
        raise AssertionError(f"{' '.join(argv)} failed ({result.returncode}):\n"
                             f"{result.stdout}\n{result.stderr}")
    return result


def missing_run_packages():
    """The packages of the run set that are not installed: the scripts would install them."""
    script = f'source "{SOURCE_DIR}/scripts/lib.sh" && missing_packages run'
    return run(["bash", "-c", script], SOURCE_DIR).stdout.split()


def fake_tool(folder, name, body):
    """A program `name` in `folder` that runs `body` (sh)."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, 0o755)


def files_under(root):
    found = set()
    for folder, _, names in os.walk(root):
        found.update(os.path.relpath(os.path.join(folder, n), root) for n in names)
    return found


class FreshClone(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="lumapad-clone-")
        cls.clone = os.path.join(cls.dir, "lumapad")
        git_env = dict(os.environ, GIT_AUTHOR_NAME="test", GIT_AUTHOR_EMAIL="test@localhost",
                       GIT_COMMITTER_NAME="test", GIT_COMMITTER_EMAIL="test@localhost")
        # As `git status` does first: git 2.47's `stash create` fails, saying nothing, on a clean
        # tree whose index is stale (files written again with the same content, as a copy does).
        run(["git", "update-index", "-q", "--refresh"], SOURCE_DIR, check=False)
        commit = run(["git", "stash", "create"], SOURCE_DIR, git_env).stdout.strip() or "HEAD"
        if commit == "HEAD":
            commit = run(["git", "rev-parse", "HEAD"], SOURCE_DIR).stdout.strip()
        # --shared: the clone borrows the source's objects, the stash's commit among them.
        run(["git", "clone", "-q", "--shared", "--no-checkout", SOURCE_DIR, cls.clone], cls.dir)
        run(["git", "checkout", "-q", commit], cls.clone)
        # As a user's shell has it, with the build cache keyed on paths inside the clone; two
        # compile jobs, as the test's processors.
        cls.env = {key: value for key, value in os.environ.items()
                   if not key.startswith(("LUMAPAD_", "CMAKE_", "DESTDIR"))}
        cls.env.update(CCACHE_BASEDIR=cls.clone, CMAKE_BUILD_PARALLEL_LEVEL="2")
        made = run([os.path.join(cls.clone, "scripts", "make-package.sh")], cls.clone, cls.env)
        cls.package = made.stdout.strip()
        cls.build = os.path.join(cls.clone, "build-pkg")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def script(self, name, env=None, check=True):
        return run([os.path.join(self.clone, "scripts", name)], self.clone, env or self.env,
                   check)

    def assertSpeaksEnglish(self, program):
        """`program --version` with the catalog found beside it: English under LANGUAGE=en."""
        env = dict(self.env, LANGUAGE="en", LC_ALL="C.UTF-8")
        env.pop("DISPLAY", None)
        answer = run([program, "--version"], self.dir, env).stdout
        self.assertTrue(answer.startswith(VERSION_LINE), answer)
        self.assertIn(ENGLISH_LICENCE, answer)

    def test_every_layout_holds_the_program_and_its_catalog(self):
        # The package, unpacked as dpkg would.
        unpacked = os.path.join(self.dir, "unpacked")
        run(["dpkg-deb", "-x", self.package, unpacked], self.dir)
        packaged = files_under(unpacked)
        app = self.script("make-app-dir.sh").stdout.strip()
        installed = os.path.join(self.dir, "installed")
        run(["cmake", "--install", self.build, "--prefix", "/usr/local"], self.clone,
            dict(self.env, DESTDIR=installed))
        prefix = os.path.join(installed, "usr", "local")
        layouts = [
            ("Debian package", os.path.join(unpacked, "usr", "bin", "LumapadMenuClient"),
             os.path.join(unpacked, "usr", "share", "lumapad-menu-client", CATALOG)),
            ("application folder", app,
             os.path.join(os.path.dirname(os.path.dirname(app)), "share", "lumapad-menu-client",
                          CATALOG)),
            ("cmake --install", os.path.join(prefix, "bin", "LumapadMenuClient"),
             os.path.join(prefix, "share", "lumapad-menu-client", CATALOG)),
        ]
        for name, program, catalog in layouts:
            with self.subTest(name):
                self.assertTrue(os.path.isfile(catalog), catalog)
                self.assertSpeaksEnglish(program)
        # The installed tree is the package's, under its own prefix.
        self.assertEqual(files_under(prefix),
                         {os.path.relpath(path, "usr") for path in packaged})

    def test_a_failing_step_says_why(self):
        fakes = os.path.join(self.dir, "fakes")
        cmake = shutil.which("cmake")
        # cpack fails with a reason of its own; `cmake --install` leaves half a folder and
        # fails, as it did for a catalog never built.
        fake_tool(os.path.join(fakes, "cpack"), "cpack",
                  'echo "CPack Error: a reason of its own"; exit 1\n')
        fake_tool(os.path.join(fakes, "install"), "cmake",
                  'case " $* " in *" --install "*)\n'
                  '  while [ $# -gt 1 ] && [ "$1" != --prefix ]; do shift; done\n'
                  '  mkdir -p "$2/bin" && : >"$2/bin/LumapadMenuClient"\n'
                  '  echo "CMake Error: file INSTALL cannot find a catalog" >&2; exit 1;;\n'
                  f'esac\nexec "{cmake}" "$@"\n')
        dist = os.path.join(self.clone, "dist")
        app = os.path.join(dist, "lumapad-menu-client")
        cases = [
            # name, script, fake, what it must print, an app folder made before
            ("the package", "make-package.sh", "cpack", "a reason of its own", False),
            ("a first application folder", "make-app-dir.sh", "install", "cannot find", False),
            ("an application folder again", "make-app-dir.sh", "install", "cannot find", True),
        ]
        for name, script, fake, reason, made_before in cases:
            with self.subTest(name):
                shutil.rmtree(dist, ignore_errors=True)
                before = set()
                if made_before:
                    self.script("make-app-dir.sh")
                    before = files_under(dist)
                env = dict(self.env, PATH=os.path.join(fakes, fake) + ":" + self.env["PATH"])
                result = self.script(script, env, check=False)
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn(reason, result.stderr)
                self.assertEqual(result.stdout, "", "no path printed for what was not made")
                # The earlier folder as it was, or no dist/ at all.
                self.assertEqual(os.path.isdir(dist), made_before)
                if made_before:
                    self.assertEqual(files_under(dist), before)
                    self.assertTrue(os.path.isdir(app))


def main():
    if run(["git", "rev-parse", "--is-inside-work-tree"], SOURCE_DIR,
           check=False).returncode != 0:
        sys.stderr.write(f"skipped: {SOURCE_DIR} is not a git checkout, there is nothing to clone\n")
        sys.exit(SKIPPED)
    missing = missing_run_packages()
    if missing:
        # The scripts would install them; a test does not.
        sys.exit("the run set's packages are missing: " + " ".join(missing) +
                 " (scripts/setup-debian.sh run)")
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
