// The file dialogs as GTK shows them from the real window, on a screen as small as the window's
// smallest size (960×600) and with a home folder of the test's own: an open dialog without a folder
// of the page's starts in the home folder, not in GTK's "Recent" view; the benchmark's reference
// dialog starts in the video's folder; every dialog fits the screen; a path typed into the location
// field is the file that opens, also after a file was highlighted in "Recent". Screenshots of the
// dialogs stay in the output folder (file-dialogs-*.png).
//   VELKORA_TEST_WINDOW=<velkora_test_window> VELKORA_TEST_OUT=<folder> node --test file_dialogs_window.mjs
// (under an X server of 960×600: xvfb-run -s "-screen 0 960x600x24").
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { videoRecord } from '../../ui/e2e/projects.mjs';
import { openDriver, xdo } from './webdriver.mjs';

const exe = process.env.VELKORA_TEST_WINDOW;
const outDir = process.env.VELKORA_TEST_OUT ?? tmpdir();
const SCREEN = { width: 960, height: 600 };

let root, home, media, folders, d;
let shots = 0;

// Paths the test types stay in ASCII: the keyboard of the X server has no Hangul.
before(async () => {
  assert.ok(exe, 'VELKORA_TEST_WINDOW names the test window program');
  root = mkdtempSync(join(tmpdir(), 'vk-file-dialogs-'));
  copyFileSync(exe, join(root, 'velkora'));
  execFileSync('chmod', ['+x', join(root, 'velkora')]);
  home = join(root, 'home');
  media = join(root, 'media');
  mkdirSync(join(home, '.config'), { recursive: true });
  mkdirSync(media, { recursive: true });
  videoRecord(join(media, 'clip.mkv'));
  const srt = (n) => Array.from({ length: n }, (_, i) => `${i + 1}\n00:00:0${i},000 --> 00:00:0${i},900\n台詞${i + 1}\n`).join('\n');
  writeFileSync(join(media, 'first.srt'), srt(1));
  writeFileSync(join(media, 'second.srt'), srt(2));
  folders = join(root, 'folders.jsonl');
  d = await openDriver({
    root,
    outDir,
    prefix: 'file-dialogs',
    env: {
      HOME: home,
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_DATA_HOME: join(home, '.local', 'share'),
      XDG_CACHE_HOME: join(home, '.cache'),
      // GTK's chooser keeps its last size and view in GSettings: a fresh store, as on a fresh account.
      GSETTINGS_BACKEND: 'memory',
      VELKORA_TEST_DIALOG_FOLDERS: folders,
    },
  });
  await d.startProgram([]);
  d.placeWindow(SCREEN.width, SCREEN.height);
});

after(async () => {
  await d?.stop();
  if (root) rmSync(root, { recursive: true, force: true, maxRetries: 5 });
});

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// The X window of the chooser titled `title` while it is on screen, else null.
function shown(title) {
  try {
    return xdo('search', '--onlyvisible', '--name', `^${title}$`).split('\n')[0] || null;
  } catch {
    return null;
  }
}

// What the program reported of each chooser it showed, oldest first.
const reports = () =>
  existsSync(folders) ? readFileSync(folders, 'utf8').trim().split('\n').filter(Boolean).map((l) => JSON.parse(l)) : [];

// Runs `open`, waits for the chooser titled `title` it opens, gives it the keyboard and answers its X
// window and the folder it shows. The reports are counted before `open` runs: the program may show
// the chooser before the click that asked for it returns. A chooser may be mapped a moment before
// GTK has loaded its folder ("" then), so the folder is the last one reported once one is, or ""
// when none is within a minute.
async function chooser(title, open) {
  const seen = reports().length;
  await open();
  const mine = () => reports().slice(seen).filter((r) => r.title === title);
  await d.until(`the dialog ${title}`, () => mine().length > 0);
  for (let i = 0; i < 300 && !mine().some((r) => r.folder !== ''); i += 1) await pause(200);
  const report = mine().at(-1);
  const win = await d.until(`the dialog ${title} on screen`, () => shown(title));
  xdo('windowfocus', '--sync', win);
  return { win, folder: report.folder };
}

// The window's place and size as the X server has it.
function geometry(win) {
  const shell = Object.fromEntries(
    xdo('getwindowgeometry', '--shell', win)
      .split('\n')
      .map((l) => l.split('='))
      .map(([k, v]) => [k, Number(v)]),
  );
  return { x: shell.X, y: shell.Y, width: shell.WIDTH, height: shell.HEIGHT };
}

function assertOnScreen(win, what) {
  const g = geometry(win);
  assert.ok(
    g.x >= 0 && g.y >= 0 && g.x + g.width <= SCREEN.width && g.y + g.height <= SCREEN.height,
    `${what}: ${JSON.stringify(g)} on a ${SCREEN.width}×${SCREEN.height} screen`,
  );
}

function screenshot(name) {
  shots += 1;
  execFileSync('import', ['-window', 'root', join(outDir, `file-dialogs-${String(shots).padStart(2, '0')}-${name}.png`)]);
}

// Types `path` into the location field of the chooser `title` (X window `win`) and confirms it with
// `confirm` until the chooser closes. Ctrl+L hides the field when it already has the keyboard, and
// keys sent while a busy machine is still showing the field can get lost, so a chooser still open
// half a minute after its path was confirmed is given the path again; `shot` names a screenshot of
// the typed path.
async function openTyped(title, win, path, confirm, shot) {
  for (let attempt = 1; shown(title); attempt += 1) {
    assert.ok(attempt <= 6, `the chooser ${title} never opened the typed ${path} (screenshots in ${outDir})`);
    if (attempt > 1) screenshot(`still-open-${attempt}`);
    xdo('windowfocus', '--sync', win);
    xdo('key', '--window', win, 'ctrl+l');
    await pause(500);
    // Replaces what the field holds; in the file list it selects nothing.
    xdo('key', 'ctrl+a');
    xdo('type', '--delay', '80', path);
    await pause(800);
    if (attempt === 1 && shot) screenshot(shot);
    confirm();
    for (let i = 0; i < 150 && shown(title); i += 1) await pause(200);
  }
}

test('a fresh installation opens its first video dialog in the home folder, fitting the screen, and "Open" opens the typed path', async () => {
  const { win, folder } = await chooser('영상 열기', () => d.click(d.button('영상 열기')));
  assert.equal(folder, home, 'the dialog starts in the home folder, not in "Recent"');
  assertOnScreen(win, 'the open dialog');
  // Its "Open" button, at the right end of the dialog's foot, pressed with the pointer.
  const g = geometry(win);
  await openTyped('영상 열기', win, join(media, 'clip.mkv'), () =>
    xdo('mousemove', `${g.x + g.width - 50}`, `${g.y + g.height - 24}`, 'sleep', '0.3', 'click', '1'), 'video-typed');
  await d.until('the typed video to open', () => d.css('.extract .card h2'));
  assert.equal(await d.textOf('.extract .card h2'), 'clip.mkv');
});

test("the benchmark's reference dialog starts in the video's folder, and a typed path beats a file highlighted in Recent", async () => {
  await d.nav('ASR 벤치마크');
  const loadButton = await d.until('the reference button', () => d.button('파일 불러오기'));
  // The reference source (its select) and the text of its "file" option.
  const reference = () =>
    d.script(`const o = document.querySelector('.bench-page option[value="file"]');
      return { source: o.parentElement.value, file: o.textContent };`);

  let dialog = await chooser('정답 자막 불러오기', () => d.click(loadButton));
  assert.equal(dialog.folder, media, "the reference dialog starts in the video's folder");
  assertOnScreen(dialog.win, 'the reference dialog');
  screenshot('reference-dialog');
  await openTyped('정답 자막 불러오기', dialog.win, join(media, 'first.srt'), () => xdo('key', 'Return'));
  await d.until('the first reference', async () => (await reference()).source === 'file');
  assert.equal((await reference()).file, '불러온 파일 (1개)');

  // "Recent" now lists first.srt: highlighted there, it must not win over the typed second.srt.
  // The source goes back to none, so the next reading shows when it switches to the file again.
  await d.click(d.css('.bench-page option[value="none"]'));
  dialog = await chooser('정답 자막 불러오기', () => d.click(loadButton));
  xdo('key', '--window', dialog.win, 'alt+r');
  await pause(800);
  xdo('key', '--window', dialog.win, 'Down');
  await pause(300);
  screenshot('recent-highlighted');
  await openTyped('정답 자막 불러오기', dialog.win, join(media, 'second.srt'), () => xdo('key', 'Return'), 'recent-typed');
  await d.until('the second reference', async () => (await reference()).source === 'file');
  assert.equal((await reference()).file, '불러온 파일 (2개)', 'the typed second.srt, not the highlighted first.srt');
});
