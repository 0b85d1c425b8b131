#!/usr/bin/env python3
"""The installed product: `cmake --install` into a temporary prefix lays out
what users and application developers expect, and what it installed works
from there: applications built with pkg-config and with
find_package(VellmarkCli) call every export against the prefix's server,
vellmarkctl and the library start that server themselves, the README's
snippets build and run, and the man pages render.

usage: install_test.py BUILD_DIR SOURCE_DIR C_COMPILER
"""
import glob
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

BUILD_DIR, SOURCE_DIR, C_COMPILER = sys.argv[1:4]
FIXTURES = os.path.join(SOURCE_DIR, "tests", "fixtures", "install")
EXPORTS = {"CreateClient", "FreeClient", "LogIn", "LogOut", "AddCert", "RemoveCert", "FindCert",
           "ActivateQuery", "ListCACerts", "SignCertReq", "CheckSignCertReq", "SignedCertReq",
           "Accumulate", "GetSeed"}
DEADLINE = 60  # seconds; only a hang ever waits this long


def run(args, env=None, cwd=None, input=None):
    done = subprocess.run(args, env=env, cwd=cwd, input=input, capture_output=True, text=True,
                          timeout=300)
    if done.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (" ".join(args), done.returncode,
                                                      done.stdout, done.stderr))
    return done.stdout


def read_text(path):
    with open(path) as f:
        return f.read()


def wait_for(condition, what):
    end = time.monotonic() + DEADLINE
    while not condition():
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def install(prefix, destdir=None):
    env = dict(os.environ)
    if destdir:
        env["DESTDIR"] = destdir
    return run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], env=env)


def unit_dir(root):
    """Where the systemd user units went below root."""
    found = glob.glob(os.path.join(root, "*", "systemd", "user")) + \
        glob.glob(os.path.join(root, "share", "systemd", "user"))
    return found[0] if found else None


class UserSession:
    """A user of their own: home, runtime, configuration and state folders
    in a temporary tree, the way a login gives them."""

    def __init__(self, root, prefix):
        self.root = tempfile.mkdtemp(prefix="s-", dir=root)
        self.runtime = os.path.join(self.root, "run")
        os.mkdir(self.runtime, 0o700)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("LISTEN_", "XDG_", "DBUS_", "VELLMARK_"))}
        env.update(HOME=os.path.join(self.root, "home"), XDG_RUNTIME_DIR=self.runtime,
                   XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                   XDG_STATE_HOME=os.path.join(self.root, "state"), VELLMARK_TRAY="0",
                   PKG_CONFIG_PATH=":".join(glob.glob(os.path.join(prefix, "lib*", "**",
                                                                   "pkgconfig"), recursive=True)))
        os.makedirs(env["HOME"])
        self.env = env
        self.prefix = prefix

    def pipe(self):
        return os.path.join(self.runtime, "VellmarkSrvNamedPipe")

    def folder(self, name):
        path = os.path.join(self.root, name) + "/"
        os.makedirs(path, exist_ok=True)
        return path

    def server_pid(self):
        try:
            with open(self.pipe() + ".lock") as f:
                return int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            return None

    def registry(self):
        path = os.path.join(self.env["XDG_CONFIG_HOME"], "vellmark", "registry")
        return read_text(path) if os.path.exists(path) else ""

    def stop_server(self):
        """Ends the server that serves this session (SIGTERM, its orderly
        stop) and waits until it has gone."""
        pid = self.server_pid()
        if pid is None:
            return
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            return

        def gone():
            try:
                os.kill(pid, 0)
                return False
            except ProcessLookupError:
                return True
        wait_for(gone, "the server to stop")


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="vellmark-install-")
        cls.prefix = os.path.join(cls.root, "prefix")
        install(cls.prefix)
        cls.libdir = os.path.dirname(glob.glob(os.path.join(cls.prefix, "lib*", "**",
                                                            "libVellmarkCli.so.1"),
                                               recursive=True)[0])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def session(self):
        s = UserSession(self.root, self.prefix)
        self.addCleanup(s.stop_server)
        return s

    def bin(self, program):
        return os.path.join(self.prefix, "bin", program)

    def test_layout(self):
        p = self.prefix
        for program in ("VellmarkSrv", "vellmarkctl", "halvex"):
            self.assertTrue(os.access(self.bin(program), os.X_OK), program)
            self.assertTrue(os.path.isfile(os.path.join(p, "share", "man", "man1", program + ".1")))
        for completion in ("vellmarkctl", "halvex"):
            self.assertTrue(os.path.isfile(os.path.join(
                p, "share", "bash-completion", "completions", completion)))
        # The library: real file, SONAME link, link name; exactly 14 exports.
        lib = os.path.join(self.libdir, "libVellmarkCli.so")
        self.assertEqual(os.readlink(lib), "libVellmarkCli.so.1")
        self.assertTrue(os.path.isfile(os.path.realpath(lib)))
        self.assertIn("Library soname: [libVellmarkCli.so.1]", run(["readelf", "-d", lib]))
        symbols = set()
        for line in run(["nm", "-D", "--defined-only", lib]).splitlines():
            fields = line.split()
            if len(fields) == 3 and fields[1] != "A":
                symbols.add(fields[2])
        self.assertEqual(symbols, EXPORTS)
        # Only the public header; no static library, no internal folder.
        headers = [os.path.relpath(f, p) for f in glob.glob(os.path.join(p, "include", "**"),
                                                             recursive=True) if os.path.isfile(f)]
        self.assertEqual(headers, ["include/vellmark/VellmarkCli.h"])
        everything = [f for f in glob.glob(os.path.join(p, "**"), recursive=True)]
        self.assertEqual([f for f in everything if f.endswith(".a") or "/internal" in f], [])
        # The files that name places name the prefix.
        pc = read_text(os.path.join(self.libdir, "pkgconfig", "vellmarkcli.pc"))
        self.assertIn("prefix=%s\n" % p, pc)
        units = unit_dir(p)
        self.assertIsNotNone(units)
        self.assertIn("ExecStart=%s\n" % self.bin("VellmarkSrv"),
                      read_text(os.path.join(units, "vellmark.service")))
        self.assertIn("ListenStream=%t/VellmarkSrvNamedPipe\n",
                      read_text(os.path.join(units, "vellmark.socket")))
        self.assertTrue(os.path.isfile(os.path.join(
            p, "share", "icons", "hicolor", "scalable", "apps", "vellmark.svg")))

    def test_destdir_stages_the_tree_for_its_prefix(self):
        stage = os.path.join(self.root, "stage")
        install("/opt/vellmark-test", destdir=stage)
        self.assertFalse(os.path.exists("/opt/vellmark-test"))
        staged = os.path.join(stage, "opt", "vellmark-test")
        self.assertTrue(os.path.isfile(os.path.join(staged, "bin", "VellmarkSrv")))
        pcs = glob.glob(os.path.join(staged, "**", "vellmarkcli.pc"), recursive=True)
        self.assertEqual(len(pcs), 1)
        self.assertIn("prefix=/opt/vellmark-test\n", read_text(pcs[0]))
        service = read_text(os.path.join(unit_dir(staged), "vellmark.service"))
        self.assertIn("ExecStart=/opt/vellmark-test/bin/VellmarkSrv\n", service)

    def build_with_pkg_config(self, session, source, out):
        flags = run(["pkg-config", "--cflags", "--libs", "vellmarkcli"], env=session.env).split()
        libdir = run(["pkg-config", "--variable=libdir", "vellmarkcli"], env=session.env).strip()
        run([C_COMPILER, "-std=c11", "-Wall", "-Werror", source, "-o", out, "-pthread"] + flags +
            ["-Wl,-rpath," + libdir], env=session.env)
        return out

    def build_with_cmake(self, session, project, build):
        run(["cmake", "-S", project, "-B", build, "-G", "Ninja", "-DCMAKE_C_COMPILER=" + C_COMPILER,
             "-DCMAKE_PREFIX_PATH=" + self.prefix], env=session.env)
        run(["cmake", "--build", build], env=session.env)

    def all_exports_args(self, session):
        return [os.path.join(FIXTURES, "ca.der"), os.path.join(FIXTURES, "request.der"),
                os.path.join(FIXTURES, "signed.der"), session.folder("main"), session.folder("ca")]

    def test_applications_call_every_export_against_the_prefix_server(self):
        s = self.session()
        log = open(os.path.join(s.root, "server.log"), "w")
        self.addCleanup(log.close)
        server = subprocess.Popen([self.bin("VellmarkSrv")], env=s.env, stdout=log, stderr=log)
        self.addCleanup(lambda: server.poll() is None and server.kill())
        wait_for(lambda: stat.S_ISSOCK(os.stat(s.pipe()).st_mode) if os.path.exists(s.pipe())
                 else False, "the server's socket")
        source = os.path.join(SOURCE_DIR, "tests", "install", "all_exports.c")
        work = s.folder("pkg-config")
        program = self.build_with_pkg_config(s, source, os.path.join(work, "all_exports"))
        self.assertEqual(run([program] + self.all_exports_args(s), env=s.env),
                         "all 14 exports answered\n")
        build = s.folder("cmake-build")
        self.build_with_cmake(s, os.path.join(SOURCE_DIR, "tests", "install", "consumer"), build)
        self.assertEqual(run([os.path.join(build, "all_exports")] + self.all_exports_args(s),
                             env=s.env), "all 14 exports answered\n")
        self.assertEqual(s.server_pid(), server.pid)  # no other server was started
        server.send_signal(signal.SIGTERM)
        self.assertEqual(server.wait(timeout=DEADLINE), 0)
        self.assertIn("stopped", read_text(log.name))

    def test_vellmarkctl_starts_the_prefix_server(self):
        s = self.session()
        out = run([self.bin("vellmarkctl"), "seed"], env=s.env)
        self.assertRegex(out, r"^[0-9a-f]{64}\n$")
        pid = s.server_pid()
        self.assertIsNotNone(pid, "no server holds the instance lock")
        self.assertEqual(os.readlink("/proc/%d/exe" % pid), self.bin("VellmarkSrv"))
        self.assertIn('"VellmarkSrv"="%s"' % self.bin("VellmarkSrv"), s.registry())

    def readme_snippets(self):
        readme = read_text(os.path.join(SOURCE_DIR, "README.md"))
        section = re.search(r"^## Use from C, from CMake, from Python \(ctypes\)\n(.*?)(?=^## )",
                            readme, re.S | re.M)
        self.assertIsNotNone(section, "README has no section on using the library")
        blocks = dict(re.findall(r"^```(\w+)\n(.*?)^```$", section.group(1), re.S | re.M))
        self.assertEqual(sorted(blocks), ["c", "cmake", "python"])
        return blocks

    def test_readme_snippets_build_and_run(self):
        blocks = self.readme_snippets()
        s = self.session()
        work = s.folder("readme")
        with open(os.path.join(work, "seed.c"), "w") as f:
            f.write(blocks["c"])
        with open(os.path.join(work, "CMakeLists.txt"), "w") as f:
            f.write(blocks["cmake"])
        with open(os.path.join(work, "find.py"), "w") as f:
            f.write(blocks["python"])
        # C through pkg-config: its CreateClient starts the prefix's server.
        seed = self.build_with_pkg_config(s, os.path.join(work, "seed.c"),
                                          os.path.join(work, "seed"))
        self.assertRegex(run([seed], env=s.env), r"^[0-9a-f]{64}\n$")
        self.assertEqual(os.readlink("/proc/%d/exe" % s.server_pid()), self.bin("VellmarkSrv"))
        build = os.path.join(work, "build")
        self.build_with_cmake(s, work, build)
        self.assertRegex(run([os.path.join(build, "seed")], env=s.env), r"^[0-9a-f]{64}\n$")
        env = dict(s.env, LD_LIBRARY_PATH=self.libdir)
        out = run([sys.executable, os.path.join(work, "find.py"),
                   os.path.join(FIXTURES, "ca.der")], env=env)
        self.assertEqual(out, "not held\n")

    def test_systemd_units_verify(self):
        units = unit_dir(self.prefix)
        runtime = tempfile.mkdtemp(prefix="run-", dir=self.root)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime,
                   MANPATH=os.path.join(self.prefix, "share", "man"))
        done = subprocess.run(["systemd-analyze", "--user", "verify",
                               os.path.join(units, "vellmark.socket"),
                               os.path.join(units, "vellmark.service")],
                              env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual((done.returncode, done.stdout + done.stderr), (0, ""))

    def test_socket_unit_starts_the_server_under_a_user_manager(self):
        # Needs the user's own systemd (a desktop session); nothing here
        # starts one. The units are transient copies of vellmark.socket and
        # vellmark.service on this session's folders, so a Vellmark the user
        # runs is not touched.
        manager = subprocess.run(["systemctl", "--user", "show-environment"],
                                 capture_output=True, text=True, timeout=60)
        if manager.returncode != 0:
            self.skipTest("no systemd user manager runs for this user")
        s = self.session()
        unit = "vellmark-install-test-%d" % os.getpid()

        def systemctl(*args):
            subprocess.run(["systemctl", "--user"] + list(args) + [unit + ".service",
                                                                     unit + ".socket"],
                           capture_output=True, timeout=120)
        self.addCleanup(systemctl, "reset-failed")
        self.addCleanup(systemctl, "stop")
        setenv = ["--setenv=%s=%s" % (k, s.env[k]) for k in
                  ("HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "VELLMARK_TRAY")]
        run(["systemd-run", "--user", "--unit=" + unit,
             "--socket-property=ListenStream=" + s.pipe(), "--socket-property=SocketMode=0600",
             "--property=KillMode=process"] + setenv + [self.bin("VellmarkSrv")])
        # The first connection starts the server, which serves the socket
        # systemd handed it.
        self.assertRegex(run([self.bin("vellmarkctl"), "seed"], env=s.env), r"^[0-9a-f]{64}\n$")
        log = os.path.join(s.env["XDG_STATE_HOME"], "vellmark", "VellmarkSrv.log")
        self.assertIn("(handed over by systemd)", read_text(log))
        # Stopping the service is the orderly stop; the socket stays
        # systemd's and starts a server again.
        run(["systemctl", "--user", "stop", unit + ".service"])
        self.assertIn("stopped", read_text(log))
        self.assertTrue(stat.S_ISSOCK(os.stat(s.pipe()).st_mode))
        self.assertRegex(run([self.bin("vellmarkctl"), "seed"], env=s.env), r"^[0-9a-f]{64}\n$")
        self.assertEqual(read_text(log).count("(handed over by systemd)"), 2)

    def test_man_pages_render(self):
        env = dict(os.environ, MANPATH=os.path.join(self.prefix, "share", "man"), MANWIDTH="80")
        for page in ("vellmarkctl", "halvex", "VellmarkSrv"):
            done = subprocess.run(["man", "--warnings", page], env=env, capture_output=True,
                                  text=True, timeout=60)
            self.assertEqual((done.returncode, done.stderr), (0, ""), page)
            self.assertIn(page.upper() + "(1)", done.stdout.splitlines()[0])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
