// The program's standard streams and its pause, given to it by the page.
//
// The C library calls these WASI functions for every read and write of
// standard input and standard output. A read sleeps (Asyncify) until the
// page has a line for it, so the page goes on working while the program
// waits; the page's side is Module.terminal (web/terminal.js).

// Newer emscripten (Debian 13 has 3.1.69) calls it addToLibrary and keeps
// mergeInto only as a deprecated name; Debian 12's 3.1.6 has mergeInto.
var addFunctions =
  typeof addToLibrary === "function"
    ? addToLibrary
    : function (functions) {
        mergeInto(LibraryManager.library, functions);
      };

addFunctions({
  // Bytes written reach the page at once, exactly as written: the pause's
  // prompt is flushed without a line break. It needs nothing of the
  // runtime's own fd_write, whose helpers newer emscripten would otherwise
  // keep linked in, and warn of.
  fd_write__deps: [],
  fd_write: function (fd, iov, iovcnt, pnum) {
    var written = 0;
    for (var i = 0; i < iovcnt; i++) {
      var base = HEAPU32[(iov >> 2) + 2 * i];
      var length = HEAPU32[(iov >> 2) + 2 * i + 1];
      if (length > 0) {
        Module['terminal'].write(fd, HEAPU8.slice(base, base + length));
      }
      written += length;
    }
    HEAPU32[pnum >> 2] = written;
    return 0;
  },

  // The C library reads into two buffers at once (the caller's and its own
  // stream buffer): what the page has is spread over them in order, and
  // what does not fit stays for the next read. Nothing left and the input
  // ended: zero bytes, the end of the input.
  fd_read__deps: [],
  fd_read__async: true,
  fd_read: function (fd, iov, iovcnt, pnum) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module['terminal'].whenInput(function () {
        var read = 0;
        for (var i = 0; i < iovcnt; i++) {
          var base = HEAPU32[(iov >> 2) + 2 * i];
          var length = HEAPU32[(iov >> 2) + 2 * i + 1];
          var bytes = Module['terminal'].take(length);
          HEAPU8.set(bytes, base);
          read += bytes.length;
          if (bytes.length < length) break;
        }
        HEAPU32[pnum >> 2] = read;
        wakeUp(0);
      });
    });
  },

  calculadora_wait_for_key__async: true,
  calculadora_wait_for_key: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      Module['terminal'].whenKey(function () {
        wakeUp(0);
        // Back from the program: nothing left to rewind means main has
        // returned. (The runtime's own onExit is not called when main
        // returns after a sleep in every emscripten version.)
        if (!Asyncify.currData) {
          Module['terminal'].programReturned();
        }
      });
    });
  },
});
