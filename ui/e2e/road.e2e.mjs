// The whole road as a user walks it, in Chromium against the real backend: a video with spoken
// Japanese (espeak-ng) over a test pattern → open it → recognise it (the worker with a fake engine
// package) → translate through DeepL (the scripted HTTPS server on 127.0.0.1) → fix a cue on the
// timeline and one in the list → save the project → start the program again with the project's
// path on its command line → export SRT and read it back → burn in and probe the video.
// The steps run in order and share one installation; after a broken step the rest are skipped,
// so the report names the step where the road broke. Every step leaves a screenshot in outDir.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fakes, modelFiles, readyEnv } from './runtimes.mjs';
import { scriptedServer } from './services.mjs';
import { answerDialogs, eventually, openBrowser, outDir, startHost } from './support.mjs';

const PHRASES = ['こんにちは', 'いいてんきですね', 'さようなら'];
const W = 320;
const H = 180;
const KEY = 'road-deepl-key-0123';

let root, media, video, deepl, host, browser, page, dialogs, projectFile;
// The cue times the fake voice detection reports: where each phrase was put into the sound track.
let spoken;
let totalMs;
let sourceSha;

const run = (exe, args, cwd) => execFileSync(exe, args, { cwd, stdio: ['ignore', 'pipe', 'inherit'] });
const ffmpeg = (args, cwd) => run('/usr/bin/ffmpeg', ['-v', 'error', '-nostdin', '-y', ...args], cwd);
const durationMs = (file) =>
  Math.ceil(Number(run('/usr/bin/ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', file]).toString()) * 1000);
const sha = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');
const formatTime = (ms) => {
  const p = (v, n) => String(v).padStart(n, '0');
  return `${p(Math.floor(ms / 3_600_000), 2)}:${p(Math.floor(ms / 60_000) % 60, 2)}:${p(Math.floor(ms / 1000) % 60, 2)}.${p(ms % 1000, 3)}`;
};
const srtTime = (ms) => formatTime(ms).replace('.', ',');

// Speech with pauses between the phrases, over a test pattern of the same length.
function makeSpokenVideo() {
  mkdirSync(media, { recursive: true });
  spoken = [];
  let at = 500;
  PHRASES.forEach((text, i) => {
    run('/usr/bin/espeak-ng', ['-v', 'ja', '-s', '160', '-w', `p${i}.wav`, text], media);
    const d = durationMs(join(media, `p${i}.wav`));
    spoken.push([at, at + d]);
    at += d + 800;
  });
  totalMs = at - 100;
  const delays = spoken.map(([start], i) => `[${i}:a]adelay=${start}:all=1[d${i}]`).join(';');
  ffmpeg(
    [
      ...PHRASES.flatMap((_, i) => ['-i', `p${i}.wav`]),
      ...['-f', 'lavfi', '-i', `testsrc=size=${W}x${H}:rate=25`],
      '-filter_complex', `${delays};[d0][d1][d2]amix=inputs=3:normalize=0:duration=longest,apad[a]`,
      ...['-map', '3:v', '-map', '[a]', '-t', String(totalMs / 1000)],
      ...['-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-ar', '44100'],
      'road 클립.mp4',
    ],
    media,
  );
}

before(async () => {
  root = mkdtempSync(join(tmpdir(), 'vk-e2e-road-'));
  // Odd names on the way: a space, Korean, and a folder of their own for the outputs.
  media = join(root, '영상 폴더');
  video = join(media, 'road 클립.mp4');
  makeSpokenVideo();
  sourceSha = sha(video);
  readyEnv(root, 'main');
  modelFiles(root, 'sbintuitions/kana-whisper', 3090);
  deepl = await scriptedServer(join(root, 'deepl'), [{ echo: 'deepl' }]);
  Object.assign(process.env, {
    PYTHONPATH: fakes,
    FAKE_LOG: join(root, 'calls.jsonl'),
    FAKE_VAD: JSON.stringify(spoken.map(([s, e]) => [s / 1000, e / 1000])),
    FAKE_TEXTS: JSON.stringify(PHRASES),
  });
  await start();
});

after(async () => {
  await stop();
  deepl?.stop();
  if (root) rmSync(root, { recursive: true, force: true });
});

// The program with this installation folder, and the browser on its page. The user's locale writes
// decimals with a comma; FFmpeg and the worker inherit it.
async function start(args = []) {
  host = await startHost({ root, args, env: { ...deepl.hostEnv, LC_ALL: 'de_DE.UTF-8', LANG: 'de_DE.UTF-8' } });
  browser = await openBrowser(host.origin);
  page = browser.page;
  const { answers, calls } = await answerDialogs(page);
  dialogs = { answers, calls };
  await page.goto(`${host.origin}/`);
}

async function stop() {
  await browser?.close();
  browser = undefined;
  await host?.stop();
  host = undefined;
}

let broken = null;
let shot = 0;
// Files numbered in the order of the road: road-01-import.png, …
const shotFile = (name, n = shot) => join(outDir, `road-${String(n).padStart(2, '0')}-${name}.png`);
const screenshot = (name) => {
  shot += 1;
  return page?.screenshot({ path: shotFile(name), fullPage: true }).catch(() => {});
};

// One step of the road, named `id` in its screenshot; after a broken step the rest report where
// the road broke instead of failing on.
function step(id, title, body) {
  test(`${id}: ${title}`, async (t) => {
    if (broken) {
      t.skip(`the road broke at step "${broken}"`);
      return;
    }
    try {
      await body();
      await screenshot(id);
    } catch (e) {
      broken = id;
      await screenshot(`${id}-broken`);
      throw new Error(`the road broke at step "${id}": ${e.message}`, { cause: e });
    }
  });
}

const button = (name) => page.getByRole('button', { name, exact: true });
const activePage = (label) => page.locator('.sidebar nav button.active', { hasText: label }).waitFor();
const row = (id) => page.locator(`.ws-right .cue[data-id="${id}"]`);
const times = async (id) => [await row(id).locator('input.time').nth(0).inputValue(), await row(id).locator('input.time').nth(1).inputValue()];
const recoveryFile = () => join(root, 'data', 'recovery', 'autosave.velkora.json');
const untilFile = async (file) => {
  await eventually(() => existsSync(file));
  assert.ok(existsSync(file), `${file} was written`);
};

// The cues as the user leaves them in the workshop.
let expected;

step('import', 'the video opens and its streams are listed', async () => {
  dialogs.answers.push(video);
  await button('영상 열기').click();
  await page.locator('.card h2', { hasText: 'road 클립.mp4' }).waitFor();
  assert.equal(dialogs.calls.at(-1).cmd, 'shell:dialog.open');
  const kinds = await page.locator('table.streams tbody tr').evaluateAll((trs) =>
    trs.map((tr) => [tr.children[1].textContent, tr.children[5].textContent]),
  );
  assert.deepEqual(kinds, [
    ['비디오', `${W}×${H} · 25.000 fps`],
    ['오디오', '1ch · 44100 Hz'],
  ]);
  assert.equal(await button('다음: AI 음성인식 →').isEnabled(), true);
});

step('recognition', 'the fake engine hears the three phrases', async () => {
  await button('다음: AI 음성인식 →').click();
  await page.locator('.asr-engine option[value="kana-whisper"]').waitFor({ state: 'attached' });
  assert.equal(await page.locator('.asr-engine').inputValue(), 'kana-whisper');
  assert.equal(await page.locator('.asr-language').inputValue(), 'ja');
  await page.locator('.asr-device').selectOption('cpu');
  await screenshot('recognition-setup');
  await button('음성인식 시작').click();
  await page.locator('.sidebar nav button.active', { hasText: '3. 번역' }).waitFor();
  const rows = page.locator('.translate-page .cues .cue:not(.head)');
  await rows.nth(2).waitFor();
  assert.equal(await rows.count(), 3);
  for (let i = 0; i < 3; i++) {
    assert.equal(await rows.nth(i).locator('textarea').first().inputValue(), PHRASES[i]);
    assert.equal(await rows.nth(i).locator('.time').textContent(), `${(spoken[i][0] / 1000).toFixed(2)}s`);
  }
  // The worker was given the sound track of the video, cut at the spoken parts.
  const calls = readFileSync(join(root, 'calls.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  const heard = calls.find((c) => c.call === 'pipeline.__call__');
  assert.equal(heard.args[0].length, 3);
});

step('translation', 'a DeepL key is set and every cue is translated', async () => {
  const tp = page.locator('.translate-page');
  await tp.locator('h1 small', { hasText: '일본어 → 한국어' }).waitFor();
  const provider = tp.locator('.field', { hasText: '제공자' }).locator('select');
  await provider.selectOption('deepl');
  const key = tp.locator('input[type="password"]');
  await key.fill(KEY);
  await tp.locator('.field', { hasText: 'API 키' }).getByRole('button', { name: '저장' }).click();
  await tp.locator('input[type="password"][placeholder="저장됨"]').waitFor();
  assert.equal(await key.inputValue(), '');
  await button('전체 번역').click();
  const translations = tp.locator('.cues .cue:not(.head) > div textarea');
  await page.waitForFunction(
    (n) => [...document.querySelectorAll('.translate-page .cues .cue:not(.head) > div textarea')].filter((t) => t.value !== '').length === n,
    3,
  );
  assert.deepEqual(await translations.evaluateAll((ts) => ts.map((t) => t.value)), PHRASES.map((p) => `D:${p}`));
  await tp.getByText('번역 3 / 3').waitFor();
  // What reached the service: the stored key and the recognised texts, from Japanese into Korean.
  const asked = deepl.requests();
  assert.ok(asked.length >= 1);
  assert.ok(asked.every((r) => r.head.includes(`Authorization: DeepL-Auth-Key ${KEY}`)));
  assert.deepEqual(asked.flatMap((r) => r.json.text), PHRASES);
  assert.deepEqual([asked[0].json.source_lang, asked[0].json.target_lang], ['JA', 'KO']);
  // The key went nowhere else: no file of the data folder (the log, the settings once written, the
  // autosave) holds it.
  for (const file of readdirSync(join(root, 'data'), { recursive: true }).map((f) => join(root, 'data', f)))
    if (statSync(file).isFile()) assert.ok(!readFileSync(file, 'utf8').includes(KEY), `${file} holds no key`);
});

step('timeline', 'the end of the second cue is dragged later on the timeline', async () => {
  await button('다음: 작업실에서 편집·저장 →').click();
  await activePage('4. 자막 작업실');
  await row(3).waitFor();
  assert.deepEqual(await times(2), [formatTime(spoken[1][0]), formatTime(spoken[1][1])]);
  const block = page.locator('.tl-cue[data-id="2"]');
  const box = await block.boundingBox();
  const y = box.y + box.height / 2;
  // zoom 40 px per second: 12 px is 300 ms
  await page.mouse.move(box.x + box.width - 2, y);
  await page.mouse.down();
  for (let i = 1; i <= 4; i++) await page.mouse.move(box.x + box.width - 2 + i * 3, y);
  await page.mouse.up();
  assert.deepEqual(await times(2), [formatTime(spoken[1][0]), formatTime(spoken[1][1] + 300)]);
});

step('cue-list', 'the first cue text, its translation and the third start are fixed in the list', async () => {
  const text = row(1).locator('textarea.src');
  await text.click();
  await page.keyboard.press('End');
  await page.keyboard.type('！');
  const tr = row(1).locator('textarea.trn');
  await tr.fill('안녕하세요');
  const start = row(3).locator('input.time').first();
  await start.fill(formatTime(spoken[2][0] + 100));
  await start.press('Enter');
  expected = [
    { start: spoken[0][0], end: spoken[0][1], text: `${PHRASES[0]}！`, translation: '안녕하세요' },
    { start: spoken[1][0], end: spoken[1][1] + 300, text: PHRASES[1], translation: `D:${PHRASES[1]}` },
    { start: spoken[2][0] + 100, end: spoken[2][1], text: PHRASES[2], translation: `D:${PHRASES[2]}` },
  ];
  for (const [i, cue] of expected.entries()) {
    assert.deepEqual(await times(i + 1), [formatTime(cue.start), formatTime(cue.end)]);
    assert.equal(await row(i + 1).locator('textarea.src').inputValue(), cue.text);
    assert.equal(await row(i + 1).locator('textarea.trn').inputValue(), cue.translation);
  }
  await page.getByText('· 저장되지 않음').waitFor();
  // Two seconds after the last edit the project is autosaved, edits included.
  const autosaved = () => {
    try {
      return JSON.parse(readFileSync(recoveryFile(), 'utf8')).cues.map((c) => [c.start_ms, c.end_ms, c.text, c.translation]);
    } catch {
      return null;
    }
  };
  const edited = expected.map((c) => [c.start, c.end, c.text, c.translation]);
  await eventually(() => JSON.stringify(autosaved()) === JSON.stringify(edited));
  assert.deepEqual(autosaved(), edited);
});

step('save', 'the project goes to the file chosen in the save dialog', async () => {
  projectFile = join(media, '저장된 road.velkora.json');
  dialogs.answers.push(projectFile);
  await button('저장').click();
  await page.locator('.statusbar', { hasText: '저장되었습니다.' }).waitFor();
  const call = dialogs.calls.at(-1);
  assert.equal(call.cmd, 'shell:dialog.save');
  // beside the video, as the export and burn-in dialogs are: a bare name would open in the
  // program's own folder
  assert.equal(call.args.defaultPath, join(media, 'road 클립.velkora.json'));
  assert.equal(call.args.title, '프로젝트 저장');
  assert.equal(await page.getByText('· 저장되지 않음').count(), 0);
  assert.equal(existsSync(recoveryFile()), false, 'the saved project is no longer offered for recovery');
  const saved = JSON.parse(readFileSync(projectFile, 'utf8'));
  assert.equal(saved.source_language, 'ja');
  assert.equal(saved.target_language, 'ko');
  assert.equal(saved.video.path, video);
  assert.deepEqual(
    saved.cues.map((c) => ({ start: c.start_ms, end: c.end_ms, text: c.text, translation: c.translation })),
    expected,
  );
});

step('restart', 'the project named on the command line opens with the edits', async () => {
  await stop();
  await start([projectFile]);
  await activePage('4. 자막 작업실');
  await row(3).waitFor();
  for (const [i, cue] of expected.entries()) {
    assert.deepEqual(await times(i + 1), [formatTime(cue.start), formatTime(cue.end)]);
    assert.equal(await row(i + 1).locator('textarea.src').inputValue(), cue.text);
    assert.equal(await row(i + 1).locator('textarea.trn').inputValue(), cue.translation);
  }
  assert.match(await page.locator('.workshop .card.row .muted').first().innerText(), /road 클립\.mp4 · 자막 3개/);
  assert.equal(await page.getByText('· 저장되지 않음').count(), 0);
  assert.equal(await page.getByText('이전 세션의 자동 저장본이 있습니다').count(), 0);
  assert.equal(await button('되돌리기').isDisabled(), true);
  // The player gets the video, and a cue picked in the list shows over it in both languages.
  await page.waitForFunction(() => (document.querySelector('.player video')?.readyState ?? 0) >= 1);
  const length = await page.locator('.player video').evaluate((v) => v.duration);
  assert.ok(Math.abs(length * 1000 - totalMs) < 200, `the player's video lasts ${length} s`);
  await row(2).locator('.num').click();
  await page.locator('.overlay .ov-tr', { hasText: expected[1].translation }).waitFor();
  await page.waitForFunction(() => {
    const v = document.querySelector('.player video');
    return v.currentTime > 0 && !v.seeking && v.readyState >= 2;
  });
  assert.deepEqual(await page.locator('.player video').evaluate((v) => [v.videoWidth, v.videoHeight]), [W, H]);
  assert.equal(await page.locator('.overlay .ov-src').textContent(), expected[1].text);
  assert.equal(await page.locator('.banner.err').count(), 0);
});

const exportCard = () => page.locator('.workshop section.card', { hasText: '내보내기 / 영상 합성' });

// The cues of an SRT file: times in milliseconds and the text lines.
function readSrt(file) {
  const text = readFileSync(file, 'utf8').replace(/^\uFEFF/, '').replace(/\r\n/g, '\n').trim();
  const ms = (t) => {
    const [h, m, s] = t.split(':');
    return (Number(h) * 3600 + Number(m) * 60) * 1000 + Math.round(Number(s.replace(',', '.')) * 1000);
  };
  return text.split(/\n\n+/).map((block) => {
    const [num, when, ...lines] = block.split('\n');
    const [from, to] = when.split(' --> ');
    return { num: Number(num), start: ms(from), end: ms(to), text: lines.join('\n') };
  });
}

step('export', 'SRT files in the translation and the bilingual mode read back', async () => {
  const card = exportCard();
  const modes = [
    ['translation', (c) => c.translation],
    ['bilingual', (c) => `${c.translation}\n${c.text}`],
  ];
  for (const [mode, textOf] of modes) {
    await card.locator('select').first().selectOption(mode);
    assert.equal(await card.locator('select').nth(1).inputValue(), 'srt');
    const out = join(media, `road-${mode}.srt`);
    dialogs.answers.push(out);
    await button('자막 파일 내보내기').click();
    await untilFile(out);
    const call = dialogs.calls.at(-1);
    assert.equal(call.args.defaultPath, join(media, 'road 클립.srt'));
    assert.deepEqual(call.args.filters, [{ name: 'SRT', extensions: ['srt'] }]);
    await page.locator('.statusbar', { hasText: '준비됨' }).waitFor();
    assert.deepEqual(
      readSrt(out),
      expected.map((c, i) => ({ num: i + 1, start: c.start, end: c.end, text: textOf(c) })),
      `the ${mode} export`,
    );
    assert.match(readFileSync(out, 'utf8'), new RegExp(`${srtTime(expected[1].start)} --> ${srtTime(expected[1].end)}`));
  }
});

// One frame as grey pixels, taken at `ms`.
const frameAt = (file, ms) =>
  run('/usr/bin/ffmpeg', ['-v', 'error', '-nostdin', '-ss', String(ms / 1000), '-i', file, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'gray', '-']);
// The mean difference of two frames over their lower half, where subtitles stand.
function lowerHalfDiff(a, b) {
  let sum = 0;
  for (let i = (W * H) / 2; i < W * H; i++) sum += Math.abs(a[i] - b[i]);
  return sum / ((W * H) / 2);
}

step('burn-in', 'the subtitles are burnt into a video of the same size and length', async () => {
  const out = join(media, 'road 합성.mp4');
  dialogs.answers.push(out);
  const asked = dialogs.calls.length;
  await button('자막 영상 합성 (MP4/MKV)').click();
  // The click returns before the page has asked for the dialog.
  await eventually(() => dialogs.calls.length > asked);
  const call = dialogs.calls.at(-1);
  assert.equal(call.cmd, 'shell:dialog.save');
  assert.equal(call.args.defaultPath, join(media, 'road 클립.subbed.mp4'));
  await page.getByText('· 자막 합성이 완료되었습니다.').waitFor();
  const probe = JSON.parse(
    run('/usr/bin/ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_type,width,height:format=duration', '-of', 'json', out]).toString(),
  );
  const vstream = probe.streams.find((st) => st.codec_type === 'video');
  assert.ok(vstream, 'a video stream');
  assert.deepEqual([vstream.width, vstream.height], [W, H]);
  assert.ok(probe.streams.some((st) => st.codec_type === 'audio'), 'the sound track is kept');
  assert.ok(Math.abs(Number(probe.format.duration) * 1000 - totalMs) < 200, `duration ${probe.format.duration} s against ${totalMs} ms`);
  // Where a cue shows, the picture differs from the source; where none shows, only by the encoding.
  const during = (expected[1].start + expected[1].end) / 2;
  const between = (expected[0].end + expected[1].start) / 2;
  const shown = lowerHalfDiff(frameAt(video, during), frameAt(out, during));
  const quiet = lowerHalfDiff(frameAt(video, between), frameAt(out, between));
  assert.ok(shown > quiet + 2, `a cue shows: difference ${shown.toFixed(2)} against ${quiet.toFixed(2)} without one`);
  ffmpeg(['-ss', String(during / 1000), '-i', out, '-frames:v', '1', shotFile('burnt-frame', shot + 1)]);
  assert.equal(sha(video), sourceSha, 'the source video is untouched');
});
