// The logs page in Chromium against the real backend: the in-memory log, live entries from
// commands, the follow switch, the filters, the copied text and clearing.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { invoke, outDir, startSession } from './support.mjs';

let s;
before(async () => {
  s = await startSession();
  await s.browser.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: s.origin });
});
after(async () => s?.close());

const openLogs = async () => {
  const { page } = s;
  await page.goto(`${s.origin}/`);
  await page.getByRole('button', { name: '로그' }).click();
  await page.locator('.logs-page').waitFor();
};
const count = () => s.page.locator('.log-count').textContent();
const lines = () => s.page.locator('.log-line');

test('shows the log of this run and its file, then every new entry at once', async () => {
  await openLogs();
  const { page } = s;
  await page.locator('.log-line', { hasText: 'Velkora v0.13.2 시작' }).waitFor();
  assert.equal(
    await page.locator('.log-path').textContent(),
    `로그 파일: ${join(s.root, 'data', 'logs', 'app.log')} (파일은 UTC 시각, 2MB 초과 시 app.old.log 로 교체)`,
  );
  const before = await lines().count();
  await invoke(page, 'log_message', { level: 'warn', source: 'e2e', msg: '첫 줄\n둘째 줄 <b>굵게</b>' });
  const line = page.locator('.log-line.WARN', { hasText: '첫 줄' });
  await line.waitFor();
  assert.equal(await line.locator('.src').textContent(), 'ui:e2e');
  assert.equal(await line.locator('b').textContent(), 'WARN');
  // shown as text, its line feed kept for the sheet to break the line there
  assert.match(await line.textContent(), /첫 줄\n둘째 줄 <b>굵게<\/b>$/);
  assert.equal(await lines().count(), before + 1);
  assert.equal(await count(), `${before + 1} / ${before + 1}줄`);

  // a command's own start and completion lines arrive live
  await invoke(page, 'probe_video', { path: '/nowhere/clip.mkv' }).catch(() => {});
  await page.locator('.log-line.ERROR', { hasText: '실패: 파일을 찾을 수 없습니다: /nowhere/clip.mkv' }).waitFor();
  await page.screenshot({ path: join(outDir, 'logs-page.png') });
});

test('follows new entries while the switch is on, and stays put while it is off', async () => {
  await openLogs();
  const { page } = s;
  for (let i = 0; i < 80; i++) await invoke(page, 'log_message', { level: 'info', source: 'fill', msg: `줄 ${i}` });
  await page.locator('.log-line', { hasText: '줄 79' }).waitFor();
  const atBottom = () =>
    page.locator('.log-box').evaluate((b) => Math.abs(b.scrollTop + b.clientHeight - b.scrollHeight) < 2);
  assert.equal(await atBottom(), true);

  await page.getByLabel('자동 스크롤').uncheck();
  await page.locator('.log-box').evaluate((b) => (b.scrollTop = 0));
  await invoke(page, 'log_message', { level: 'info', source: 'fill', msg: '멈춘 뒤' });
  await page.locator('.log-line', { hasText: '멈춘 뒤' }).waitFor();
  assert.equal(await page.locator('.log-box').evaluate((b) => b.scrollTop), 0);

  await page.getByLabel('자동 스크롤').check();
  assert.equal(await atBottom(), true);
});

test('filters by level and text; copies only the shown lines', async () => {
  await openLogs();
  const { page } = s;
  await invoke(page, 'log_message', { level: 'error', source: 'probe', msg: 'Disk FULL' });
  await invoke(page, 'log_message', { level: 'warn', source: 'probe', msg: 'slow disk' });
  await page.locator('.log-line', { hasText: 'slow disk' }).waitFor();
  const total = await lines().count();

  await page.locator('.log-level').selectOption('ERROR');
  assert.ok((await page.locator('.log-line:not(.ERROR)').count()) === 0);
  await page.locator('.log-search').fill('PROBE disk');
  assert.equal(await lines().count(), 1);
  assert.equal(await count(), `1 / ${total}줄`);
  await page.locator('.log-level').selectOption('WARN');
  await page.locator('.log-search').fill('probe  disk');
  assert.equal(await lines().count(), 0);
  await page.locator('.log-search').fill('ui:probe s');
  assert.equal(await lines().count(), 1);

  await page.getByRole('button', { name: '복사' }).click();
  await page.getByRole('button', { name: '복사됨' }).waitFor();
  const text = await page.evaluate(() => navigator.clipboard.readText());
  assert.match(text, /^\d\d:\d\d:\d\d\.\d{3} \[WARN\] ui:probe: slow disk$/);
  await page.getByRole('button', { name: '복사' }).waitFor();

  await page.locator('.log-search').fill('어디에도 없는 말');
  await page.getByText('표시할 로그가 없습니다.').waitFor();
  assert.equal(await count(), `0 / ${total}줄`);
});

test('clearing leaves the one entry about the clearing', async () => {
  await openLogs();
  const { page } = s;
  await page.locator('.log-line').first().waitFor();
  await page.getByRole('button', { name: '지우기' }).click();
  await page.waitForFunction(() => document.querySelector('.log-count')?.textContent === '1 / 1줄');
  assert.match(await lines().first().textContent(), /INFO app 로그를 지웠습니다\.$/);
});
