// The page as an app, where it is served over HTTP(S): its manifest, which
// lets the browser install it, and its service worker, which keeps its
// files for when there is no network. Opened from disk (file://) the page
// asks for neither, so the browser fetches nothing and logs nothing.
"use strict";

(function () {
  if (location.protocol !== "https:" && location.protocol !== "http:") {
    return;
  }
  var manifest = document.createElement("link");
  manifest.rel = "manifest";
  manifest.href = "manifest.webmanifest";
  document.head.appendChild(manifest);
  if ("serviceWorker" in navigator) {
    navigator.serviceWorker.register("service-worker.js");
  }
})();
