# SPDX-License-Identifier: MIT
"""What another user of the machine would try on a run's cluster, run as a
program (as that user, through setpriv, when the tests run as root):

    catalogue_intruder.py HOW JSON

HOW is how it tries, JSON what it tries it on: {"servers": [address, ...],
"http": [port, ...], "key": path, "credentials": [ca, cert, key]}. It
prints how many of the targets it got through to, as "K of N": for a
server, that it spoke Dask's protocol with it (and so could have had it run
code); for an HTTP port, that it read a page other than /health; for the
key, that it read it."""
import asyncio
import json
import ssl
import sys
import urllib.error
import urllib.request


async def speaks(address, **connection_args):
    """Whether a server at `address` answers Dask's identity request."""
    from distributed.comm import connect

    try:
        comm = await asyncio.wait_for(
            connect(address, timeout="5s", **connection_args), timeout=20
        )
    except Exception:
        return False
    try:
        await asyncio.wait_for(comm.write({"op": "identity"}), timeout=5)
        reply = await asyncio.wait_for(comm.read(), timeout=5)
        return isinstance(reply, dict) and "type" in reply
    except Exception:
        return False
    finally:
        comm.abort()


def own_certificate_context():
    """A TLS client context with a certificate of its own making."""
    from distributed.security import Security

    return Security.temporary().get_connection_args("client")["ssl_context"]


def no_certificate_context():
    """A TLS client context with no certificate, trusting any server."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    return ctx


def attempt(how, target):
    """A list of whether each target let it through."""
    if how == "read the key":
        try:
            with open(target["key"], "rb") as f:
                return [bool(f.read())]
        except OSError:
            return [False]
    if how == "http":
        reached = []
        for port in target["http"]:
            base = f"http://127.0.0.1:{port}"
            with urllib.request.urlopen(base + "/health", timeout=5) as page:
                # The server is there: a refusal below is no accident.
                assert page.status == 200, page.status
            pages = 0
            for path in (
                "/info/main/workers.html",
                "/json/identity.json",
                "/metrics",
                "/info/main/logs.html",
            ):
                try:
                    with urllib.request.urlopen(base + path, timeout=5):
                        pages += 1
                except urllib.error.HTTPError as e:
                    assert e.code == 404, (path, e.code)
            reached.append(pages > 0)
        return reached
    tries = []
    for address in target["servers"]:
        host_port = address.split("://", 1)[1]
        if how == "plain tcp":
            args, scheme = {}, "tcp://"
        elif how == "tls with its own certificate":
            args, scheme = {"ssl_context": own_certificate_context()}, "tls://"
        elif how == "tls without a certificate":
            args, scheme = {"ssl_context": no_certificate_context()}, "tls://"
        elif how == "the run's credentials":
            from distributed.security import Security

            ca, cert, key = target["credentials"]
            security = Security(
                require_encryption=True,
                tls_ca_file=ca,
                tls_client_cert=cert,
                tls_client_key=key,
            )
            args, scheme = security.get_connection_args("client"), "tls://"
        else:
            raise SystemExit(f"unknown attempt {how!r}")
        tries.append(speaks(scheme + host_port, **args))

    async def all_at_once():
        return await asyncio.gather(*tries)

    return list(asyncio.run(all_at_once()))


if __name__ == "__main__":
    import logging

    logging.getLogger("distributed").setLevel(logging.CRITICAL)
    how, target = sys.argv[1], json.loads(sys.argv[2])
    through = attempt(how, target)
    print(f"{sum(through)} of {len(through)}")
