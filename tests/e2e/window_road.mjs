// The whole road in the real window, driven through WebKitGTK's WebDriver: open a video of spoken
// Japanese over a test pattern → recognise it with the fake engine → translate through DeepL on a
// loopback HTTPS server → fix a cue on the timeline and in the list → save, start the program again
// with the project on its command line and find it restored → export SRT and read it back → burn
// the subtitles in and probe the result. A screenshot of the window after each step. The timeline
// drag is pressed and moved through the X server (xdotool): WebDriver's pointer actions have hung
// on the strip now and then.
// Beside the road: the player follows seeks past the end of a short video and back, its picture read
// from the screen.
//   VELKORA_TEST_WINDOW=<velkora_test_window> VELKORA_TEST_OUT=<folder> node --test window_road.mjs
// (under an X server: xvfb-run).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fakes, modelFiles, readyEnv } from '../../ui/e2e/runtimes.mjs';
import { scriptedServer } from '../../ui/e2e/services.mjs';
import { openDriver, xdo } from './webdriver.mjs';

const exe = process.env.VELKORA_TEST_WINDOW;
const outDir = process.env.VELKORA_TEST_OUT ?? tmpdir();

let root, media, dialogs, deepl, d;
const script = (...a) => d.script(...a);
const css = (selector) => d.css(selector);
const find = (using, value) => d.find(using, value);
const click = (el) => d.click(el);
const button = (label) => d.button(label);
const until = (what, probe) => d.until(what, probe);
const shot = (name) => d.shot(name);
const on = (...a) => d.on(...a);
const textOf = (selector) => d.textOf(selector);
const valueOf = (selector) => d.valueOf(selector);
const bodyHas = (text) => d.bodyHas(text);
const activeNav = () => d.activeNav();
const type = (el, text) => d.type(el, text);
const choose = (selectCss, value) => d.choose(selectCss, value);

// The next file dialog answers with `path`; what each dialog was asked is kept in calls.jsonl.
const answerNext = (path) => writeFileSync(join(dialogs, 'answer'), path);
const dialogCalls = () =>
  existsSync(join(dialogs, 'calls.jsonl'))
    ? readFileSync(join(dialogs, 'calls.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l))
    : [];

const cueRow = (id) => `.ws-right .cue[data-id="${id}"]`;
const times = (id) =>
  script('return Array.from(document.querySelectorAll(arguments[0] + " input.time")).map((i) => i.value)', cueRow(id));

// --- The installation, the video and the services ---------------------------------------------------

before(async () => {
  assert.ok(exe, 'VELKORA_TEST_WINDOW names the test window program');
  root = mkdtempSync(join(tmpdir(), 'vk-window-road-'));
  copyFileSync(exe, join(root, 'velkora'));
  execFileSync('chmod', ['+x', join(root, 'velkora')]);
  readyEnv(root, 'main');
  modelFiles(root, 'sbintuitions/kana-whisper', 3090);
  media = join(root, '영상 폴더');
  dialogs = join(root, 'dialogs');
  mkdirSync(media, { recursive: true });
  mkdirSync(dialogs, { recursive: true });
  // Japanese speech from espeak-ng over a test pattern, six seconds long.
  const speech = join(root, 'speech.wav');
  execFileSync('espeak-ng', ['-v', 'ja', '-w', speech, 'こんにちは。今日はいい天気ですね。']);
  execFileSync('/usr/bin/ffmpeg', [
    '-v', 'error', '-nostdin', '-y',
    '-f', 'lavfi', '-i', 'testsrc=size=640x360:rate=25:duration=6',
    '-i', speech, '-af', 'apad', '-t', '6',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac',
    join(media, '말하는 영상 01.mp4'),
  ]);
  deepl = await scriptedServer(join(root, 'deepl'), [{ echo: 'deepl' }]);
  d = await openDriver({
    root,
    outDir,
    prefix: 'window-road',
    env: {
      ...deepl.hostEnv,
      VELKORA_TEST_DIALOGS: dialogs,
      PYTHONPATH: fakes,
      FAKE_LOG: join(root, 'calls.jsonl'),
      FAKE_VAD: '[[0.4, 2.0], [2.6, 4.6]]',
      FAKE_TEXTS: '["こんにちは。", "今日はいい天気ですね。"]',
    },
  });
});

after(async () => {
  await d?.stop();
  deepl?.stop();
  if (root) rmSync(root, { recursive: true, force: true, maxRetries: 5 });
});

// --- The road ------------------------------------------------------------------------------------------

test('the whole road in the real window', async () => {
  const video = join(media, '말하는 영상 01.mp4');
  const projectFile = join(media, '말하는 영상 01.velkora.json');
  await d.startProgram();
  await shot('start');

  // Open the video through the open dialog.
  answerNext(video);
  await click(button('영상 열기'));
  await until('the opened video', () => bodyHas('말하는 영상 01.mp4'));
  assert.equal(dialogCalls().at(-1).cmd, 'shell:dialog.open');
  await shot('opened');

  // Recognise with the fake engine on the processor.
  await click(button('다음: AI 음성인식 →'));
  await until('the recognition page', () => css('.asr-card'));
  await until('the engine list', () => css('.asr-engine option[value="kana-whisper"]'));
  await choose('.asr-device', 'cpu');
  await shot('recognition');
  await click(button('음성인식 시작'));
  await until('the translation page after recognition', async () => (await activeNav())?.includes('3. 번역'));
  await shot('recognised');

  // Translate through DeepL: the key goes in through the page and the server gets it.
  await until('the providers', () => css('.translate-page select option[value="deepl"]'));
  await click(find('xpath', '//option[@value="deepl"]'));
  await until('the key field', () => css('.translate-page input[type="password"]'));
  await type(css('.translate-page input[type="password"]'), 'window-road-key:fx');
  await click(find('xpath', '//input[@type="password"]/following-sibling::button[normalize-space()="저장"]'));
  await until('the stored key', () =>
    script("return document.querySelector('.translate-page input[type=password]').placeholder === '저장됨'"),
  );
  await click(button('전체 번역'));
  await until('both cues translated', async () => (await textOf('.tr-runbar > span')) === '번역 2 / 2');
  const sent = deepl.requests();
  assert.equal(sent.length, 1);
  assert.ok(sent[0].head.some((h) => /^authorization: DeepL-Auth-Key window-road-key:fx$/i.test(h)));
  assert.deepEqual(sent[0].json.text, ['こんにちは。', '今日はいい天気ですね。']);
  await shot('translated');

  // The workshop: move the first cue on the timeline, then correct the second cue's translation.
  await click(button('다음: 작업실에서 편집·저장 →'));
  await until('the cue list', () => css(cueRow(2)));
  const before = await times(1);
  // The drag goes through the X server, as a user's mouse does, to the block's place in the window.
  d.placeWindow();
  const r = await on(`/element/${await css('.tl-cue[data-id="1"]')}/rect`);
  const [x, y] = [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];
  xdo('mousemove', '--sync', `${x}`, `${y}`, 'mousedown', '1');
  for (let i = 1; i <= 8; i++) xdo('mousemove', '--sync', `${x + i * 5}`, `${y}`);
  xdo('mouseup', '1');
  // The block follows each move; the drag is over when it stands 40 px to the right.
  await until('the moved cue', async () => Math.abs((await on(`/element/${await css('.tl-cue[data-id="1"]')}/rect`)).x - (r.x + 40)) < 2);
  const moved = await times(1);
  assert.notDeepEqual(moved, before, 'the drag moved the cue');
  const translation = `${cueRow(2)} textarea.trn`;
  await type(css(translation), ' (고침)');
  assert.equal(await valueOf(translation), 'D:今日はいい天気ですね。 (고침)');
  await shot('edited');

  // Save through the save dialog.
  answerNext(projectFile);
  await click(button('저장'));
  await until('the saved file', () => existsSync(projectFile) && bodyHas('저장되었습니다.'));
  const saved = JSON.parse(readFileSync(projectFile, 'utf8'));
  assert.equal(saved.cues[1].translation, 'D:今日はいい天気ですね。 (고침)');
  await shot('saved');

  // Start again with the project on the command line: the workshop shows it as it was saved.
  await d.endProgram();
  await d.startProgram([projectFile]);
  await until('the restored cues', () => css(cueRow(2)));
  assert.deepEqual(await times(1), moved);
  assert.equal(await valueOf(translation), 'D:今日はいい天気ですね。 (고침)');
  assert.equal(await valueOf(`${cueRow(1)} textarea.src`), 'こんにちは。');
  await shot('restored');

  // Export SRT and read it back.
  const srt = join(media, '내보낸 자막.srt');
  answerNext(srt);
  await click(button('자막 파일 내보내기'));
  await until('the exported file', () => existsSync(srt) && readFileSync(srt, 'utf8').includes('(고침)'));
  const exported = readFileSync(srt, 'utf8').replace(/\r\n/g, '\n');
  assert.match(exported, /^1\n\d\d:\d\d:\d\d,\d{3} --> \d\d:\d\d:\d\d,\d{3}\n/);
  assert.match(exported, /D:今日はいい天気ですね。 \(고침\)/);
  await shot('exported');

  // Burn in and probe the result.
  const burnt = join(media, '합성 결과.mp4');
  answerNext(burnt);
  await click(button('자막 영상 합성 (MP4/MKV)'));
  await until('the burn-in', () => bodyHas('자막 합성이 완료되었습니다.'));
  const probe = execFileSync('/usr/bin/ffprobe', [
    '-v', 'error', '-show_entries', 'stream=codec_type,width,height', '-of', 'csv=p=0', burnt,
  ]).toString();
  assert.match(probe, /^video,640,360$/m);
  assert.match(probe, /^audio/m);
  await shot('burnt');
  // A frame inside the second cue, to look at the burnt subtitle.
  execFileSync('/usr/bin/ffmpeg', ['-v', 'error', '-nostdin', '-y', '-ss', '3.5', '-i', burnt, '-frames:v', '1',
    join(outDir, 'window-road-burnt-frame.png')]);
  await d.endProgram();
});

// The colour the player shows on the screen (the page's own snapshots leave the video out): a pixel
// of its picture clear of the play button and the overlay, read from the X server by ImageMagick.
// The window stands at 0, 0.
async function shownColour() {
  const r = await on(`/element/${await css('.player video')}/rect`);
  const [x, y] = [Math.round(r.x + r.width / 6), Math.round(r.y + r.height / 4)];
  const pixel = execFileSync('import', ['-window', 'root', '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-']).toString();
  const [red, green] = pixel.match(/\((\d+),(\d+),(\d+)/).slice(1).map(Number);
  return red > 150 && green < 100 ? 'red' : green > 150 && red < 100 ? 'green' : pixel;
}

test('a seek shows its frame, also after the playhead was past the end of the video', async () => {
  // Four seconds of video, red then green; the last cue lies after the video's end.
  const clip = join(media, '짧은 영상.mp4');
  execFileSync('/usr/bin/ffmpeg', [
    '-v', 'error', '-nostdin', '-y',
    '-f', 'lavfi', '-i', 'color=c=red:s=320x180:r=25:d=2',
    '-f', 'lavfi', '-i', 'color=c=lime:s=320x180:r=25:d=2',
    '-filter_complex', '[0:v][1:v]concat=n=2:v=1[v]', '-map', '[v]',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', clip,
  ]);
  const probe = JSON.parse(
    execFileSync('/usr/bin/ffprobe', ['-v', 'error', '-print_format', 'json', '-show_format', '-show_streams', clip]).toString(),
  );
  const project = join(media, '짧은 영상.velkora.json');
  const cue = (id, start, end) => ({ id, start_ms: start, end_ms: end, text: `자막 ${id}`, translation: null, speaker: null });
  writeFileSync(
    project,
    JSON.stringify({
      schema_version: 1,
      name: '짧은 영상',
      created_at_ms: 1700000000000,
      updated_at_ms: 1700000000000,
      video: {
        path: clip,
        file_name: '짧은 영상.mp4',
        size_bytes: Number(probe.format.size),
        duration_sec: Number(probe.format.duration),
        format_name: probe.format.format_name,
        bit_rate: null,
        streams: [],
      },
      source_language: 'ja',
      target_language: 'ko',
      cues: [cue(1, 500, 1500), cue(2, 2500, 3500), cue(3, 6000, 7000)],
    }),
  );
  await d.startProgram([project]);
  xdo('windowmove', '--sync', xdo('search', '--onlyvisible', '--name', '^벨코라 Velkora$').split('\n')[0], '0', '0');
  await until('the player', () => script("const v = document.querySelector('.player video'); return !!v && v.readyState >= 2;"));
  const seekTo = async (id, colour) => {
    await click(css(`${cueRow(id)} .num`));
    await until(`cue ${id}'s frame`, async () => (await shownColour()) === colour);
  };
  await seekTo(2, 'green');
  await seekTo(1, 'red');
  // Past the end the player shows the last frame; a seek back shows its own again.
  await click(css(`${cueRow(3)} .num`));
  await until('the last frame', async () => (await shownColour()) === 'green');
  assert.equal(await textOf('.workshop .actions.tight .time'), '00:00:06.000');
  assert.equal(await textOf('.overlay .ov-tr'), '자막 3');
  await seekTo(1, 'red');
  assert.equal(await textOf('.workshop .actions.tight .time'), '00:00:00.500');
  await shot('seek-after-end');
  await d.endProgram();
});
