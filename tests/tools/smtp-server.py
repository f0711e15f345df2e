#!/usr/bin/env python3
"""Loopback SMTP server for the alert tests: smtp-server.py PORT starttls|tls CERT KEY OUTDIR.
Each message received is written to OUTDIR/mail-N.json: sender, recipients, subject, Date, text and
attachments (base64). Prints "ready" once it listens."""
import asyncio, base64, email, email.header, email.policy, json, os, ssl, sys, time

from aiosmtpd.controller import Controller

port, mode, cert, key, out = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)


class Keep:
    count = 0

    async def handle_DATA(self, server, session, envelope):
        message = email.message_from_bytes(envelope.content, policy=email.policy.default)
        text, attachments = "", []
        for part in message.walk():
            if part.is_multipart():
                continue
            if part.get_content_type() == "text/plain" and not part.get_filename():
                text += part.get_content()
            else:
                attachments.append({"type": part.get_content_type(), "filename": part.get_filename() or "",
                                    "data": base64.b64encode(part.get_payload(decode=True)).decode()})
        Keep.count += 1
        record = {"from": envelope.mail_from, "to": envelope.rcpt_tos, "subject": str(message["subject"]),
                  "date": str(message["date"]),
                  "text": text, "attachments": attachments, "tls": mode == "tls" or session.ssl is not None}
        path = os.path.join(out, "mail-%d.json" % Keep.count)
        with open(path + ".part", "w") as f:
            json.dump(record, f, ensure_ascii=False)
        os.rename(path + ".part", path)
        return "250 OK"


if mode == "tls":
    controller = Controller(Keep(), hostname="127.0.0.1", port=port, ssl_context=context)
else:
    controller = Controller(Keep(), hostname="127.0.0.1", port=port, tls_context=context, require_starttls=True)
controller.start()
print("ready", flush=True)
try:
    while True:
        time.sleep(3600)
finally:
    controller.stop()
