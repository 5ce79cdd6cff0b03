// The settings page in Chromium against the real backend: the FFmpeg paths, their check and the
// tool status.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { eventually, invoke, outDir, startSession } from './support.mjs';

let s;
before(async () => {
  s = await startSession();
});
after(async () => s?.close());

const settingsFile = () => JSON.parse(readFileSync(join(s.root, 'data', 'settings.json'), 'utf8'));
const ffmpegRow = () => s.page.locator('.field').filter({ hasText: 'ffmpeg' }).first().locator('input');
const ffprobeRow = () => s.page.locator('.field').filter({ hasText: 'ffprobe' }).locator('input');

// Waits (bounded) until the settings file holds the value: the page's save is not awaited by a click.
async function stored(key, value) {
  const read = () => {
    try {
      return settingsFile()[key];
    } catch {
      return undefined;
    }
  };
  await eventually(() => read() === value);
}

const openSettings = async () => {
  await s.page.goto(`${s.origin}/`);
  await s.page.getByRole('button', { name: '설정' }).click();
  await s.page.getByRole('heading', { name: 'FFmpeg 경로' }).waitFor();
};

test('a rejected path shows the backend message and stores nothing', async () => {
  await openSettings();
  const { page } = s;
  await page.locator('dt', { hasText: 'FFmpeg' }).waitFor();
  const folder = join(s.root, 'not-a-program');
  mkdirSync(folder, { recursive: true });
  await ffmpegRow().fill(folder);
  await page.getByRole('button', { name: '저장 및 확인' }).click();
  await page.locator('.banner.err', { hasText: `올바른 실행 파일 경로가 아닙니다: ${folder}` }).waitFor();
  assert.equal(await ffmpegRow().inputValue(), folder);
  await assert.rejects(async () => settingsFile());
});

test('a chosen program is stored and its version shown; an emptied field stores null', async () => {
  await openSettings();
  const { page } = s;
  await ffmpegRow().fill('/usr/bin/ffmpeg');
  await ffprobeRow().fill('/usr/bin/ffprobe');
  await page.getByRole('button', { name: '저장 및 확인' }).click();
  await page.locator('dd.ok', { hasText: 'ffmpeg version' }).waitFor();
  // The version shows from the start (found on the search path): wait for the save itself.
  await stored('ffmpeg_path', '/usr/bin/ffmpeg');
  assert.equal(settingsFile().ffmpeg_path, '/usr/bin/ffmpeg');
  await page.screenshot({ path: join(outDir, 'settings-page.png') });

  // another visit shows the stored paths; unsaved edits are dropped on leaving
  await ffprobeRow().fill('/tmp/typed-not-saved');
  await page.getByRole('button', { name: '로그' }).click();
  await page.getByRole('button', { name: '설정' }).click();
  await page.waitForFunction(() => document.querySelectorAll('.field input')[1]?.value === '/usr/bin/ffprobe');

  await ffmpegRow().fill('');
  await page.getByRole('button', { name: '저장 및 확인' }).click();
  await stored('ffmpeg_path', null);
  assert.equal(settingsFile().ffmpeg_path, null);
  assert.equal(settingsFile().ffprobe_path, '/usr/bin/ffprobe');
});

test('a program that cannot run reads "사용 불가"', async () => {
  await openSettings();
  const { page } = s;
  const fake = join(s.root, 'fake-ffprobe');
  await invoke(page, 'export_subtitle', {
    path: `${fake}.srt`,
    cues: [{ id: 1, start_ms: 0, end_ms: 1000, text: 'x' }],
    mode: 'source',
  });
  // The stored paths arrive after the page shows; typed before them, the path would be overwritten.
  await page.waitForFunction(() => document.querySelectorAll('.field input')[1]?.value === '/usr/bin/ffprobe');
  await ffprobeRow().fill(`${fake}.srt`);
  await page.getByRole('button', { name: '저장 및 확인' }).click();
  await page.locator('dd.bad', { hasText: '사용 불가' }).waitFor();
  assert.equal(await page.locator('dt', { hasText: 'FFprobe' }).locator('xpath=following-sibling::dd[1]').textContent(), '사용 불가');
});

test('a save before the settings have loaded sends both paths as null and keeps the rest', async () => {
  const { page } = s;
  await page.goto(`${s.origin}/`);
  await invoke(page, 'set_settings', { settings: { ffmpeg_path: '/usr/bin/ffmpeg', ffprobe_path: null } });
  await invoke(page, 'set_default_engine', { engine: 'kana-whisper' });
  // The settings answer is held back until the save has been sent and answered.
  let release;
  const held = new Promise((r) => (release = r));
  await page.route(`${s.origin}/__vk/invoke`, async (route) => {
    if (route.request().postData()?.includes('"get_settings"')) await held;
    await route.continue();
  });
  await page.getByRole('button', { name: '설정' }).click();
  await page.getByRole('button', { name: '저장 및 확인' }).click();
  await page.waitForFunction(() => document.querySelector('.statusbar')?.textContent === '준비됨');
  assert.equal(settingsFile().ffmpeg_path, null);
  release();
  await page.unrouteAll({ behavior: 'wait' });
  const stored = settingsFile();
  assert.equal(stored.ffprobe_path, null);
  assert.equal(stored.default_engine, 'kana-whisper');
  assert.equal(stored.schema_version, 1);
});
