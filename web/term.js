// The caller's side of the board's line: an 80x25 terminal on a WebSocket.
//
// Binary messages carry the line's bytes both ways: the board's output
// arrives as UTF-8 (the server turns its PC characters into their glyphs),
// and the keys go back as UTF-8, Enter as CR and Backspace as 08h as a PC
// terminal program sends them. Text messages from the server tell how the
// call goes: "ring", "connect <bit/s>", "busy".
'use strict';

(function () {
  // The PC's sixteen text colours as the SysOp's console draws them on a
  // 256-colour terminal (src/host/console_tty.cpp), in the terminal's order:
  // black, red, green, yellow (the PC's brown), blue, magenta, cyan, white.
  const theme = {
    background: '#000000',
    foreground: '#a8a8a8',
    cursor: '#a8a8a8',
    cursorAccent: '#000000',
    black: '#000000',
    red: '#af0000',
    green: '#00af00',
    yellow: '#af5f00',
    blue: '#0000af',
    magenta: '#af00af',
    cyan: '#00afaf',
    white: '#a8a8a8',
    brightBlack: '#585858',
    brightRed: '#ff5f5f',
    brightGreen: '#5fff5f',
    brightYellow: '#ffff5f',
    brightBlue: '#5f5fff',
    brightMagenta: '#ff5fff',
    brightCyan: '#5fffff',
    brightWhite: '#ffffff',
  };

  const statusText = document.getElementById('status');
  const hangUpButton = document.getElementById('hangup');
  const callButton = document.getElementById('call');
  const encoder = new TextEncoder();

  const term = new Terminal({
    cols: 80,
    rows: 25,
    theme: theme,
    fontFamily: '"QF Mono", "DejaVu Sans Mono", monospace',
    fontSize: 16,
    lineHeight: 1.0,
    // The PC has no bold: the bright colours come without a heavier face.
    fontWeight: 'normal',
    fontWeightBold: 'normal',
    drawBoldTextInBrightColors: true,
    customGlyphs: true,
    cursorBlink: true,
    // The board's screen is 25 lines and nothing more: no scrollback.
    scrollback: 0,
  });

  // For the page's own tests (and the curious): the terminal and its buffer.
  window.qfTerminal = term;

  let socket = null;
  let state = 'idle';

  function show(text) {
    statusText.textContent = text;
  }

  function ended(text) {
    state = 'ended';
    show(text);
    hangUpButton.disabled = true;
    callButton.hidden = false;
  }

  function call() {
    const url = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/ws';
    state = 'connecting';
    show('Connecting\u2026');
    callButton.hidden = true;
    hangUpButton.disabled = false;
    socket = new WebSocket(url);
    socket.binaryType = 'arraybuffer';
    socket.onmessage = function (event) {
      if (typeof event.data !== 'string') {
        term.write(new Uint8Array(event.data));
        return;
      }
      const words = event.data.split(' ');
      if (words[0] === 'ring') {
        state = 'ringing';
        show('Ringing\u2026');
      } else if (words[0] === 'connect') {
        state = 'connected';
        show('Connected at ' + words[1] + ' bit/s');
      } else if (words[0] === 'busy') {
        state = 'busy';
        show('Line busy. Please call again later.');
      }
    };
    socket.onclose = function () {
      socket = null;
      if (state === 'busy') {
        ended('Line busy. Please call again later.');
      } else if (state === 'connecting') {
        ended('Could not reach the board.');
      } else {
        ended('Hung up.');
      }
    };
  }

  term.onData(function (data) {
    if (!socket || socket.readyState !== WebSocket.OPEN) return;
    // A PC sends 08h for Backspace; today's terminals send 7Fh.
    socket.send(encoder.encode(data.replace(/\x7f/g, '\x08')));
  });

  hangUpButton.addEventListener('click', function () {
    if (socket) socket.close(1000);
    term.focus();
  });
  callButton.addEventListener('click', function () {
    term.reset();
    call();
    term.focus();
  });

  // The page at the largest whole-pixel font at which the terminal, always
  // 80 x 25, and the bar under it fit the window. The terminal lays out its
  // cells at once when the size changes, so each size is tried as drawn.
  const page = document.querySelector('main');
  const smallest = 4;
  function setFontSize(px) {
    page.style.setProperty('--qf-font', px + 'px');
    term.options.fontSize = px;
  }
  function fits() {
    const r = page.getBoundingClientRect();
    const view = document.documentElement;
    return r.width <= view.clientWidth && r.height <= view.clientHeight;
  }
  function fit() {
    let px = term.options.fontSize;
    while (px > smallest && !fits()) setFontSize(--px);
    for (;;) {
      setFontSize(px + 1);
      if (!fits()) break;
      ++px;
    }
    setFontSize(px);
  }
  window.addEventListener('resize', fit);
  // For the page's own tests: fit() as the window has it now.
  window.qfFit = fit;

  // The terminal measures its cells from the font, so it opens once the
  // font is there (or at once if it cannot be had).
  document.fonts.load('16px "QF Mono"').catch(function () {}).then(function () {
    const box = document.getElementById('terminal');
    term.open(box);
    fit();
    // A tap on the terminal gives it the keys: on a phone that opens the
    // on-screen keyboard, whose typing goes into the call.
    box.addEventListener('click', function () {
      term.focus();
    });
    term.focus();
    call();
  });
})();
