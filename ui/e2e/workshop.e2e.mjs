// The import page and the subtitle workshop in Chromium against the real backend, on videos that
// Debian's ffmpeg makes for the run: open → streams → extract → edit → export → burn-in.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { answerDialogs, eventually, outDir, startSession } from './support.mjs';

let session, page, media;
// Answers for the file dialogs, taken in order, and the options each dialog was opened with.
let dialogAnswers, dialogCalls;

const SRT = `1
00:00:01,000 --> 00:00:03,000
こんにちは世界

2
00:00:04,000 --> 00:00:06,000
二行目の字幕
もう一行

3
00:00:08,000 --> 00:00:10,500
最後のABC
`;

const ASS = `[Script Info]
ScriptType: v4.00+

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: 0,0:00:02.00,0:00:04.00,Default,Aki,0,0,0,,アス字幕
`;

const ffmpeg = (args, cwd) => execFileSync('/usr/bin/ffmpeg', ['-v', 'error', '-nostdin', '-y', ...args], { cwd, stdio: ['ignore', 'ignore', 'inherit'] });
const sha = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');

before(async () => {
  session = await startSession();
  page = session.page;
  // Odd names: a space, Korean and a second dot, so paths are handled as text.
  media = join(session.root, '영상 폴더');
  mkdirSync(media, { recursive: true });
  writeFileSync(join(media, 'subs.srt'), SRT);
  writeFileSync(join(media, 'subs.ass'), ASS);
  ffmpeg(
    [
      ...['-f', 'lavfi', '-i', 'testsrc=size=320x180:rate=25:duration=12'],
      ...['-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=44100:duration=12'],
      ...['-f', 'lavfi', '-i', 'sine=frequency=880:sample_rate=48000:duration=12'],
      ...['-i', 'subs.srt', '-i', 'subs.ass'],
      ...['-map', '0:v', '-map', '1:a', '-map', '2:a', '-map', '3:s', '-map', '4:s'],
      ...['-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a:0', 'flac', '-c:a:1', 'pcm_s16le', '-ac:a:1', '2'],
      ...['-c:s:0', 'srt', '-c:s:1', 'ass', '-metadata:s:a:0', 'language=jpn', '-metadata:s:a:0', 'title=Main'],
      ...['-metadata:s:s:0', 'language=jpn', '-disposition:a:0', 'default', '-disposition:a:1', '0'],
      'ep.01 원본.mkv',
    ],
    media,
  );
  // Long enough that a burn-in is still running when it is cancelled.
  ffmpeg(
    [
      ...['-f', 'lavfi', '-i', 'testsrc=size=1280x720:rate=30:duration=120'],
      ...['-f', 'lavfi', '-i', 'sine=frequency=440:duration=120'],
      ...['-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-movflags', '+faststart'],
      'plain.mp4',
    ],
    media,
  );
  ({ answers: dialogAnswers, calls: dialogCalls } = await answerDialogs(page));
  await page.goto(`${session.origin}/`);
});

after(async () => {
  await session?.close();
});

const nav = (label) => page.locator('.sidebar nav button', { hasText: label }).click();
const row = (id) => page.locator(`.ws-right .cue[data-id="${id}"]`);
const rowCount = () => page.locator('.ws-right .cue:not(.head)').count();
const times = async (id) => [await row(id).locator('input.time').nth(0).inputValue(), await row(id).locator('input.time').nth(1).inputValue()];
const curTime = () => page.locator('.workshop .actions.tight .time').textContent();
const button = (name) => page.getByRole('button', { name, exact: true });

test('opening a video shows its facts and a table of its streams', async () => {
  dialogAnswers.push(join(media, 'ep.01 원본.mkv'));
  await button('영상 열기').click();
  await page.locator('.card h2', { hasText: 'ep.01 원본.mkv' }).waitFor();
  const open = dialogCalls.at(-1);
  assert.equal(open.cmd, 'shell:dialog.open');
  assert.equal(open.args.filters[0].name, '영상');
  const dl = await page.locator('dl.inline').innerText();
  assert.match(dl, /matroska/);
  assert.match(dl, /0:00:12/);
  const rows = await page.locator('table.streams tbody tr').evaluateAll((trs) =>
    trs.map((tr) => Array.from(tr.querySelectorAll('td')).slice(0, 6).map((td) => td.textContent)),
  );
  assert.deepEqual(rows, [
    ['0', '비디오', 'h264', '-', '-', '320×180 · 25.000 fps'],
    ['1', '오디오', 'flac', 'jpn', 'Main (기본)', '1ch · 44100 Hz'],
    ['2', '오디오', 'pcm_s16le', '-', '-', '2ch · 48000 Hz'],
    ['3', '자막', 'subrip', 'jpn', '-', '텍스트 자막'],
    ['4', '자막', 'ass', '-', '-', '텍스트 자막'],
  ]);
  assert.equal(await page.getByText('내장 텍스트 자막이 없습니다.').count(), 0);
  assert.equal(await button('다음: 번역 →').isDisabled(), true);
  assert.equal(await button('다음: AI 음성인식 →').isDisabled(), false);
});

test('a subtitle stream is saved to a file named after the video without touching the project', async () => {
  const out = join(media, 'saved.ass');
  dialogAnswers.push(out);
  await page.locator('table.streams tr[data-index="4"]').getByRole('button', { name: '내보내기' }).click();
  await page.waitForFunction(() => document.querySelector('.statusbar')?.textContent === '준비됨');
  const save = dialogCalls.at(-1);
  assert.equal(save.cmd, 'shell:dialog.save');
  assert.equal(save.args.defaultPath, join(media, 'ep.01 원본.ass'));
  assert.deepEqual(save.args.filters.map((f) => f.name), ['ASS', 'SRT', 'ASS', 'WebVTT']);
  await eventually(() => existsSync(out));
  assert.match(readFileSync(out, 'utf8'), /アス字幕/);
  assert.equal(await page.locator('.card h2', { hasText: 'ep.01 원본.mkv' }).count(), 1);
});

test('extracting the subrip stream takes its cues into the project and the workshop shows them', async () => {
  await page.locator('table.streams tr[data-index="3"]').getByRole('button', { name: '추출' }).click();
  await page.locator('.sidebar nav button.active', { hasText: '3. 번역' }).waitFor();
  await nav('4. 자막 작업실');
  await row(3).waitFor();
  assert.equal(await rowCount(), 3);
  assert.equal(await row(2).locator('textarea').first().inputValue(), '二行目の字幕\nもう一行');
  assert.equal(await row(2).locator('textarea').first().getAttribute('rows'), '2');
  assert.deepEqual(await times(1), ['00:00:01.000', '00:00:03.000']);
  assert.match(await page.locator('.workshop .card.row .muted').first().innerText(), /ep\.01 원본\.mkv · 자막 3개/);
  assert.equal(await page.locator('.tl-cue').count(), 3);
});

test('keys inside a text field edit the cue list, and Space types in the find field', async () => {
  const text = row(1).locator('textarea').first();
  await text.click();
  await page.keyboard.press('End');
  await page.keyboard.type('!!');
  assert.equal(await text.inputValue(), 'こんにちは世界!!');
  await page.keyboard.press('Control+z');
  assert.equal(await text.inputValue(), 'こんにちは世界');
  await page.keyboard.press('Control+Shift+Z');
  assert.equal(await text.inputValue(), 'こんにちは世界!!');
  await page.keyboard.press('Control+z');

  const find = page.getByPlaceholder('찾기');
  await find.click();
  await page.keyboard.type('最後 ');
  assert.equal(await find.inputValue(), '最後 ');
  await find.fill('abc');
  await page.getByText('1개 일치').waitFor();
  await find.fill('');
});

test('a time field commits a valid entry on Enter and drops an invalid one', async () => {
  const start = row(3).locator('input.time').first();
  await start.fill('1:02.5');
  await start.press('Enter');
  assert.deepEqual(await times(3), ['00:01:02.500', '00:00:10.500']);
  await start.fill('abc');
  await row(3).locator('textarea').first().click();
  assert.equal(await start.inputValue(), '00:01:02.500');
  await button('되돌리기').click();
  assert.equal(await start.inputValue(), '00:00:08.000');
});

test('a press on the ruler seeks, and split cuts the selected cue at the caret', async () => {
  // Selecting the first cue brings the playhead, and with it the strip, back to the start.
  await row(1).locator('textarea').first().click();
  const inner = await page.locator('.tl-inner').boundingBox();
  // zoom 40: 25 ms per pixel; press in the tick band above the blocks, about 5 s in
  const ruler = () => page.mouse.click(inner.x + 5.0 * 40 + 0.5, inner.y + 10);
  await ruler();
  const at = await curTime();
  assert.match(at, /^00:00:05\.0[0-3]\d$/);
  const text = row(2).locator('textarea').first();
  await text.click();
  assert.equal(await curTime(), '00:00:04.000');
  await page.keyboard.press('Control+Home');
  for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowRight');
  await ruler();
  assert.equal(await curTime(), at);
  await button('분할').click();
  assert.equal(await rowCount(), 4);
  assert.equal(await row(2).locator('textarea').first().inputValue(), '二行目');
  assert.equal(await row(3).locator('textarea').first().inputValue(), 'の字幕\nもう一行');
  assert.deepEqual(await times(2), ['00:00:04.000', at]);
  assert.deepEqual(await times(3), [at, '00:00:06.000']);
  await button('되돌리기').click();
  assert.equal(await rowCount(), 3);
});

test('a preview that arrives late starts where the playhead is, not at the start', async () => {
  // The preview of the next visit is held back until the user has sought.
  let release;
  const released = new Promise((r) => (release = r));
  const hold = async (route) => {
    const text = route.request().postData() ?? '';
    if (text.slice(0, text.indexOf('\n')).includes('"prepare_preview"')) await released;
    await route.fallback();
  };
  await page.route('**/__vk/invoke', hold);
  try {
    await nav('ASR 벤치마크');
    await nav('4. 자막 작업실');
    await page.locator('.player-empty').waitFor();
    const inner = await page.locator('.tl-inner').boundingBox();
    await page.mouse.click(inner.x + 7.0 * 40 + 0.5, inner.y + 10);
    const at = await curTime();
    assert.match(at, /^00:00:07\.0[0-3]\d$/);
    // Every position the playhead shows from here on, however briefly.
    await page.evaluate(() => {
      const shown = document.querySelector('.workshop .actions.tight .time');
      window.shownTimes = [];
      new MutationObserver(() => window.shownTimes.push(shown.textContent)).observe(shown, {
        subtree: true,
        childList: true,
        characterData: true,
      });
      // The player has its metadata a moment before it says so; a frame that reads it then is
      // made certain here by a position report just before the event.
      window.addEventListener(
        'loadedmetadata',
        (e) => e.target.dispatchEvent(new Event('timeupdate')),
        { capture: true, once: true },
      );
    });
    release();
    await page.waitForFunction(() => (document.querySelector('.workshop video')?.readyState ?? 0) >= 1);
    await page.waitForFunction(() => document.querySelector('.workshop video').currentTime > 6.9);
    await page.waitForFunction(() => document.querySelector('.workshop video').readyState >= 2);
    assert.equal(await curTime(), at);
    assert.deepEqual(await page.evaluate(() => window.shownTimes.filter((t) => !t.startsWith('00:00:07.0'))), []);
  } finally {
    release();
    await page.unroute('**/__vk/invoke', hold);
  }
});

test('dragging a timeline block is one undo step', async () => {
  const block = page.locator('.tl-cue[data-id="1"]');
  const box = await block.boundingBox();
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + box.width / 2, y);
  await page.mouse.down();
  for (let i = 1; i <= 8; i++) await page.mouse.move(box.x + box.width / 2 + i * 5, y);
  await page.mouse.up();
  assert.deepEqual(await times(1), ['00:00:02.000', '00:00:04.000']);
  assert.match(await block.getAttribute('class'), /\bsel\b/);
  await button('되돌리기').click();
  assert.deepEqual(await times(1), ['00:00:01.000', '00:00:03.000']);
  assert.equal(await button('되돌리기').isDisabled(), false, 'the extraction itself is still undoable');
});

test('a drag ends when the window loses focus, without another step', async () => {
  const block = page.locator('.tl-cue[data-id="3"]');
  const box = await block.boundingBox();
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + box.width - 2, y);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width - 2 + 20, y);
  await page.evaluate(() => window.dispatchEvent(new Event('blur')));
  await page.mouse.move(box.x + box.width - 2 + 80, y);
  await page.mouse.up();
  assert.deepEqual(await times(3), ['00:00:08.000', '00:00:11.000']);
  await button('되돌리기').click();
  assert.deepEqual(await times(3), ['00:00:08.000', '00:00:10.500']);
});

test('each export format is written and reads back', async () => {
  await page.locator('.workshop section.card', { hasText: '내보내기 / 영상 합성' }).locator('select').first().selectOption('source');
  const card = page.locator('.workshop section.card', { hasText: '내보내기 / 영상 합성' });
  await card.locator('p.muted').getByText('원문만 표시됩니다.', { exact: false }).waitFor();
  const expectations = { srt: /00:00:04,000 --> 00:00:06,000\n二行目の字幕\nもう一行/, ass: /Dialogue: .*こんにちは世界/, vtt: /^WEBVTT[\s\S]*00:00:08.000 --> 00:00:10.500\n最後のABC/ };
  assert.deepEqual(await card.locator('select').nth(1).locator('option').allTextContents(), ['SRT', 'ASS', 'VTT']);
  for (const format of ['srt', 'ass', 'vtt']) {
    await card.locator('select').nth(1).selectOption(format);
    const out = join(media, `out.${format}`);
    dialogAnswers.push(out);
    await button('자막 파일 내보내기').click();
    await eventually(() => existsSync(out));
    const call = dialogCalls.at(-1);
    assert.equal(call.args.defaultPath, join(media, `ep.01 원본.${format}`));
    assert.deepEqual(call.args.filters, [{ name: format.toUpperCase(), extensions: [format] }]);
    assert.match(readFileSync(out, 'utf8').replace(/\r\n/g, '\n'), expectations[format]);
  }
});

test('a character typed just before a press of the export button is in the exported file', async () => {
  // A view that draws no frame (hidden, or busy drawing) hands the page no animation frame.
  await page.evaluate(() => {
    window.keptFrame = window.requestAnimationFrame;
    window.requestAnimationFrame = () => 0;
  });
  const out = join(media, 'typed.srt');
  try {
    await row(1).locator('textarea').first().click();
    await page.keyboard.press('End');
    await page.keyboard.type('?');
    dialogAnswers.push(out);
    await button('자막 파일 내보내기').click();
    await eventually(() => existsSync(out));
  } finally {
    await page.evaluate(() => {
      window.requestAnimationFrame = window.keptFrame;
    });
  }
  assert.match(readFileSync(out, 'utf8'), /こんにちは世界\?/);
  await button('되돌리기').click();
  assert.equal(await row(1).locator('textarea').first().inputValue(), 'こんにちは世界');
});

test('burn-in runs with real ffmpeg and leaves the source untouched', async () => {
  const source = join(media, 'ep.01 원본.mkv');
  const before = sha(source);
  const out = join(media, 'burnt.mp4');
  dialogAnswers.push(out);
  await button('자막 영상 합성 (MP4/MKV)').click();
  const call = dialogCalls.at(-1);
  assert.equal(call.args.defaultPath, join(media, 'ep.01 원본.subbed.mp4'));
  assert.deepEqual(call.args.filters.map((f) => f.name), ['MP4', 'MKV']);
  await page.getByText('· 자막 합성이 완료되었습니다.').waitFor();
  assert.equal(await page.locator('.workshop .progress').count(), 0);
  const probe = execFileSync('/usr/bin/ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_type', '-of', 'csv=p=0', out]).toString();
  assert.match(probe, /video/);
  assert.equal(sha(source), before);
});

test('a second video without subtitles: the hint, an imported file, and a cancelled burn-in', async () => {
  await nav('1. 영상 불러오기');
  dialogAnswers.push(join(media, 'plain.mp4'));
  await button('영상 열기').click();
  await page.getByText('내장 텍스트 자막이 없습니다.').waitFor();
  assert.equal(await button('AI 음성인식으로 자막 생성').count(), 1);
  dialogAnswers.push(join(media, 'subs.srt'));
  await button('자막 파일 불러오기 (SRT/ASS/SSA/VTT)').click();
  await page.locator('.sidebar nav button.active', { hasText: '3. 번역' }).waitFor();
  await nav('4. 자막 작업실');
  await row(3).waitFor();

  const source = join(media, 'plain.mp4');
  const before = sha(source);
  const out = join(media, 'cancelled.mp4');
  dialogAnswers.push(out);
  const card = page.locator('.workshop section.card', { hasText: '내보내기 / 영상 합성' });
  await card.locator('select').first().selectOption('bilingual');
  await button('자막 영상 합성 (MP4/MKV)').click();
  const label = card.locator('.progress .caption');
  await label.waitFor();
  // Progress of another job never reaches this bar.
  await page.evaluate(() =>
    window.__VK_IPC_EVENT__('burn-progress', JSON.stringify({ job_id: 'burn-other', msg: '다른 작업', pct: 55 })),
  );
  await page.waitForFunction(() => /^자막 합성 중 [1-9]\d*%$/.test(document.querySelector('.workshop .progress .caption')?.textContent ?? ''));
  assert.doesNotMatch(await label.textContent(), /다른 작업/);
  assert.equal(await button('자막 영상 합성 (MP4/MKV)').isDisabled(), true);
  await button('취소').click();
  await page.locator('.banner.err', { hasText: '취소되었습니다.' }).waitFor();
  await page.locator('.workshop .progress').waitFor({ state: 'detached' });
  assert.equal(await button('자막 영상 합성 (MP4/MKV)').isDisabled(), false);
  assert.deepEqual(readdirSync(media).filter((f) => f.startsWith('cancelled')), []);
  assert.equal(sha(source), before);
  await page.screenshot({ path: join(outDir, 'workshop-e2e.png') });
});
