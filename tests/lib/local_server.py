"""A folder served over HTTP on 127.0.0.1, from a thread of this process,
for the tests that need a web server: the page's, Lighthouse's (with
gzip) and the apt repository's (over HTTPS). Each gives its own request
handler."""

import contextlib
import functools
import http.server
import pathlib
import ssl
import threading


class ClosesTls:
    """Ends each connection with TLS's close_notify, without which a strict
    client (apt with OpenSSL 3) takes the response for one cut short."""

    def finish(self):
        super().finish()
        with contextlib.suppress(OSError, ValueError):
            self.connection.settimeout(10)
            self.connection.unwrap()


class Server:
    """FOLDER served by HANDLER (a SimpleHTTPRequestHandler) on PORT, any
    free one by default, over HTTPS where CERTIFICATE and its KEY are
    given; url is its address, ending in "/"."""

    def __init__(self, folder: pathlib.Path, handler=http.server.SimpleHTTPRequestHandler,
                 port: int = 0, certificate: pathlib.Path = None, key: pathlib.Path = None):
        if certificate:
            handler = type(handler.__name__, (ClosesTls, handler), {})
        self.httpd = http.server.ThreadingHTTPServer(
            ("127.0.0.1", port), functools.partial(handler, directory=str(folder)))
        scheme = "http"
        if certificate:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(certificate, key)
            # A handshake that fails (a client that does not trust the
            # certificate) fails accept(), which the server passes over.
            self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
            scheme = "https"
        self.url = f"{scheme}://127.0.0.1:{self.httpd.server_address[1]}/"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()
