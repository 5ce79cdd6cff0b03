// The speech recognition page in Chromium against the real backend: a test installation whose
// environments run Debian's Python with the worker's fake engine packages, and a video made by
// FFmpeg. Transcription, an empty result, cancel and alignment.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fakes, makeVideo, modelFiles, readyEnv } from './runtimes.mjs';
import { highestContrast } from './layoutChecks.mjs';
import { invoke, outDir, startSession } from './support.mjs';

let s, root, video;
// A developer worker folder beside the executable takes the place of the deployed worker while it
// exists: the runs that must hang or hear nothing use one.
const devWorker = () => join(root, 'worker');
function useScript(body) {
  mkdirSync(devWorker(), { recursive: true });
  writeFileSync(
    join(devWorker(), 'asr_worker.py'),
    'import json, sys, time\ndef out(o):\n    print(json.dumps(o, ensure_ascii=False), flush=True)\n' + body,
  );
}
const useRealWorker = () => rmSync(devWorker(), { recursive: true, force: true });

before(async () => {
  root = mkdtempSync(join(tmpdir(), 'vk-e2e-asr-'));
  readyEnv(root, 'main');
  readyEnv(root, 'qwen');
  modelFiles(root, 'sbintuitions/kana-whisper', 3090);
  modelFiles(root, 'Qwen/Qwen3-ForcedAligner-0.6B', 1751);
  video = join(root, '클립 [1].mkv');
  makeVideo(video);
  Object.assign(process.env, {
    PYTHONPATH: fakes,
    FAKE_LOG: join(root, 'calls.jsonl'),
    FAKE_VAD: '[[0.5, 1.0], [1.5, 2.5]]',
    FAKE_TEXTS: '["こんにちは", "世界"]',
    // word times within each cue's clip (clips start 0.3 s before the cue)
    FAKE_ALIGN: '[[["こんにちは", 0.4, 0.9]], [["世界", 0.35, 1.0]]]',
  });
  s = await startSession({ root });
});
after(async () => {
  await s?.close();
  rmSync(root, { recursive: true, force: true });
});

// A project with the video, opened the way a user gets it back: autosaved, then restored.
async function openProjectWithVideo(cues = [], session = s) {
  const { page } = session;
  await page.goto(`${session.origin}/`);
  const info = await invoke(page, 'probe_video', { path: video });
  const now = Date.now();
  await invoke(page, 'autosave_project', {
    project: {
      schema_version: 1, name: '클립', created_at_ms: now, updated_at_ms: now, video: info,
      source_language: null, target_language: null, cues,
    },
  });
  await page.reload();
  await page.getByRole('button', { name: '복구' }).click();
  await page.getByRole('button', { name: '2. AI 음성인식' }).click();
  await page.locator('.asr-card').waitFor();
}

const banner = () => s.page.locator('.banner.err');
const startButton = () => s.page.getByRole('button', { name: '음성인식 시작' });

test('lists the engines with their states and picks the runnable one', async () => {
  await openProjectWithVideo();
  const { page } = s;
  await page.locator('.asr-engine option[value="kana-whisper"]').waitFor({ state: 'attached' });
  assert.equal(await page.locator('.asr-engine').inputValue(), 'kana-whisper');
  assert.equal(await page.locator('.asr-aligner').inputValue(), 'qwen3-forced-aligner-0.6b');
  assert.equal(await page.locator('.asr-engine option[value="whisper-large-v3"]').textContent(), 'Whisper large-v3 (미설치)');
  assert.equal(await page.locator('.asr-engine option[value="whisper-large-v3"]').isDisabled(), true);
  assert.equal(await page.locator('.asr-card select').first().locator('option').first().textContent(), '#1 aac  1ch');
  assert.match(await page.locator('.engine-info').textContent(), /^일본어 검증됨 · MIT · /);
  const row = page.locator('.engine-table tr', { hasText: 'Kana-Whisper' });
  assert.equal(await row.locator('td.ok').textContent(), '사용 가능');
  assert.equal(await page.locator('.engine-table tr', { hasText: 'Whisper large-v3-turbo' }).locator('td').nth(2).textContent(), '미설치');

  // a Japanese-only engine cannot be chosen for another language, but stays selected
  await page.locator('.asr-language').selectOption('ko');
  assert.equal(await page.locator('.asr-engine option[value="kana-whisper"]').isDisabled(), true);
  assert.equal(await page.locator('.asr-engine').inputValue(), 'kana-whisper');
  assert.equal(await startButton().isEnabled(), true);
  await page.screenshot({ path: join(outDir, 'asr-page.png'), fullPage: true });
});

test('transcribes into the project and moves on to translation', async () => {
  useRealWorker();
  await openProjectWithVideo();
  const { page } = s;
  await page.locator('.asr-device').selectOption('cpu');
  await startButton().click();
  await page.locator('nav button.active', { hasText: '3. 번역' }).waitFor();
  await page.getByRole('button', { name: '2. AI 음성인식' }).click();
  await page.locator('.align-card p', { hasText: '현재 자막(2개)' }).waitFor();
});

test('an empty result is reported and leaves the cues alone', async () => {
  useScript("out({'type': 'progress', 'msg': '모델 로딩', 'pct': None})\nout({'type': 'result', 'segments': [], 'meta': {}})\n");
  await openProjectWithVideo([{ id: 1, start_ms: 0, end_ms: 500, text: '원래', translation: null, speaker: null }]);
  const { page } = s;
  await startButton().click();
  await banner().filter({ hasText: '인식된 음성이 없습니다.' }).waitFor();
  await page.locator('.align-card p', { hasText: '현재 자막(1개)' }).waitFor();
  assert.equal(await page.locator('nav button.active').textContent(), '♫2. AI 음성인식');
  assert.equal(await startButton().isEnabled(), true);
});

test('cancel ends a running recognition with the backend text, and the page does not move as its bar comes and goes', async () => {
  useScript("out({'type': 'progress', 'msg': '모델 로딩', 'pct': 12.5})\ntime.sleep(120)\n");
  await openProjectWithVideo();
  const { page } = s;
  // The bar has its room before the run: the card under it does not move as the bar comes and goes.
  const alignTop = () => page.locator('.align-card').evaluate((el) => el.getBoundingClientRect().top);
  const top = await alignTop();
  await startButton().click();
  await page.locator('.progress', { hasText: '모델 로딩' }).waitFor();
  assert.equal(await alignTop(), top);
  assert.equal(await page.locator('.progress > .fill').getAttribute('style'), 'width: 12.5%;');
  // Drawn as the other pages' bars: an accent fill with its caption over it.
  assert.deepEqual(
    await page.evaluate(() => {
      const cs = (sel) => getComputedStyle(document.querySelector(sel));
      return [cs('.progress > .fill').backgroundColor, cs('.progress > .caption').position];
    }),
    ['rgb(245, 197, 66)', 'absolute'],
  );
  assert.equal(await startButton().isDisabled(), true);
  await page.getByRole('button', { name: '취소' }).click();
  await banner().filter({ hasText: '취소되었습니다.' }).waitFor();
  assert.equal(await page.locator('.progress').count(), 0);
  assert.equal(await alignTop(), top);
  assert.equal(await startButton().isEnabled(), true);
});

test('the caption of a bar at 0 % stands out from the bare track in both themes', async () => {
  // A pipeline engine reports 0 % for its whole inference.
  useScript("out({'type': 'progress', 'msg': '추론 중 (파이프라인)', 'pct': 0})\ntime.sleep(120)\n");
  await openProjectWithVideo();
  const { page } = s;
  await startButton().click();
  const bar = page.locator('.progress', { hasText: '추론 중 (파이프라인)' });
  await bar.waitFor();
  for (const theme of ['dark', 'light']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
    const track = await bar.evaluate((el) => getComputedStyle(el).backgroundColor);
    const shot = `data:image/png;base64,${(await bar.screenshot()).toString('base64')}`;
    const contrast = await page.evaluate(highestContrast, [shot, track]);
    assert.ok(contrast >= 7, `${theme}: caption contrast ${contrast.toFixed(2)} over ${track}`);
  }
  await page.getByRole('button', { name: '취소' }).click();
  await banner().filter({ hasText: '취소되었습니다.' }).waitFor();
});

test('alignment re-times the cues and sums up the shifts', async () => {
  useRealWorker();
  await openProjectWithVideo([
    { id: 1, start_ms: 1000, end_ms: 1500, text: 'こんにちは', translation: '안녕', speaker: null },
    { id: 2, start_ms: 2000, end_ms: 2800, text: '世界', translation: null, speaker: null },
  ]);
  const { page } = s;
  await page.locator('.asr-device').selectOption('cpu');
  await page.getByRole('button', { name: '정렬 실행' }).click();
  // 1000 → 700 + 400 = 1100 (100 ms), 2000 → 1700 + 350 = 2050 (50 ms)
  await page
    .locator('.align-summary', { hasText: '정렬 결과 (Qwen3-ForcedAligner-0.6B): 2개 자막 중 2개 시간 변경 · 평균 이동 75ms · 최대 100ms' })
    .waitFor();
  await page.locator('.result-card dd', { hasText: /^cpu$/ }).waitFor();
  assert.match(await page.locator('.result-card').textContent(), /VRAM 피크미측정/);
  assert.equal(await page.locator('nav button.active').textContent(), '♫2. AI 음성인식');
  await page.screenshot({ path: join(outDir, 'asr-page-aligned.png'), fullPage: true });
});

test('the device starts on the processor without a CUDA card and on the card with one', async () => {
  // What nvidia-smi answers on the host's search path, and the device both pages start on.
  const cases = [
    ['no NVIDIA driver', 'exit 9', 'cpu'],
    ['a CUDA card', "echo 'NVIDIA GeForce RTX 4070, 12282'", 'cuda'],
  ];
  for (const [what, answer, expected] of cases) {
    const bin = mkdtempSync(join(root, 'bin-'));
    writeFileSync(join(bin, 'nvidia-smi'), `#!/bin/sh\n${answer}\n`);
    chmodSync(join(bin, 'nvidia-smi'), 0o755);
    const other = await startSession({ env: { PATH: `${bin}:${process.env.PATH}` } });
    try {
      await openProjectWithVideo([], other);
      const { page } = other;
      // The record comes after the page: wait for the device it names, then read what is shown.
      const settled = (sel) =>
        page.waitForFunction(([q, d]) => document.querySelector(q)?.value === d, [sel, expected]).catch(() => {});
      await settled('.asr-device');
      assert.equal(await page.locator('.asr-device').inputValue(), expected, `${what}: recognition`);
      await page.getByRole('button', { name: 'ASR 벤치마크' }).click();
      await page.locator('.bench-device').waitFor();
      await settled('.bench-device');
      assert.equal(await page.locator('.bench-device').inputValue(), expected, `${what}: benchmark`);
    } finally {
      await other.close();
    }
  }
});
