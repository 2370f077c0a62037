#!/usr/bin/python3
"""aiosmtpd for the mail tests: prints its port, then writes each mail to
OUT/N.json as Python's email parser reads it (the subject decoded)."""
import argparse
import asyncio
import email
import email.policy
import email.utils
import json
import os
import socket
import signal
import ssl

from aiosmtpd.smtp import SMTP, AuthResult


class Handler:
    def __init__(self, out, refuse):
        self.out, self.refuse, self.count = out, refuse, 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refuse:
            return "550 5.1.1 <%s>: no such user here" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content
        message = email.message_from_bytes(raw, policy=email.policy.default)
        self.count += 1
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "login": session.auth_data.login.decode() if session.authenticated else None,
            "tls": server.transport.get_extra_info("ssl_object") is not None,
            "from": str(message["From"]),
            "to": [a.addr_spec for a in message["To"].addresses],
            "subject": str(message["Subject"]),
            "date": email.utils.parsedate_to_datetime(message["Date"]).isoformat(),
            "message_id": str(message["Message-ID"]),
            "body": message.get_content().replace("\r\n", "\n"),
            "header_lines": raw.split(b"\r\n\r\n", 1)[0].decode("ascii").split("\r\n"),
        }
        path = os.path.join(self.out, "%d.json" % self.count)
        with open(path + ".part", "w", encoding="utf-8") as f:
            json.dump(record, f, ensure_ascii=False)
        os.rename(path + ".part", path)
        return "250 OK"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--implicit", action="store_true")
    parser.add_argument("--login")
    parser.add_argument("--refuse", action="append", default=[])
    parser.add_argument("--silent", action="store_true", help="connections are taken, never answered")
    parser.add_argument("--greeting-delay", type=float, default=0,
                        help="seconds before the greeting, as postscreen waits")
    args = parser.parse_args()

    context = None
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
    user, _, password = (args.login or "").partition(":")

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = auth_data.login.decode() == user and auth_data.password.decode() == password
        return AuthResult(success=ok, handled=False, auth_data=auth_data)

    handler = Handler(args.out, args.refuse)  # one count for every connection

    class Server(SMTP):
        async def _handle_client(self):
            await asyncio.sleep(args.greeting_delay)
            await super()._handle_client()

    def factory():
        return Server(handler,
                    tls_context=None if args.implicit else context,
                    require_starttls=bool(context) and not args.implicit,
                    authenticator=authenticator if args.login else None,
                    auth_required=bool(args.login),
                    auth_require_tls=False)

    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", args.port))
    sock.listen()
    print(sock.getsockname()[1], flush=True)
    if args.silent:
        signal.pause()

    async def serve():
        server = await asyncio.get_running_loop().create_server(
            factory, sock=sock, ssl=context if args.implicit else None)
        await server.serve_forever()

    asyncio.run(serve())


if __name__ == "__main__":
    main()
