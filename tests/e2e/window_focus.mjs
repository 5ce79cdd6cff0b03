// Keys typed right after a click land in the field the click put the caret in, in the real window
// with real input: the pointer moved, pressed and released and the keys typed through the X server
// (xdotool), as a user does them, the fields found and read through WebKitGTK's WebDriver. The
// benchmark page's range fields: click "시작", type 0, click "끝", type 60, 30 ms a key. The view
// hands a press to the page only after the page has taken the pointer's move before it, so a page
// still busy with that move is where a key could overtake the press; the test makes the page take
// 60 ms over each move.
//   VELKORA_TEST_WINDOW=<velkora_test_window> VELKORA_TEST_OUT=<folder> node --test window_focus.mjs
// (under an X server: xvfb-run).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openDriver, xdo } from './webdriver.mjs';

const exe = process.env.VELKORA_TEST_WINDOW;
const outDir = process.env.VELKORA_TEST_OUT ?? tmpdir();
const ROUNDS = 5;

let root, d;

const stream = (index, kind, codec, more) => ({
  index, kind, codec, codec_long: null, language: null, title: null, width: null, height: null, fps: null,
  channels: null, sample_rate: null, bit_rate: null, is_default: true, is_forced: false, text_based: false, ...more,
});

before(async () => {
  assert.ok(exe, 'VELKORA_TEST_WINDOW names the test window program');
  root = mkdtempSync(join(tmpdir(), 'vk-window-focus-'));
  copyFileSync(exe, join(root, 'velkora'));
  execFileSync('chmod', ['+x', join(root, 'velkora')]);
  // The benchmark page shows its run card, with the range fields, for a project with a video.
  const project = join(root, '초점.velkora.json');
  writeFileSync(project, JSON.stringify({
    schema_version: 1, name: '초점', created_at_ms: 1700000000000, updated_at_ms: 1700000000000,
    video: {
      path: join(root, 'clip.mp4'), file_name: 'clip.mp4', size_bytes: 1000, duration_sec: 6,
      format_name: 'mov,mp4,m4a,3gp,3g2,mj2', bit_rate: null,
      streams: [stream(0, 'video', 'h264', { width: 640, height: 360, fps: 25 }),
        stream(1, 'audio', 'aac', { language: 'jpn', channels: 1, sample_rate: 48000 })],
    },
    source_language: 'ja', target_language: 'ko',
    cues: [{ id: 1, start_ms: 0, end_ms: 1500, text: 'こんにちは', translation: '안녕하세요', speaker: null }],
  }));
  d = await openDriver({ root, outDir, prefix: 'window-focus' });
  await d.startProgram([project]);
  d.placeWindow();
  await d.nav('ASR 벤치마크');
  await d.until('the range fields', () => d.script('return !!document.querySelector(\'input[placeholder="끝"]\')'));
});

after(async () => {
  await d?.stop();
  if (root) rmSync(root, { recursive: true, force: true, maxRetries: 5 });
});

const FIELDS = ['시작', '끝'];
const fieldValues = () => d.script('return arguments[0].map((p) => document.querySelector(`input[placeholder="${p}"]`).value)', FIELDS);
// The centre of each field on the screen (the window stands at the screen's top left corner).
const fieldCentres = () =>
  d.script(
    'return arguments[0].map((p) => { const r = document.querySelector(`input[placeholder="${p}"]`).getBoundingClientRect();' +
      ' return [String(Math.round(r.left + r.width / 2)), String(Math.round(r.top + r.height / 2))]; })',
    FIELDS,
  );

// Empties both fields as a user does, then clicks "시작", types 0, clicks "끝" and types 60.
async function clickAndType() {
  const [start, end] = await fieldCentres();
  for (const [x, y] of [start, end]) xdo('mousemove', x, y, 'click', '1', 'key', 'ctrl+a', 'BackSpace');
  await d.until('empty fields', async () => (await fieldValues()).every((v) => v === ''));
  xdo('mousemove', ...start, 'click', '1');
  xdo('type', '--delay', '30', '0');
  xdo('mousemove', ...end, 'click', '1');
  xdo('type', '--delay', '30', '60');
  await d.until('all three keys', async () => (await fieldValues()).join('').length === 3);
  return fieldValues();
}

test('a key typed right after a click into another field lands in that field', async () => {
  for (let round = 0; round < ROUNDS; round++) assert.deepEqual(await clickAndType(), ['0', '60'], `round ${round + 1}`);
});

test('a key typed right after a click lands in the clicked field while the page is still busy with the move before the click', async () => {
  await d.script(
    "window.addEventListener('mousemove', () => { const end = performance.now() + 60; while (performance.now() < end); }, true); return 0;",
  );
  for (let round = 0; round < ROUNDS; round++) assert.deepEqual(await clickAndType(), ['0', '60'], `round ${round + 1}`);
  await d.shot('typed');
});
