"""A folder served over HTTP on 127.0.0.1, from a thread of this process,
for the tests that need a web server: the page's, Lighthouse's (with
gzip) and the apt repository's. Each gives its own request handler."""

import functools
import http.server
import pathlib
import threading


class Server:
    """FOLDER served by HANDLER (a SimpleHTTPRequestHandler) on PORT, any
    free one by default; url is its address, ending in "/"."""

    def __init__(self, folder: pathlib.Path, handler=http.server.SimpleHTTPRequestHandler,
                 port: int = 0):
        self.httpd = http.server.ThreadingHTTPServer(
            ("127.0.0.1", port), functools.partial(handler, directory=str(folder)))
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()
