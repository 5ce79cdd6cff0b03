// The page in a real browser (Debian's Chromium through Playwright) against the real backend:
// the test host serves the embedded page and carries the bridge and events over loopback.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { answerDialogs, failure as failed, invoke as call, outDir, startSession } from './support.mjs';

let session, origin, root, page;

before(async () => {
  session = await startSession();
  ({ origin, root, page } = session);
});

after(async () => {
  await session?.close();
});

const invoke = (cmd, args) => call(page, cmd, args);
const failure = (cmd, args) => failed(page, cmd, args);

test('the start page loads under its policy and shows the version through the bridge', async () => {
  const response = await page.goto(`${origin}/`);
  const policy = response.headers()['content-security-policy'];
  // The page's script, the theme's inline script and the one that swaps in the dark first screen.
  assert.match(policy, /^default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; media-src 'self' http:\/\/127\.0\.0\.1:\d+; connect-src http:\/\/127\.0\.0\.1:\d+; script-src 'self'( 'sha256-[A-Za-z0-9+/]{43}='){3}$/);
  await page.locator('.tb-ver').waitFor();
  assert.equal(await page.title(), '벨코라 Velkora');
  assert.equal(await page.locator('.tb-title').textContent(), '벨코라 Velkora');
  assert.equal(await page.locator('.tb-ver').textContent(), 'v0.13.2');
  assert.ok(['dark', 'light'].includes(await page.evaluate(() => document.documentElement.dataset.theme)));
  await page.screenshot({ path: join(outDir, 'start-page.png') });
});

test('the first screen shows, in the chosen theme, while the page\'s script is still on its way', async () => {
  // The script's request is held unanswered: what shows is the page's own copy of the first screen.
  await page.route('**/assets/*.js', () => {});
  try {
    for (const [query, label] of [['?theme=light', '☾다크 모드'], ['?theme=dark', '☀라이트 모드']]) {
      await page.goto(`${origin}/${query}`, { waitUntil: 'commit' });
      await page.locator('.shell[inert] h1').waitFor();
      assert.equal(await page.locator('.tb-title').textContent(), '벨코라 Velkora');
      assert.equal(await page.locator('.theme-btn').textContent(), label);
      assert.equal(await page.locator('h1').first().isVisible(), true);
      // The paint's entry is reported once the frame is shown, which a busy machine may delay.
      await page.waitForFunction(() => performance.getEntriesByName('first-contentful-paint').length === 1);
    }
  } finally {
    await page.unroute('**/assets/*.js');
  }
});

test('an inline script that the policy does not admit is blocked', async () => {
  await page.goto(`${origin}/index.html`);
  const ran = await page.evaluate(() => {
    const s = document.createElement('script');
    s.textContent = 'window.__notAdmitted = true;';
    document.head.append(s);
    return window.__notAdmitted === true;
  });
  assert.equal(ran, false);
});

test('the theme comes from the query, else the stored choice', async () => {
  await page.goto(`${origin}/`);
  await page.evaluate(() => localStorage.setItem('vkTheme', 'dark'));
  const theme = async (query) => {
    await page.goto(`${origin}/${query}`);
    return page.evaluate(() => document.documentElement.getAttribute('data-theme'));
  };
  assert.equal(await theme(''), 'dark');
  assert.equal(await theme('?theme=light'), 'light');
  assert.equal(await theme('?theme='), 'dark');
  assert.equal(await theme('?theme=sepia'), 'sepia');
});

test('app_info and get_logs round trip through the real backend', async () => {
  await page.goto(`${origin}/`);
  const info = await invoke('app_info', {});
  assert.equal(info.version, '0.13.2');
  assert.equal(info.data_dir, join(root, 'data'));
  const logs = await invoke('get_logs', {});
  assert.ok(Array.isArray(logs));
  assert.equal(logs[0].level, 'INFO');
  assert.equal(logs[0].source, 'app');
  assert.equal(logs[0].msg, `Velkora v0.13.2 시작 (exe: ${root})`);
});

test('failures come back as plain texts', async () => {
  await page.goto(`${origin}/`);
  assert.deepEqual(await failure('log_message', { level: 'info', source: 'x' }), [
    'string',
    'invalid args `msg` for command `log_message`: command log_message missing required key msg',
  ]);
  assert.deepEqual(await failure('set_settings', { settings: 5 }), [
    'string',
    'invalid args `settings` for command `set_settings`: invalid type: integer `5`, expected struct Settings',
  ]);
  assert.deepEqual(await failure('nope', {}), ['string', 'Command nope not found']);
  assert.deepEqual(await failure('shell:dialog.confirm', { message: 'q' }), [
    'string',
    'shell:dialog.confirm not allowed',
  ]);
});

// The same list the real window's test refuses.
const shellRefusals = JSON.parse(readFileSync(new URL('../../tests/support/shell_refusals.json', import.meta.url), 'utf8'));

test('the host refuses the shell arguments that the real window refuses', async () => {
  await page.goto(`${origin}/`);
  assert.ok(shellRefusals.length >= 10);
  for (const { cmd, args, error } of shellRefusals) {
    assert.deepEqual(await failure(cmd, args), ['string', error], `${cmd} ${JSON.stringify(args)}`);
  }
  // Also where a test answers the dialogs in place of the host.
  const dialogs = await answerDialogs(page);
  dialogs.answers.push('/v/a.srt');
  try {
    for (const { cmd, args, error } of shellRefusals.filter((r) => r.cmd.startsWith('shell:dialog.'))) {
      assert.deepEqual(await failure(cmd, args), ['string', error], `answered: ${cmd} ${JSON.stringify(args)}`);
    }
    assert.equal(await invoke('shell:dialog.save', { title: 't' }), '/v/a.srt');
    assert.deepEqual(dialogs.calls.at(-1), { cmd: 'shell:dialog.save', args: { title: 't' } });
  } finally {
    await page.unroute('**/__vk/invoke');
  }
});

test('an app-log event reaches the page', async () => {
  await page.goto(`${origin}/`);
  const entry = await page.evaluate(async () => {
    const got = new Promise((resolve) =>
      window.__VK__.listen('app-log', (e) => {
        if (e.payload.source === 'ui:e2e') resolve(e.payload);
      }),
    );
    await window.__VK__.invoke('log_message', { level: 'error', source: 'e2e', msg: '브라우저에서 "안녕"' });
    return got;
  });
  assert.equal(entry.level, 'ERROR');
  assert.equal(entry.msg, '브라우저에서 "안녕"');
  assert.equal(typeof entry.ts_ms, 'number');
});
