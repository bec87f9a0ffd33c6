// A caller in a real browser, driven for the end-to-end tests: Debian's
// chromium, headless, through puppeteer-core (no browser is downloaded).
//
//   node browser_caller.js NODE_MODULES URL BROWSER USER_DATA_DIR [WIDTHxHEIGHT[xphone]]
//
// The window is 900 x 560 CSS pixels, or the size given (a phone's touch
// screen with "xphone").
// It opens the board's web page and then takes one command per line on
// standard input, answering on standard output, one line each:
//   keys <hex>         press the keys of these UTF-8 characters (CR Enter, 08h Backspace)
//   click <selector>   click a button of the page
//   status             the page's status line  -> "status <text>"
//   screen             the terminal's 25 rows  -> "screen <hex of the rows in UTF-8, LF between>"
//   cells <glyph>      each cell showing the glyph, its palette colour (bold ones in
//                      the bright half; -1 for the default) and the colour it was drawn in
//                                              -> "cells 14:#ffff5f 14:#ffff5f ..."
//   files <path> ...   each path fetched from the page's own host
//                                              -> "file <path> <status> <length> <type>" each,
//                                                 then "files done"
//   foreign            requests to other hosts -> "foreign <count> <first one>"
//   shot <path>        a screenshot of the page    -> "shot done"
//   viewport <w> <h>   the window resized, in CSS pixels -> "viewport done"
//   fit                how the terminal sits in the window
//                                              -> "fit font=16 cols=80 ... nextFits=0"
//   tap <selector>     a finger's tap on the element -> "tap <what has the keys>"
//   title              the page's title        -> "title <text>"
//   quit
// Meanwhile it reports what the page receives: "rx <hex>" for the line's
// bytes, "msg <text>" for the server's text messages, "closed" when the
// socket closes. "ready" once the page is loaded; "error <text>" on failure.
'use strict';

const path = require('path');
const readline = require('readline');

const [nodeModules, url, browserPath, userDataDir, window] = process.argv.slice(2);
const [windowWidth, windowHeight, phone] = (window || '900x560').split('x');
const puppeteer = require(path.join(nodeModules, 'puppeteer-core'));

function say(line) {
  process.stdout.write(line + '\n');
}

// Bytes of the line's binary frames as the browser's network layer reported
// them, which is what the test has seen as "rx". The page takes a frame a
// while later, in its own task: on a loaded machine the test can be told of
// a text before the page's terminal has it.
let rxBytes = 0;

// Put in the page before its own scripts. Counts the bytes of the binary
// frames its sockets deliver, in a listener that runs just before the
// page's (it is added in the socket's constructor, before the page sets
// onmessage), in the same task. qfSettled(seen) resolves once the page has
// taken seen bytes, the terminal has parsed them (its writes are parsed in
// slices) and drawn them (on the next animation frames), with nothing new
// taken meanwhile; a read that follows it in the same task sees the buffer
// and the drawn rows as one screen.
function inPage() {
  window.qfDelivered = 0;
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      this.addEventListener('message', (event) => {
        if (typeof event.data !== 'string') window.qfDelivered += event.data.byteLength;
      });
    }
  };
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  window.qfSettled = async (seen) => {
    while (window.qfDelivered < seen) await frame();
    for (;;) {
      const taken = window.qfDelivered;
      await new Promise((resolve) => window.qfTerminal.write('', resolve));
      await frame();
      await frame();
      if (window.qfDelivered === taken) return;
    }
  };
}

async function main() {
  const args = [
    '--headless',
    '--disable-gpu',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--user-data-dir=' + userDataDir,
  ];
  // The sandbox cannot run as root (CI); everywhere else it stays on.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: browserPath,
    headless: true,
    args: args,
    defaultViewport: {
      width: Number(windowWidth),
      height: Number(windowHeight),
      isMobile: phone === 'phone',
      hasTouch: phone === 'phone',
    },
  });
  try {
    const page = await browser.newPage();
    const cdp = await page.createCDPSession();
    await cdp.send('Network.enable');
    cdp.on('Network.webSocketFrameReceived', (event) => {
      const r = event.response;
      if (r.opcode === 2) {
        const bytes = Buffer.from(r.payloadData, 'base64');
        rxBytes += bytes.length;
        say('rx ' + bytes.toString('hex'));
      } else if (r.opcode === 1) say('msg ' + r.payloadData);
    });
    cdp.on('Network.webSocketClosed', () => say('closed'));
    // Nothing may be asked of any other host.
    const foreign = [];
    page.on('request', (request) => {
      const u = new URL(request.url());
      if (u.host !== new URL(url).host && u.protocol !== 'data:') foreign.push(request.url());
    });
    page.on('pageerror', (e) => say('error page: ' + String(e.message).replace(/\n/g, ' ')));
    await page.evaluateOnNewDocument(inPage);
    await page.goto(url, { waitUntil: 'load' });
    await page.waitForFunction(() => window.qfTerminal && document.querySelector('.xterm-rows'));
    say('ready');

    const input = readline.createInterface({ input: process.stdin });
    for await (const line of input) {
      const space = line.indexOf(' ');
      const cmd = space < 0 ? line : line.slice(0, space);
      const arg = space < 0 ? '' : line.slice(space + 1);
      if (cmd === 'keys') {
        // The bytes are UTF-8: each character is one key.
        for (const ch of Buffer.from(arg, 'hex').toString('utf8')) {
          if (ch === '\r') await page.keyboard.press('Enter');
          else if (ch === '\b') await page.keyboard.press('Backspace');
          else await page.keyboard.sendCharacter(ch);
        }
      } else if (cmd === 'click') {
        await page.click(arg);
      } else if (cmd === 'status') {
        say('status ' + (await page.$eval('#status', (e) => e.textContent)));
      } else if (cmd === 'screen') {
        const rows = await page.evaluate(async (seen) => {
          await window.qfSettled(seen);
          const b = window.qfTerminal.buffer.active;
          const out = [];
          for (let y = 0; y < window.qfTerminal.rows; ++y) out.push(b.getLine(b.viewportY + y).translateToString(true));
          return out;
        }, rxBytes);
        say('screen ' + Buffer.from(rows.join('\n'), 'utf8').toString('hex'));
      } else if (cmd === 'cells') {
        const cells = await page.evaluate(async (seen, glyph) => {
          await window.qfSettled(seen);
          const t = window.qfTerminal;
          const b = t.buffer.active;
          const rows = document.querySelectorAll('.xterm-rows > div');
          const out = [];
          for (let y = 0; y < t.rows; ++y) {
            const line = b.getLine(b.viewportY + y);
            for (let x = 0; x < t.cols; ++x) {
              const cell = line.getCell(x);
              if (!cell || cell.getChars() !== glyph) continue;
              // The colour the glyph was drawn in: its span in the row.
              let colour = '';
              let col = 0;
              for (const span of rows[y] ? rows[y].children : []) {
                const n = span.textContent.length;
                if (x < col + n) {
                  const rgb = getComputedStyle(span).color.match(/\d+/g).slice(0, 3);
                  colour = '#' + rgb.map((v) => Number(v).toString(16).padStart(2, '0')).join('');
                  break;
                }
                col += n;
              }
              // Bold is the bright half of the palette, as the page draws it.
              let fg = -1;
              if (cell.isFgPalette()) fg = cell.getFgColor() + (cell.isBold() && cell.getFgColor() < 8 ? 8 : 0);
              out.push({ fg: fg, colour: colour });
            }
          }
          return out;
        }, rxBytes, arg);
        say('cells ' + cells.map((c) => c.fg + ':' + c.colour).join(' '));
      } else if (cmd === 'files') {
        const results = await page.evaluate(async (paths) => {
          const out = [];
          for (const p of paths) {
            const r = await fetch(p, { cache: 'no-store' });
            const body = await r.arrayBuffer();
            out.push({ path: p, status: r.status, type: r.headers.get('content-type'), length: body.byteLength });
          }
          return out;
        }, arg.split(' '));
        for (const r of results) say(['file', r.path, r.status, r.length, r.type].join(' '));
        say('files done');
      } else if (cmd === 'foreign') {
        say('foreign ' + foreign.length + ' ' + (foreign[0] || ''));
      } else if (cmd === 'shot') {
        await page.evaluate((seen) => window.qfSettled(seen), rxBytes);
        await page.screenshot({ path: arg });
        say('shot done');
      } else if (cmd === 'viewport') {
        // The same kind of screen (a change of it would load the page anew).
        const [w, h] = arg.split(' ').map(Number);
        await page.setViewport({ ...page.viewport(), width: w, height: h });
        await page.evaluate((seen) => window.qfSettled(seen), rxBytes);
        say('viewport done');
      } else if (cmd === 'fit') {
        const fit = await page.evaluate(async (seen) => {
          await window.qfSettled(seen);
          const t = window.qfTerminal;
          const view = { width: document.documentElement.clientWidth, height: document.documentElement.clientHeight };
          const box = (e) => {
            const r = e.getBoundingClientRect();
            return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
          };
          const main = document.querySelector('main');
          const inside = (r) => r.left >= 0 && r.top >= 0 && r.right <= view.width && r.bottom <= view.height;
          const font = t.options.fontSize;
          const screen = box(t.element.querySelector('.xterm-screen'));
          const rowBoxes = Array.from(t.element.querySelectorAll('.xterm-rows > div')).map(box);
          const bar = document.getElementById('bar');
          const page = box(main);
          const shown = {
            font: font,
            cols: t.cols,
            rows: t.rows,
            lines: t.buffer.active.length,
            viewWidth: view.width,
            viewHeight: view.height,
            screenWidth: screen.right - screen.left,
            screenHeight: screen.bottom - screen.top,
            screenInside: inside(screen) ? 1 : 0,
            rowBoxes: rowBoxes.length,
            rowsInside: rowBoxes.filter(inside).length,
            barInside: inside(box(bar)) ? 1 : 0,
            barFont: parseFloat(getComputedStyle(bar).fontSize),
            pageInside: inside(page) ? 1 : 0,
            offCentreX: Math.abs((page.left + page.right) / 2 - view.width / 2),
            offCentreY: Math.abs((page.top + page.bottom) / 2 - view.height / 2),
            scrollbars: Array.from(t.element.querySelectorAll('.scrollbar')).filter(
              (e) => getComputedStyle(e).display !== 'none' && e.getBoundingClientRect().width > 0).length,
            pageScrolls: document.documentElement.scrollWidth > view.width || document.documentElement.scrollHeight > view.height ? 1 : 0,
          };
          // One pixel more: the page no longer fits.
          main.style.setProperty('--qf-font', font + 1 + 'px');
          t.options.fontSize = font + 1;
          shown.nextFits = inside(box(main)) ? 1 : 0;
          main.style.setProperty('--qf-font', font + 'px');
          t.options.fontSize = font;
          return shown;
        }, rxBytes);
        say('fit ' + Object.entries(fit).map(([k, v]) => k + '=' + v).join(' '));
      } else if (cmd === 'tap') {
        await page.tap(arg);
        say('tap ' + (await page.evaluate(() => document.activeElement ? document.activeElement.className : '')));
      } else if (cmd === 'title') {
        say('title ' + (await page.title()));
      } else if (cmd === 'quit') {
        break;
      }
    }
  } finally {
    await browser.close();
  }
}

main().then(
  () => process.exit(0),
  (e) => {
    say('error ' + String(e && e.stack ? e.stack : e).replace(/\n/g, ' | '));
    process.exit(1);
  });
