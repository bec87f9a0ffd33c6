#!/usr/bin/python3
"""A scripted SSH caller for the end-to-end tests, with Paramiko.

ssh_caller.py PORT TERM          a call: a pty of TERM and a shell; what
                                 arrives on standard input is typed, what the
                                 board sends is written to standard output;
                                 ends when the board closes the channel (or
                                 standard input ends: the caller hangs up)
ssh_caller.py PORT probe         asks for what the board refuses, one line a
                                 request: "NAME refused" or "NAME granted"
ssh_caller.py PORT flood BYTES   a call that types BYTES bytes in one write
                                 at the first prompt, then vanishes (the
                                 socket closed without a goodbye)
ssh_caller.py PORT algorithms    one line a key exchange, cipher and MAC that
                                 Paramiko offers: "kex NAME ok|no" and so on
"""
import logging
import os
import select
import socket
import sys

import paramiko

# Paramiko logs refusals as warnings; the tests read the answers instead.
logging.getLogger("paramiko").setLevel(logging.CRITICAL)


def transport(port, **prefs):
    sock = socket.create_connection(("127.0.0.1", port), timeout=20)
    t = paramiko.Transport(sock)
    for attr, value in prefs.items():
        setattr(t.get_security_options(), attr, value)
    t.start_client(timeout=20)
    t.auth_password("new", "anything")
    return t


def call(port, term):
    t = transport(port)
    chan = t.open_session()
    chan.get_pty(term=term, width=80, height=25)
    chan.invoke_shell()
    out = sys.stdout.buffer
    while True:
        r, _, _ = select.select([chan, 0], [], [], 30)
        if chan in r:
            data = chan.recv(65536)
            if not data:
                break
            out.write(data)
            out.flush()
        if 0 in r:
            data = os.read(0, 65536)
            if not data:
                chan.close()
                break
            chan.sendall(data)
    t.close()


def refused(what):
    try:
        ok = what()
    except (paramiko.SSHException, EOFError, OSError):
        ok = False
    return "granted" if ok else "refused"


def probe(port):
    """Each request on a connection of its own: one channel is all a
    connection gets."""

    def on_session(name, *args):
        def ask():
            t = transport(port)
            try:
                chan = t.open_session()
                getattr(chan, name)(*args)
                return True
            finally:
                t.close()
        return ask

    def on_transport(what):
        def ask():
            t = transport(port)
            try:
                return what(t)
            finally:
                t.close()
        return ask

    def raw_request(kind, *strings):
        """A channel request that wants its reply (Paramiko's own helpers
        send some of them without)."""
        def ask(t):
            chan = t.open_session()
            m = paramiko.Message()
            m.add_byte(paramiko.common.cMSG_CHANNEL_REQUEST)
            m.add_int(chan.remote_chanid)
            m.add_string(kind)
            m.add_boolean(True)
            for text in strings:
                m.add_string(text)
            chan.event.clear()
            t._send_user_message(m)
            chan._wait_for_event()  # raises when refused: Paramiko closes the channel
            return True
        return on_transport(ask)

    def second_channel(t):
        t.open_session()
        t.open_session()
        return True

    cases = [
        ("exec", on_session("exec_command", "id")),
        ("sftp", on_session("invoke_subsystem", "sftp")),
        ("x11", on_session("request_x11", 0, "MIT-MAGIC-COOKIE-1", "00" * 16)),
        ("agent", raw_request("auth-agent-req@openssh.com")),
        ("direct-tcpip", on_transport(lambda t: t.open_channel("direct-tcpip", ("127.0.0.1", 22), ("127.0.0.1", 1)))),
        ("tcpip-forward", on_transport(lambda t: t.request_port_forward("127.0.0.1", 0) is not None)),
        ("env-LANG", raw_request("env", "LANG", "C.UTF-8")),
        ("env-LD_PRELOAD", raw_request("env", "LD_PRELOAD", "/tmp/x.so")),
        ("second-channel", on_transport(second_channel)),
        ("shell-without-pty", on_session("invoke_shell")),
    ]
    for name, ask in cases:
        print(name, refused(ask), flush=True)


def flood(port, count):
    t = transport(port)
    chan = t.open_session()
    chan.get_pty(term="xterm", width=80, height=25)
    chan.invoke_shell()
    seen = b""
    while b"ANSI graphics?" not in seen:
        data = chan.recv(4096)
        if not data:
            sys.exit("closed before the prompt")
        seen += data
    chan.sendall(b"x" * count)
    print("sent", count, flush=True)
    # Gone without a goodbye: the socket closed under the session.
    t.sock.shutdown(socket.SHUT_RDWR)
    t.sock.close()
    os._exit(0)


def algorithms(port):
    base = paramiko.Transport(socket.socket())
    opts = base.get_security_options()
    for kind, attr in (("kex", "kex"), ("cipher", "ciphers"), ("mac", "digests")):
        for name in getattr(opts, attr):
            try:
                t = transport(port, **{attr: (name,)})
                t.close()
                print(kind, name, "ok", flush=True)
            except Exception:
                print(kind, name, "no", flush=True)


def main():
    port = int(sys.argv[1])
    mode = sys.argv[2]
    if mode == "probe":
        probe(port)
    elif mode == "flood":
        flood(port, int(sys.argv[3]))
    elif mode == "algorithms":
        algorithms(port)
    else:
        call(port, mode)


if __name__ == "__main__":
    main()
