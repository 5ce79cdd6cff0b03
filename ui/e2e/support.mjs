// Shared helpers of the browser tests: the test host (the real backend core serving the embedded
// page over loopback) and Debian's Chromium driven by Playwright, with the page script injected at
// document start as the desktop shell injects it.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

export const hostExe = process.env.VELKORA_TEST_HOST;
// Where screenshots and other artefacts of a run go.
export const outDir = process.env.VELKORA_TEST_OUT ?? tmpdir();

// Polls `check` until it answers something truthy. No wait in these suites has a time limit of its
// own: a machine whose every core is busy may take any time, and the test runner's limit on the
// whole suite ends one that hangs.
export async function eventually(check) {
  while (!(await check())) await new Promise((r) => setTimeout(r, 50));
}

// Starts the test host on a fresh installation folder (or `root` when given); `args` are the
// host's further arguments, `env` replaces variables of its environment. Resolves once it listens.
export async function startHost({ root, args = [], env = {} } = {}) {
  assert.ok(hostExe, 'VELKORA_TEST_HOST names the test host');
  const ownRoot = root === undefined;
  const dir = root ?? mkdtempSync(join(tmpdir(), 'vk-e2e-'));
  const child = spawn(hostExe, [dir, ...args], { stdio: ['pipe', 'pipe', 'inherit'], env: { ...process.env, ...env } });
  const origin = await new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`test host ended with ${code}`)));
    createInterface({ input: child.stdout }).on('line', (line) => {
      if (line.startsWith('READY ')) resolve(line.slice(6));
    });
  });
  return {
    origin,
    root: dir,
    async stop() {
      const ended = new Promise((resolve) => child.once('exit', resolve));
      child.stdin.end();
      child.kill();
      await ended;
      if (ownRoot) rmSync(dir, { recursive: true, force: true });
    },
  };
}

// A Chromium profile of its own with the page script of `origin` injected into every page.
export async function openBrowser(origin) {
  const profile = mkdtempSync(join(tmpdir(), 'vk-e2e-profile-'));
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 800 },
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-quic',
    ],
  });
  // No limit on a single wait (see `eventually`).
  browser.setDefaultTimeout(0);
  const script = await (await fetch(`${origin}/__vk/bridge.js`)).text();
  await browser.addInitScript({ content: script });
  const page = browser.pages()[0] ?? (await browser.newPage());
  return {
    browser,
    page,
    async close() {
      await browser.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A host and a browser together, ended together.
export async function startSession(options = {}) {
  const host = await startHost(options);
  const { browser, page, close } = await openBrowser(host.origin);
  return {
    ...host,
    browser,
    page,
    async close() {
      await close();
      await host.stop();
    },
  };
}

// Calls a backend command from the page, as the page does.
export const invoke = (page, cmd, args = {}) => page.evaluate(([c, a]) => window.__VK__.invoke(c, a), [cmd, args]);

// A call's rejection as the page sees it: the type of the rejection value and the value.
export const failure = (page, cmd, args = {}) =>
  page.evaluate(
    ([c, a]) => window.__VK__.invoke(c, a).then(() => ['resolved'], (e) => [typeof e, e]),
    [cmd, args],
  );

// A caller of backend commands straight at the test host, beside the page (so calling costs the page
// nothing), in the message form of the page script: the envelope {key, cmd} on the first line and
// the arguments after it. The caller answers the command's value or rejects with its error text.
export async function hostCaller(origin) {
  const script = await (await fetch(`${origin}/__vk/bridge.js`)).text();
  const key = /"key":"([0-9a-f]+)"/.exec(script)?.[1];
  assert.ok(key, 'the page script carries the bridge key');
  return async (cmd, args = {}) => {
    const res = await fetch(`${origin}/__vk/invoke`, { method: 'POST', body: `${JSON.stringify({ key, cmd })}\n${JSON.stringify(args)}` });
    const text = await res.text();
    if (res.status !== 200) throw new Error(`${cmd}: HTTP ${res.status} ${text}`);
    const reply = JSON.parse(text);
    if (!reply.ok) throw new Error(`${cmd}: ${reply.error}`);
    return reply.value;
  };
}

// Hands the page an event as the shell delivers it (file drags and drops, window size changes).
export const deliver = (page, event, payload) =>
  page.evaluate(([e, p]) => window.__VK_IPC_EVENT__(e, JSON.stringify(p)), [event, payload]);

// How often each window operation reached the test host's window stand-in.
export async function windowCounts(origin) {
  return (await fetch(`${origin}/__vk/test-window`)).json();
}

// Stands in for the shell's file dialogs on `page`: each dialog takes the next of `answers` (null,
// as if cancelled, once they run out), and `calls` records each dialog's command and options.
// The call still reaches the host first, so options that the window would refuse are refused here
// too (and take no answer).
// The bridge message is the envelope {key, cmd} on the first line and the arguments after it.
export async function answerDialogs(page) {
  const answers = [];
  const calls = [];
  await page.route('**/__vk/invoke', async (route) => {
    const text = route.request().postData() ?? '{}';
    const cut = text.indexOf('\n');
    const body = JSON.parse(cut < 0 ? text : text.slice(0, cut));
    const args = cut < 0 ? body.args : JSON.parse(text.slice(cut + 1) || '{}');
    if (typeof body.cmd === 'string' && body.cmd.startsWith('shell:dialog.')) {
      // Recorded before the host is asked, as soon as the page has asked.
      calls.push({ cmd: body.cmd, args });
      const checked = await route.fetch();
      if (!(await checked.json()).ok) return route.fulfill({ response: checked });
      const value = answers.length > 0 ? answers.shift() : null;
      await route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: true, value }) });
    } else {
      await route.continue();
    }
  });
  return { answers, calls };
}
