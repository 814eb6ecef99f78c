// Keeps the page's files, so that the page opens and runs without a
// network once visited. Each published version has its own cache, named
// by a digest of its files (web/assemble.py writes VERSION and FILES):
// installing a version fills its cache, and once it is active it deletes
// every other version's.
//
// Each request goes to the network first, so a visit after a new version
// is published gets it; only when the network fails does the cache answer.
"use strict";

var VERSION = "@VERSION@";
var FILES = @FILES@;
var PREFIX = "calculadora-";
var CACHE = PREFIX + VERSION;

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

self.addEventListener("fetch", function (event) {
  var request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) {
    return;
  }
  event.respondWith(
    fetch(request.url, { cache: "no-cache" }).catch(function () {
      return caches.open(CACHE).then(function (cache) {
        return cache.match(request, { ignoreSearch: true }).then(function (kept) {
          return kept || Response.error();
        });
      });
    })
  );
});
