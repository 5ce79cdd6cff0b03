// The pages' layout in the real window (WebKitGTK under Xvfb) at the smallest window size and the
// usual one, in both themes: the workshop's list and the translation table keep every column in view
// and every line of their text fields, and the list's head stands over its columns; a line typed
// into a cue field grows the field as it wraps, before the keystroke is drawn; the video card
// keeps each name beside its value; the player's placeholder sentence stays clear of the cues drawn
// over the player; starting and ending a translation moves nothing on its page; what the toolkit and
// the web view draw themselves (a drop-down list's popup, an unticked check box) takes the theme's
// colours, and a check box that cannot be ticked looks apart from one that can. Screenshots of the
// workshop, the translation, benchmark and models pages in each theme and size stay in the output
// folder (window-layout-*.png) to be looked at.
//   VELKORA_TEST_WINDOW=<velkora_test_window> VELKORA_TEST_OUT=<folder> node --test window_layout.mjs
// (under an X server: xvfb-run).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { asScript, clippedFields, headColumns, placeholderClear, splitPairs, workshopColumns } from '../../ui/e2e/layoutChecks.mjs';
import { layoutProject, videoRecord, writeJson, writeStoredRun } from '../../ui/e2e/projects.mjs';
import { scriptedServer } from '../../ui/e2e/services.mjs';
import { openDriver, xdo } from './webdriver.mjs';

const exe = process.env.VELKORA_TEST_WINDOW;
const outDir = process.env.VELKORA_TEST_OUT ?? tmpdir();
const SIZES = [
  [960, 600],
  [1280, 800],
];

let root, d, deepl, noVideo;
before(async () => {
  assert.ok(exe, 'VELKORA_TEST_WINDOW names the test window program');
  root = mkdtempSync(join(tmpdir(), 'vk-window-layout-'));
  copyFileSync(exe, join(root, 'velkora'));
  execFileSync('chmod', ['+x', join(root, 'velkora')]);
  writeStoredRun(root);
  // An MP4 file of a feature's size and rate: its long container name and figures fill the video
  // card's line at the smallest size.
  const video = { ...videoRecord(join(root, '견본 영상.mp4')), size_bytes: 1_503_238_554, bit_rate: 12_345_678 };
  const project = layoutProject(300, { video });
  const path = writeJson(join(root, '긴 프로젝트.velkora.json'), project);
  noVideo = writeJson(join(root, '영상 없는 프로젝트.velkora.json'), layoutProject(30));
  // A translation service that holds its answer, so the run stays on screen until it is cancelled.
  deepl = await scriptedServer(join(root, 'deepl'), [{ echo: 'deepl', delay: 600 }]);
  d = await openDriver({ root, outDir, prefix: 'window-layout', env: deepl.hostEnv });
  await d.startProgram([path]);
  await d.until('the cue list', () => d.css('.ws-right .cue[data-id="1"]'));
});

after(async () => {
  await d?.stop();
  deepl?.stop();
  if (root) rmSync(root, { recursive: true, force: true, maxRetries: 5 });
});

// The theme as the user switches it, so the window hears of it too.
async function useTheme(theme) {
  const other = theme === 'dark' ? '라이트 모드' : '다크 모드';
  if ((await d.textOf('.theme-btn')).includes(other)) return;
  await d.click(d.css('.theme-btn'));
  await d.until(`the ${theme} theme`, async () => (await d.textOf('.theme-btn')).includes(other));
}

// The page, with its list scrolled back to the first row and the rows' heights learnt.
async function show(label, pane, ready) {
  await d.nav(label);
  await d.until(label, () => d.css(pane));
  await d.script('document.querySelector(arguments[0]).scrollTop = 0', pane);
  await d.until(`${label}: its rows`, () => d.css(ready));
  await new Promise((r) => setTimeout(r, 300));
}
const showWorkshop = () => show('4. 자막 작업실', '.ws-right', '.ws-right .cue[data-id="1"]');
const showTranslation = () => show('3. 번역', '.page', '.translate-page .cues .cue[data-id="1"]');

// The colour of the screen at x, y (the window stands at the screen's top left corner) as X shows
// it, which is what a popup window of the toolkit shows too: [r, g, b].
function screenColour(x, y) {
  const at = `1x1+${Math.round(x)}+${Math.round(y)}`;
  const text = execFileSync('import', ['-window', 'root', '-crop', at, '-depth', '8', 'txt:-']).toString();
  return text.split('\n')[1].match(/\((\d+),(\d+),(\d+)/).slice(1).map(Number);
}
const lightness = ([r, g, b]) => (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;

// The screen lags behind the page: waits until the sidebar's background on the screen has the
// page's colour, then a little longer for what moved after it.
async function screenUpToDate() {
  const want = (await d.script("return getComputedStyle(document.querySelector('.sidebar')).backgroundColor"))
    .match(/\d+/g)
    .map(Number);
  await d.until('the screen to show the page', () => screenColour(4, 480).every((c, i) => Math.abs(c - want[i]) <= 3));
  await new Promise((r) => setTimeout(r, 500));
}

test('the workshop list and the translation table keep every column and every line in view', async () => {
  for (const [width, height] of SIZES) {
    d.placeWindow(width, height);
    for (const theme of ['light', 'dark']) {
      await useTheme(theme);
      await showWorkshop();
      const facts = await d.script(asScript(workshopColumns));
      assert.deepEqual(
        { ...facts, textWidth: facts.textWidth >= 130, timeWidth: facts.timeWidth >= 100 },
        { pageOverflow: 0, listOverflow: 0, outside: [], textWidth: true, timeWidth: true },
        `${width}×${height}: ${JSON.stringify(facts)}`,
      );
      assert.deepEqual(await d.script(asScript(clippedFields), ['.ws-right .cue[data-id]', true]), [], `${width} workshop`);
      assert.deepEqual(await d.script(asScript(headColumns)), [], `${width}: the list's head over its columns`);
      await d.shot(`workshop-${width}-${theme}`);
      await showTranslation();
      assert.deepEqual(await d.script(asScript(clippedFields), ['.translate-page .cues .cue[data-id]', false]), []);
      await d.script(`document.querySelector('.page').scrollTop = document.querySelector('.translate-page .cues').offsetTop - 40`);
      await d.shot(`translate-${width}-${theme}`);
      await d.nav('ASR 벤치마크');
      await d.click(await d.until('the history', () => d.button('불러오기')));
      await d.until('the stored run', () => d.css('table.bench'));
      await d.script(`document.querySelector('table.bench').scrollIntoView()`);
      await d.shot(`benchmark-${width}-${theme}`);
      await d.nav('모델 관리');
      await d.until('the models page', () => d.css('.default-engine'));
      await d.shot(`models-${width}-${theme}`);
      await d.nav('1. 영상 불러오기');
      await d.until('the video card', () => d.css('dl.inline'));
      assert.deepEqual(await d.script(asScript(splitPairs)), [], `${width}: names apart from their values`);
      await d.shot(`video-card-${width}-${theme}`);
    }
  }
});

test("a drop-down list's popup and an unticked check box take the theme's colours", async () => {
  d.placeWindow(1280, 800);
  await showWorkshop();
  // theme, whether its popup and unticked box must be dark
  for (const [theme, dark] of [
    ['dark', true],
    ['light', false],
  ]) {
    await useTheme(theme);
    await d.script(`document.querySelector('.workshop input[type="checkbox"]').scrollIntoView({ block: 'center' })`);
    const box = await d.on(`/element/${await d.css('.workshop input[type="checkbox"]')}/rect`);
    await screenUpToDate();
    const boxLight = lightness(screenColour(box.x + box.width / 2, box.y + box.height / 2));
    assert.equal(boxLight < 0.5, dark, `${theme}: the check box's light ${boxLight.toFixed(2)}`);
    // The popup opens under a press of the X server's pointer, as a user's click opens it; its
    // second entry (the first, the chosen one, is highlighted) is read.
    await d.script(`document.querySelector('.workshop .actions.tight select').scrollIntoView({ block: 'center' })`);
    const select = await d.on(`/element/${await d.css('.workshop .actions.tight select')}/rect`);
    await screenUpToDate();
    xdo('mousemove', '--sync', `${Math.round(select.x + 20)}`, `${Math.round(select.y + select.height / 2)}`, 'click', '1');
    await new Promise((r) => setTimeout(r, 1000));
    const popupLight = lightness(screenColour(select.x + select.width - 12, select.y + select.height + 40));
    execFileSync('import', ['-window', 'root', '-crop', '1280x800+0+0', join(outDir, `window-layout-popup-${theme}.png`)]);
    xdo('key', 'Escape');
    assert.equal(popupLight < 0.5, dark, `${theme}: the popup's light ${popupLight.toFixed(2)}`);
  }
});

test('a check box that cannot be ticked is struck through where an empty one that can is plain', async () => {
  d.placeWindow(1280, 800);
  await d.nav('ASR 벤치마크');
  // No model is installed: every model's box is disabled. The first option box, unticked, is an
  // empty box that can be ticked.
  const disabled = await d.until('the models', () => d.css('.bench-check input:disabled'));
  const optionCss = '.bench-page .field label.muted input[type="checkbox"]';
  const option = await d.css(optionCss);
  if (await d.script('return document.querySelector(arguments[0]).checked', optionCss)) await d.click(option);
  for (const theme of ['dark', 'light']) {
    await useTheme(theme);
    await d.script(`document.querySelector('.bench-check').scrollIntoView({ block: 'center' })`);
    await screenUpToDate();
    const centre = async (el) => {
      const r = await d.on(`/element/${el}/rect`);
      const [x, y] = [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];
      return [-1, 0].flatMap((dx) => [-1, 0].map((dy) => lightness(screenColour(x + dx, y + dy))));
    };
    const [off, on] = [await centre(disabled), await centre(option)];
    const most = Math.max(...off.map((l, i) => Math.abs(l - on[i])));
    assert.ok(most >= 0.15, `${theme}: the middles of a disabled and an enabled empty box differ by ${most.toFixed(2)}`);
  }
  await d.click(option);
});

test('starting and ending a translation moves nothing on its page', async () => {
  d.placeWindow(1280, 800);
  await d.nav('3. 번역');
  await d.until('the providers', () => d.css('.translate-page select option[value="deepl"]'));
  await d.click(d.find('xpath', '//option[@value="deepl"]'));
  await d.until('the key field', () => d.css('.translate-page input[type="password"]'));
  await d.type(d.css('.translate-page input[type="password"]'), 'window-layout-key:fx');
  await d.click(d.find('xpath', '//input[@type="password"]/following-sibling::button[normalize-space()="저장"]'));
  await d.until('the stored key', () =>
    d.script("return document.querySelector('.translate-page input[type=password]').placeholder === '저장됨'"),
  );
  await d.script("document.querySelector('.page').scrollTop = 0");
  const table = () => d.script("return document.querySelector('.translate-page .cues').getBoundingClientRect().top");
  const running = () => d.script("return document.querySelector('.translate-page .progress') !== null");
  const before = await table();
  await d.click(d.css('.tr-runbar .actions button'));
  await d.until('the progress bar', running);
  await d.shot('translate-running');
  assert.equal(await table(), before, 'the cue table stays where it was when the bar comes');
  await d.click(d.button('취소'));
  await d.until('the run to end', async () => !(await running()));
  assert.equal(await table(), before, 'the cue table stays where it was when the bar goes');
});

test('a line typed into a cue field grows the field as it wraps, before any keystroke is drawn', async () => {
  d.placeWindow(960, 600);
  await showWorkshop();
  const field = '.ws-right .cue[data-id="3"] textarea.src';
  const before = await d.valueOf(field);
  await d.script("document.querySelector(arguments[0]).scrollIntoView({ block: 'center' })", field);
  await new Promise((r) => setTimeout(r, 300));
  const [x, y] = await d.script(
    'const r = document.querySelector(arguments[0]).getBoundingClientRect();' +
      ' return [String(Math.round(r.left + r.width / 2)), String(Math.round(r.top + r.height / 2))];',
    field,
  );
  // After each keystroke, as the page has handled it: whether the field hides part of its text,
  // and its height.
  await d.script(
    'const f = document.querySelector(arguments[0]); window.afterKeys = [];' +
      " f.addEventListener('input', () => window.afterKeys.push([f.scrollHeight > f.clientHeight, f.getBoundingClientRect().height]));",
    field,
  );
  const typed = ' and then the speaker goes on with a long sentence that wraps';
  xdo('mousemove', x, y, 'click', '1', 'key', 'ctrl+End');
  xdo('type', '--delay', '30', typed);
  await d.until('every key', async () => (await d.valueOf(field)).length === before.length + typed.length);
  assert.equal(await d.valueOf(field), before + typed);
  const afterKeys = await d.script('return window.afterKeys');
  assert.equal(afterKeys.length, typed.length);
  assert.deepEqual(afterKeys.filter(([clipped]) => clipped), []);
  const heights = afterKeys.map(([, height]) => height);
  assert.ok(Math.max(...heights) > heights[0], `the field grew: ${heights.join(' ')}`);
  assert.deepEqual(await d.script(asScript(clippedFields), ['.ws-right .cue[data-id="3"]', true]), []);
  xdo('key', 'ctrl+z');
  await d.until('the text as it was', async () => (await d.valueOf(field)) === before);
});

test("the player's placeholder sentence stays clear of the cues drawn over the player", async () => {
  await d.endProgram();
  await d.startProgram([noVideo]);
  for (const [width, height] of SIZES) {
    d.placeWindow(width, height);
    for (const theme of ['light', 'dark']) {
      await useTheme(theme);
      await showWorkshop();
      // The playhead rests at 0 ms, inside the first cue and its long texts.
      assert.deepEqual(
        await d.script(asScript(placeholderClear)),
        { overlayLines: 2, overlap: false, inside: true },
        `${width}×${height} ${theme}`,
      );
      await d.shot(`no-video-${width}-${theme}`);
    }
  }
});
