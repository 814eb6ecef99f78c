// Keeps the page's files, so that the page opens and runs without a
// network once visited. Each published version has its own cache, named
// by the folder the worker serves and a digest of its files' contents
// (web/assemble.py writes VERSION and FILES): installing a version fills
// its cache, and once it is active it deletes that folder's other
// versions', and no other cache of the site.
//
// It answers only for its own files. A request for one goes to the
// network first, so a visit after a new version is published gets it; the
// cache answers when the network fails, or has not answered in full
// within NETWORK_WAIT milliseconds (a network that accepts and never
// answers: a captive portal, a Wi-Fi gone quiet). The browser checks the
// worker itself in the background on each visit, so a new version that a
// slow network could not bring in time is kept then, and is what the next
// visit opens. Every other request of the site goes to the network as if
// no worker were installed.
"use strict";

var VERSION = "@VERSION@";
var FILES = @FILES@;
var PREFIX = "calculadora " + new URL(self.registration.scope).pathname + " ";
var CACHE = PREFIX + VERSION;
var NETWORK_WAIT = 1000;

// The files' addresses, without a query, which they do not depend on.
var OWN = FILES.map(function (file) {
  return new URL(file, self.location).href;
});

function own(request) {
  var url = new URL(request.url);
  url.search = "";
  return request.method === "GET" && OWN.indexOf(url.href) !== -1;
}

self.addEventListener("install", function (event) {
  event.waitUntil(
    caches
      .open(CACHE)
      .then(function (cache) {
        return cache.addAll(
          FILES.map(function (file) {
            return new Request(file, { cache: "reload" });
          })
        );
      })
      .then(function () {
        return self.skipWaiting();
      })
  );
});

self.addEventListener("activate", function (event) {
  event.waitUntil(
    caches
      .keys()
      .then(function (names) {
        return Promise.all(
          names
            .filter(function (name) {
              return name.indexOf(PREFIX) === 0 && name !== CACHE;
            })
            .map(function (name) {
              return caches.delete(name);
            })
        );
      })
      .then(function () {
        return self.clients.claim();
      })
  );
});

// The response in full, or a failure once NETWORK_WAIT has passed. It is
// read whole to be timed whole, and goes with its headers but its length
// and encoding, which were those of the bytes on the wire. Its body is
// bytes, not a Blob: given a Blob for a navigation, WebKit now and then
// shows an empty page at a blob: address instead of ours.
function fromNetwork(url) {
  var stop = new AbortController();
  var timer = setTimeout(function () {
    stop.abort();
  }, NETWORK_WAIT);
  return fetch(url, { cache: "no-cache", signal: stop.signal })
    .then(function (response) {
      return response.arrayBuffer().then(function (body) {
        var headers = new Headers(response.headers);
        headers.delete("Content-Length");
        headers.delete("Content-Encoding");
        return new Response(body, {
          status: response.status,
          statusText: response.statusText,
          headers: headers,
        });
      });
    })
    .finally(function () {
      clearTimeout(timer);
    });
}

self.addEventListener("fetch", function (event) {
  var request = event.request;
  if (!own(request)) {
    return;
  }
  event.respondWith(
    fromNetwork(request.url).catch(function () {
      return caches.open(CACHE).then(function (cache) {
        return cache.match(request, { ignoreSearch: true }).then(function (kept) {
          return kept || Response.error();
        });
      });
    })
  );
});
