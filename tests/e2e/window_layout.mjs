// The pages' layout in the real window (WebKitGTK under Xvfb) at the smallest window size and the
// usual one, in both themes: the workshop's list and the translation table keep every column in view
// and every line of their text fields; what the toolkit and the web view draw themselves (a drop-down
// list's popup, an unticked check box) takes the theme's colours. Screenshots of the workshop, the
// translation, benchmark and models pages in each theme and size stay in the output folder
// (window-layout-*.png) to be looked at.
//   VELKORA_TEST_WINDOW=<velkora_test_window> VELKORA_TEST_OUT=<folder> node --test window_layout.mjs
// (under an X server: xvfb-run).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { asScript, clippedFields, workshopColumns } from '../../ui/e2e/layoutChecks.mjs';
import { layoutProject, videoRecord, writeJson, writeStoredRun } from '../../ui/e2e/projects.mjs';
import { openDriver, xdo } from './webdriver.mjs';

const exe = process.env.VELKORA_TEST_WINDOW;
const outDir = process.env.VELKORA_TEST_OUT ?? tmpdir();
const SIZES = [
  [960, 600],
  [1280, 800],
];

let root, d;
before(async () => {
  assert.ok(exe, 'VELKORA_TEST_WINDOW names the test window program');
  root = mkdtempSync(join(tmpdir(), 'vk-window-layout-'));
  copyFileSync(exe, join(root, 'velkora'));
  execFileSync('chmod', ['+x', join(root, 'velkora')]);
  writeStoredRun(root);
  const project = layoutProject(300, { video: videoRecord(join(root, '견본 영상.mkv')) });
  const path = writeJson(join(root, '긴 프로젝트.velkora.json'), project);
  d = await openDriver({ root, outDir, prefix: 'window-layout' });
  await d.startProgram([path]);
  await d.until('the cue list', () => d.css('.ws-right .cue[data-id="1"]'));
});

after(async () => {
  await d?.stop();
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
