// The page as the program's terminal: it shows what the program writes,
// echoes each line the user sends and hands it to the program with a line
// break, ends the input as a terminal's Ctrl+D does, and holds the pause
// until a key, a tap or a click. web/library.js calls Module.terminal.
//
// The page's state is on <html data-state="...">: "running" while the
// program computes, "reading" while a read waits for a line, "pause" while
// the pause waits for a key, and "ended" once the program has returned.
"use strict";

(function () {
  var dialogue = document.getElementById("dialogue");
  var conversation = document.getElementById("conversation");
  var field = document.getElementById("line");
  var sendButton = document.getElementById("send");
  var endButton = document.getElementById("end-input");
  var status = document.getElementById("status");
  var again = document.getElementById("again");
  var endLabel = endButton.textContent;
  var encoder = new TextEncoder();
  var root = document.documentElement;

  // One run of the program: its pending input and what it waits for.
  function Run() {
    this.lines = []; // Uint8Arrays sent, one per line
    this.next = 0; // the first of them not yet read
    this.ended = false; // the input has ended: reads get zero bytes
    this.reader = null; // the read that waits for a line
    this.keyWaiter = null; // the pause that waits for a key
    this.finished = false; // the program has returned
    this.decoder = new TextDecoder();
  }

  var run = null;

  function setState(state) {
    root.dataset.state = state;
  }

  // Text the program wrote, and the echo of what was typed, in the order
  // they came. They reach the page once the program sleeps or the user's
  // action has been handled (a microtask), each run of one kind as one
  // span (a separator's line as one of its own), so that a megabyte typed
  // in many lines takes time in proportion to its length. What came at
  // once is a new group in the log, never text added to an old one: a
  // screen reader then says what is new alone, as one (Chromium reads a
  // changed element again whole).
  var pending = [];

  // A line of hyphens alone, the separator, which a screen reader would
  // spell out, and text that is only line ends: shown, and hidden from
  // the reader.
  var unspoken = /^(-+\n?|\s+)$/;
  var separator = /(^|\n)(-+\n)/;

  function addPiece(group, text, kind) {
    var span = document.createElement("span");
    span.className = kind;
    span.textContent = text;
    if (unspoken.test(text)) {
      span.setAttribute("aria-hidden", "true");
    }
    group.appendChild(span);
  }

  function flush() {
    var group = document.createElement("span");
    group.setAttribute("role", "group");
    for (var i = 0; i < pending.length; i++) {
      var text = pending[i].parts.join("");
      var kind = pending[i].kind;
      var found;
      while (kind === "output" && (found = separator.exec(text))) {
        var end = found.index + found[1].length;
        if (end > 0) {
          addPiece(group, text.slice(0, end), kind);
        }
        addPiece(group, found[2], kind);
        text = text.slice(end + found[2].length);
      }
      if (text.length > 0) {
        addPiece(group, text, kind);
      }
    }
    if (group.firstChild) {
      dialogue.appendChild(group);
    }
    pending = [];
    showNewestLine();
  }

  // The dialogue ends what scrolls: its newest line is in view at the
  // bottom, above the controls, whenever it grows and whenever the page
  // changes size (an on-screen keyboard, the phone turned). It scrolls no
  // further than that line needs, so that a page that opens with room to
  // spare keeps its heading in view.
  function showNewestLine() {
    fitControls();
    var text = document.createRange();
    text.selectNodeContents(dialogue);
    var room = parseFloat(getComputedStyle(dialogue).paddingBottom) +
      (dialogue.offsetHeight - dialogue.clientHeight) +
      parseFloat(getComputedStyle(conversation).paddingBottom);
    var below = text.getBoundingClientRect().bottom + room - conversation.getBoundingClientRect().bottom;
    if (dialogue.firstChild && below > 0) {
      conversation.scrollTop += Math.ceil(below);
    }
  }
  new ResizeObserver(showNewestLine).observe(conversation);

  // The controls grow compact (<html data-compact>, style.css) in a low
  // window (one where the page would open scrolled), and where the window,
  // at its text size, would leave the dialogue fewer lines than a result
  // and the prompt after it take: the result, the separator, a blank line
  // and the prompt.
  var controls = document.getElementById("controls");
  var main = conversation.parentNode;
  var linesShown = 4;
  var low = matchMedia("(max-height: 26rem)");

  function fitControls() {
    delete root.dataset.compact;
    var style = getComputedStyle(dialogue);
    var line = parseFloat(style.lineHeight) || parseFloat(style.fontSize) * 1.4;
    var around = parseFloat(style.paddingTop) + parseFloat(style.paddingBottom) + parseFloat(style.marginTop) +
      (dialogue.offsetHeight - dialogue.clientHeight) + parseFloat(getComputedStyle(conversation).paddingBottom);
    if (low.matches || main.clientHeight - controls.offsetHeight < linesShown * line + around) {
      root.dataset.compact = "";
    }
  }

  function append(text, kind) {
    if (pending.length === 0) {
      queueMicrotask(flush);
    }
    var last = pending[pending.length - 1];
    if (last && last.kind === kind) {
      last.parts.push(text);
    } else {
      pending.push({ kind: kind, parts: [text] });
    }
  }

  function wakeReader() {
    if (run.reader && (run.next < run.lines.length || run.ended)) {
      var reader = run.reader;
      run.reader = null;
      setState("running");
      reader();
    }
  }

  // What the user sends: the text typed, echoed, and handed to the program.
  function send(text, lineBreak) {
    if (run.ended) {
      return;
    }
    var typed = lineBreak ? text + "\n" : text;
    hearLog();
    if (typed.length > 0) {
      append(typed, "echo");
      run.lines.push(encoder.encode(typed));
    }
    field.value = "";
    showCommaHint(typed);
    wakeReader();
  }

  // A comma, which the program does not read as a decimal point: said
  // beside the field while the field holds one, once the user stops
  // typing or sends the line (a screen reader drops what a live region
  // said at the next key); what is sent is the same.
  var commaHint = "La calculadora lee los decimales con punto: 2.5, no 2,5.";
  var commaTimer = null;

  // The status, set only when it changes: a screen reader may say again a
  // text set again.
  function say(text) {
    if (status.textContent !== text) {
      status.textContent = text;
    }
  }

  function showCommaHint(text) {
    clearTimeout(commaTimer);
    if (!endArmed) {
      say(text.indexOf(",") >= 0 ? commaHint : "");
    }
  }
  field.addEventListener("input", function () {
    hearLog();
    clearTimeout(commaTimer);
    if (field.value.indexOf(",") < 0) {
      showCommaHint("");
    } else if (status.textContent !== commaHint) {
      commaTimer = setTimeout(function () {
        showCommaHint(field.value);
      }, 800);
    }
  });

  // The field and its buttons, which send lines while the program reads.
  function takeInput(taking) {
    field.disabled = !taking;
    sendButton.disabled = !taking;
    endButton.disabled = !taking;
  }

  // "Fin de la entrada" ends the input at its second press, so that a tap
  // meant for the field or "Enviar" cannot end it.
  var endArmed = false;

  function disarmEnd() {
    if (endArmed) {
      endArmed = false;
      endButton.textContent = endLabel;
      showCommaHint(field.value);
    }
  }

  function pressEnd() {
    clearTimeout(commaTimer);
    if (!endArmed) {
      endArmed = true;
      endButton.textContent = "Presione otra vez para terminar";
      say("Presione otra vez «Fin de la entrada» para terminar la entrada.");
      return;
    }
    endInput();
  }

  function endInput() {
    disarmEnd();
    send(field.value, false);
    run.ended = true;
    takeInput(false);
    say("Entrada terminada.");
    wakeReader();
  }

  // The program's end comes from web/library.js once the pause returns,
  // or from the runtime's onExit, whichever is first.
  var terminal = {
    write: function (fd, bytes) {
      append(run.decoder.decode(bytes, { stream: true }), "output");
    },
    whenInput: function (reader) {
      run.reader = reader;
      if (run.next === run.lines.length && !run.ended) {
        setState("reading");
        if (opening) {
          describeField();
        }
        if (document.activeElement !== field) {
          field.focus();
        }
      }
      wakeReader();
    },
    // Up to capacity bytes of the first line not yet read; a read takes
    // no more than one line, as from a terminal.
    take: function (capacity) {
      if (run.next === run.lines.length) {
        return new Uint8Array(0);
      }
      var first = run.lines[run.next];
      if (first.length <= capacity) {
        run.lines[run.next] = null;
        run.next += 1;
        return first;
      }
      run.lines[run.next] = first.subarray(capacity);
      return first.subarray(0, capacity);
    },
    programReturned: function () {
      finished();
    },
    whenKey: function (continueProgram) {
      run.keyWaiter = continueProgram;
      pauseBegan = performance.now();
      disarmEnd();
      takeInput(false);
      // A comma's hint stays: the line that ends the reading may be the
      // one that brings it.
      if (status.textContent !== commaHint) {
        say("");
      }
      setState("pause");
      dialogue.focus();
    },
  };

  // A press that began before the pause does not end it: the second press
  // of "Fin de la entrada", whose click reaches the page once the program
  // has come to its pause.
  var pauseBegan = 0;

  function endPause(event) {
    if (!run || !run.keyWaiter || (pressBegan !== null ? pressBegan : began(event)) < pauseBegan) {
      return;
    }
    event.preventDefault();
    var continueProgram = run.keyWaiter;
    run.keyWaiter = null;
    say("");
    status.removeAttribute("aria-hidden");
    setState("running");
    setTimeout(continueProgram, 0);
  }

  // Keys that send nothing to a terminal on their own, and Tab, which
  // moves through the page, do not end the pause.
  var notKeys = ["Shift", "Control", "Alt", "AltGraph", "Meta", "CapsLock", "Tab", "Dead"];

  document.addEventListener("keydown", function (event) {
    if (run && run.keyWaiter && notKeys.indexOf(event.key) < 0) {
      endPause(event);
    }
  });
  // A click ends it too: a screen reader's activation may come as a click
  // alone.
  ["pointerdown", "click"].forEach(function (type) {
    document.addEventListener(type, function (event) {
      if (event.target !== again) {
        endPause(event);
      }
    });
  });

  // A press (a finger or button down, a key down) acts only on what was
  // there when it began: the tap or key that ends the pause must not also
  // press "Empezar de nuevo", which appears under it. A press ends with
  // the click it gives, or soon after its key comes up.
  var pressBegan = null;
  // When the finger or key went down, on performance.now()'s clock (where
  // an older engine dates events from 1970, when the page heard of it).
  function began(event) {
    return event.timeStamp < 1e11 ? event.timeStamp : performance.now();
  }
  document.addEventListener("pointerdown", function (event) {
    pressBegan = began(event);
  }, true);
  document.addEventListener("keydown", function (event) {
    pressBegan = began(event);
  }, true);
  document.addEventListener("pointercancel", function () {
    pressBegan = null;
  }, true);
  document.addEventListener("keyup", function () {
    setTimeout(function () {
      pressBegan = null;
    }, 0);
  }, true);
  document.addEventListener("click", function () {
    pressBegan = null;
  });
  var againShown = 0;

  // The field keeps the focus when its buttons are pressed, so that a
  // phone's keyboard stays open.
  [sendButton, endButton].forEach(function (button) {
    ["pointerdown", "mousedown"].forEach(function (type) {
      button.addEventListener(type, function (event) {
        if (document.activeElement === field) {
          event.preventDefault();
        }
      });
    });
  });
  // Anything else pressed or typed takes back a first press of "Fin de la
  // entrada".
  document.addEventListener("pointerdown", function (event) {
    if (event.target !== endButton) {
      disarmEnd();
    }
  }, true);
  field.addEventListener("keydown", disarmEnd);

  // The key that sends a line, or ends the input, is that line's: should
  // the program reach its pause meanwhile, the key does not end it.
  field.addEventListener("keydown", function (event) {
    if (event.key === "Enter" && !event.isComposing) {
      event.preventDefault();
      event.stopPropagation();
      send(field.value, true);
    }
  });
  // Ctrl+D ends the input from the field and from its buttons, and is not
  // the browser's (a bookmark).
  document.getElementById("input-row").addEventListener("keydown", function (event) {
    if ((event.key === "d" || event.key === "D") && event.ctrlKey && !event.altKey && !field.disabled) {
      event.preventDefault();
      event.stopPropagation();
      endInput();
    }
  });
  sendButton.addEventListener("click", function () {
    send(field.value, true);
    field.focus();
  });
  endButton.addEventListener("click", pressEnd);

  function finished() {
    if (run.finished) {
      return;
    }
    run.finished = true;
    againShown = performance.now();
    clearTimeout(hidingAgain);
    again.disabled = false;
    again.hidden = false;
    // Heard as the description of the button that takes the focus, not
    // from the live status: a screen reader drops what a live region says
    // as the focus moves, and a busy browser may tell of the focus late.
    status.setAttribute("aria-hidden", "true");
    say("El programa ha terminado.");
    again.focus();
    setState("ended");
  }

  var hidingAgain = null;

  // The page just opened: its first prompt is heard as the field's
  // description, and not from the log (silent until then), since a
  // screen reader that has not yet taken in the page drops what its live
  // regions say. The field is out of the reader's reach until it has
  // that description (one that changes on a focused field is said
  // again), and keeps it while it has the focus.
  var opening = true;
  var fieldHelp = field.getAttribute("aria-describedby");
  var undescribing = null;

  // The log is live from the first key on, when the first prompt has
  // long been heard; a browser may not yet tell an addition made in the
  // same moment as live.
  function hearLog() {
    dialogue.setAttribute("aria-live", "polite");
  }

  function describeField() {
    flush();
    var lines = dialogue.querySelectorAll("span.output");
    lines[lines.length - 1].id = "first-prompt";
    field.setAttribute("aria-describedby", "first-prompt " + fieldHelp);
    delete field.dataset.opening;
    opening = false;
  }
  field.addEventListener("focus", function () {
    clearTimeout(undescribing);
  });
  field.addEventListener("blur", function () {
    // Later than the focus that left, which the reader must hear of first.
    undescribing = setTimeout(function () {
      field.setAttribute("aria-describedby", fieldHelp);
    }, 500);
  });

  function start() {
    run = new Run();
    pending = [];
    while (dialogue.firstChild) {
      dialogue.removeChild(dialogue.firstChild);
    }
    field.value = "";
    takeInput(true);
    if (opening) {
      dialogue.setAttribute("aria-live", "off");
      field.dataset.opening = "";
    }
    // The field takes the focus before the button it had goes, which a
    // screen reader hears of later: one that finds the focus lost with
    // the button stays in its browse mode, where keys are its own.
    if (!opening) {
      field.focus();
    }
    again.disabled = true; // and out of sight and reach (style.css)
    clearTimeout(hidingAgain);
    hidingAgain = setTimeout(function () {
      again.hidden = true;
      again.disabled = false;
    }, 500);
    say("");
    status.removeAttribute("aria-hidden");
    setState("running");
    createCalculadora({
      terminal: terminal,
      onExit: finished,
    });
  }

  again.addEventListener("click", function () {
    if (pressBegan === null || pressBegan > againShown) {
      start();
    }
  });
  start();
})();
