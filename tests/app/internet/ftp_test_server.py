#!/usr/bin/env python3
"""A small FTP server for the download tests: serves one folder on 127.0.0.1, anonymous
or any log-in, passive (PASV, EPSV) and active (PORT, EPRT) transfers, LIST, SIZE and
RETR. Prints the port it listens on as its first line. With --cut N every RETR sends
only the first N bytes and then drops the connection (a server stopped mid-transfer).
Standard library only; it never reaches beyond the loop-back interface."""
import os
import socket
import sys
import threading
import time


def listing_line(path, name):
    st = os.stat(path)
    kind = "d" if os.path.isdir(path) else "-"
    stamp = time.strftime("%b %d %H:%M", time.gmtime(st.st_mtime))
    return "%srw-r--r--    1 owner    group %12d %s %s\r\n" % (kind, st.st_size, stamp, name)


class Session(threading.Thread):
    def __init__(self, conn, root, cut):
        super().__init__(daemon=True)
        self.conn, self.root, self.cut = conn, root, cut
        self.cwd = "/"
        self.passive = None
        self.active = None

    def reply(self, text):
        self.conn.sendall((text + "\r\n").encode("latin-1"))

    def local(self, arg):
        path = arg if arg.startswith("/") else os.path.join(self.cwd, arg)
        parts = [p for p in path.split("/") if p not in ("", ".")]
        if ".." in parts:
            return None
        return os.path.join(self.root, *parts)

    def data(self):
        if self.passive is not None:
            s, _ = self.passive.accept()
            self.passive.close()
            self.passive = None
            return s
        s = socket.create_connection(self.active, timeout=10)
        self.active = None
        return s

    def run(self):
        f = self.conn.makefile("rb")
        self.reply("220 test server")
        for raw in f:
            line = raw.decode("latin-1").rstrip("\r\n")
            cmd, _, arg = line.partition(" ")
            cmd = cmd.upper()
            if cmd == "USER":
                self.reply("331 password please")
            elif cmd == "PASS":
                self.reply("230 logged in")
            elif cmd in ("SYST",):
                self.reply("215 UNIX Type: L8")
            elif cmd == "PWD":
                self.reply('257 "%s"' % self.cwd)
            elif cmd == "CWD":
                p = self.local(arg)
                if p and os.path.isdir(p):
                    self.cwd = "/" + "/".join(x for x in os.path.relpath(p, self.root).split("/") if x != ".")
                    self.reply("250 ok")
                else:
                    self.reply("550 no such folder")
            elif cmd == "TYPE":
                self.reply("200 ok")
            elif cmd == "PASV":
                self.passive = socket.socket()
                self.passive.bind(("127.0.0.1", 0))
                self.passive.listen(1)
                port = self.passive.getsockname()[1]
                self.reply("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (port >> 8, port & 255))
            elif cmd == "EPSV":
                self.passive = socket.socket()
                self.passive.bind(("127.0.0.1", 0))
                self.passive.listen(1)
                self.reply("229 Entering Extended Passive Mode (|||%d|)" % self.passive.getsockname()[1])
            elif cmd == "PORT":
                n = [int(x) for x in arg.split(",")]
                self.active = ("%d.%d.%d.%d" % tuple(n[:4]), n[4] * 256 + n[5])
                self.reply("200 ok")
            elif cmd == "EPRT":
                d = arg[0]
                _, _, host, port, _ = arg.split(d)
                self.active = (host, int(port))
                self.reply("200 ok")
            elif cmd == "SIZE":
                p = self.local(arg)
                if p and os.path.isfile(p):
                    self.reply("213 %d" % os.path.getsize(p))
                else:
                    self.reply("550 no such file")
            elif cmd == "REST":
                self.reply("350 restarting at " + arg)
            elif cmd == "MDTM":
                self.reply("550 not here")
            elif cmd in ("LIST", "NLST"):
                args = [a for a in arg.split() if not a.startswith("-")]
                p = self.local(args[0] if args else ".")
                if not p or not os.path.isdir(p):
                    self.reply("550 no such folder")
                    continue
                self.reply("150 listing")
                s = self.data()
                out = "".join(listing_line(os.path.join(p, n), n) if cmd == "LIST" else n + "\r\n" for n in sorted(os.listdir(p)))
                s.sendall(out.encode("latin-1"))
                s.close()
                self.reply("226 done")
            elif cmd == "RETR":
                p = self.local(arg)
                if not p or not os.path.isfile(p):
                    self.reply("550 no such file")
                    continue
                self.reply("150 sending")
                s = self.data()
                with open(p, "rb") as src:
                    body = src.read()
                if self.cut is not None:
                    s.sendall(body[: self.cut])
                    s.close()
                    self.conn.close()
                    return
                s.sendall(body)
                s.close()
                self.reply("226 done")
            elif cmd == "QUIT":
                self.reply("221 bye")
                break
            else:
                self.reply("502 not implemented")
        self.conn.close()


def main():
    root = sys.argv[1]
    cut = int(sys.argv[3]) if len(sys.argv) > 3 and sys.argv[2] == "--cut" else None
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    print(server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        Session(conn, os.path.abspath(root), cut).start()


if __name__ == "__main__":
    main()
