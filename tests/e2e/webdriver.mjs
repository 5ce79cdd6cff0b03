// The real window driven through WebKitGTK's WebDriver, for the window suites and benchmarks (under
// an X server: xvfb-run). WebKitWebDriver starts the installation's program (<root>/velkora) and
// takes over its page; the helpers below speak WebDriver's HTTP protocol to it.
import { execFileSync, spawn } from 'node:child_process';
import { readdirSync, readlinkSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
// An xdotool call; one that waits for the X server (--sync) and never returns fails with its
// arguments instead of holding the suite.
export const xdo = (...args) => {
  try {
    return execFileSync('xdotool', args, { timeout: 120_000 }).toString().trim();
  } catch (e) {
    if (e.signal === 'SIGTERM') throw new Error(`xdotool ${args.join(' ')} did not return within 120 s`);
    throw e;
  }
};

const freePort = () =>
  new Promise((ok) => {
    const s = createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });

// Starts WebKitWebDriver with `env` added to the environment; the program is <root>/velkora and the
// screenshots go to <outDir>/<prefix>-NN-<name>.png.
export async function openDriver({ root, outDir, prefix, env = {} }) {
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  const driver = spawn('/usr/bin/WebKitWebDriver', [`--port=${port}`], {
    stdio: ['ignore', 'inherit', 'inherit'],
    env: { ...process.env, ...env },
  });
  let session = null;
  let shots = 0;

  async function wd(method, path, body) {
    const res = await fetch(`${base}${path}`, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await res.json();
    if (answer.value && answer.value.error) throw new Error(`${method} ${path}: ${answer.value.error}: ${answer.value.message}`);
    return answer.value;
  }
  const on = (path, method = 'GET', body) => wd(method, `/session/${session}${path}`, body);

  // What the X server shows of the program's window. WebDriver's own screenshot never answers while
  // the view draws without compositing, as it does on a machine without a graphics device.
  async function shot(name) {
    shots += 1;
    const file = join(outDir, `${prefix}-${String(shots).padStart(2, '0')}-${name}.png`);
    // The page's last change drawn, then a moment for the window to show it.
    await on('/execute/async', 'POST', { script: 'requestAnimationFrame(() => requestAnimationFrame(arguments[0]))', args: [] });
    await new Promise((r) => setTimeout(r, 300));
    const win = xdo('search', '--onlyvisible', '--name', '^벨코라 Velkora$').split('\n')[0];
    execFileSync('import', ['-window', win, file]);
    return file;
  }

  // Polls `probe` until it answers something truthy; `what` names the wait. The limit is far above
  // what anything takes with every core busy; a wait that passes it fails naming what it waited for.
  async function until(what, probe, limitSeconds = 600) {
    const end = Date.now() + limitSeconds * 1000;
    for (;;) {
      const v = await Promise.resolve().then(probe).catch(() => null);
      if (v) return v;
      if (Date.now() > end) throw new Error(`waited ${limitSeconds} s for ${what}`);
      await new Promise((r) => setTimeout(r, 200));
    }
  }

  // Whether a process of the installation's program is still there.
  const programRunning = () =>
    readdirSync('/proc')
      .filter((p) => /^\d+$/.test(p))
      .some((p) => {
        try {
          return readlinkSync(`/proc/${p}/exe`) === join(root, 'velkora');
        } catch {
          return false;
        }
      });

  const script = (body, ...args) => on('/execute/sync', 'POST', { script: body, args });
  const find = async (using, value) => (await on('/element', 'POST', { using, value }))[ELEMENT];
  const css = (selector) => find('css selector', selector);
  const xpathText = (text) => `normalize-space()=${JSON.stringify(text)}`;
  const click = async (el) => on(`/element/${await el}/click`, 'POST', {});
  const textOf = (selector) => script('return document.querySelector(arguments[0])?.textContent ?? null', selector);

  await until('the driver', () => wd('GET', '/status').then((s) => s.ready));
  return {
    on,
    shot,
    until,
    script,
    find,
    css,
    click,
    textOf,
    // The program, started by the driver with `args` on its command line; the session drives its window.
    async startProgram(args = []) {
      const value = await wd('POST', '/session', {
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: join(root, 'velkora'), args } } },
      });
      session = value.sessionId;
      // The live page, not the page's inert copy of its first screen.
      await until('the page', () => script("return document.querySelector('.shell:not([inert]) .sidebar nav') !== null"));
    },
    async endProgram() {
      await wd('DELETE', `/session/${session}`);
      session = null;
      await until('the program to end', () => !programRunning());
    },
    async stop() {
      if (session) await this.endProgram().catch(() => {});
      driver.kill();
    },
    button: (label) => find('xpath', `//button[${xpathText(label)}]`),
    type: async (el, text) => on(`/element/${await el}/value`, 'POST', { text }),
    choose: async (selectCss, value) => click(css(`${selectCss} option[value="${value}"]`)),
    valueOf: (selector) => script('return document.querySelector(arguments[0])?.value ?? null', selector),
    bodyHas: (text) => script('return document.body.innerText.includes(arguments[0])', text),
    nav: (label) => click(find('xpath', `//nav//button[contains(normalize-space(), ${JSON.stringify(label)})]`)),
    activeNav: () => textOf('.sidebar nav button.active'),
    // The program's window, moved to the screen's top left corner so page and screen share their
    // coordinates, at `width` × `height` when given.
    placeWindow(width, height) {
      const win = xdo('search', '--onlyvisible', '--name', '^벨코라 Velkora$').split('\n')[0];
      xdo('windowmove', '--sync', win, '0', '0');
      if (width) xdo('windowsize', '--sync', win, `${width}`, `${height}`);
      return win;
    },
  };
}
