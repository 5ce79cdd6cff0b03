// The application frame in Chromium against the real backend core: start-up project, recovery
// offer, file drops, the automatic FFmpeg install, themes and the title bar's window operations.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { deliver, eventually, outDir, startSession, windowCounts } from './support.mjs';

const repo = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const XSS = '<img src=x onerror="window.__pwned=1">';
const work = mkdtempSync(join(tmpdir(), 'vk-frame-'));
after(() => rmSync(work, { recursive: true, force: true }));

const cue = (id, start_ms, end_ms, text) => ({ id, start_ms, end_ms, text, translation: null, speaker: null });
const project = (name, cues) => ({
  schema_version: 1,
  name,
  created_at_ms: 1_700_000_000_000,
  updated_at_ms: 1_700_000_000_000,
  video: null,
  source_language: null,
  target_language: null,
  cues,
});
function writeJson(path, value) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, JSON.stringify(value, null, 2));
  return path;
}
const recoveryFile = (root) => join(root, 'data', 'recovery', 'autosave.velkora.json');

// Nothing of the page may have run user text as markup.
async function assertNoMarkupRan(page) {
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.locator('img').count(), 0);
}

const activeNav = (page) => page.locator('nav button.active').textContent();
const sideFoot = (page) => page.locator('.side-foot').textContent();

describe('start-up', () => {
  test('a project named on the command line opens in the workshop; no recovery is offered', async () => {
    const path = writeJson(join(work, '시작 프로젝트.velkora.json'), project('시작 프로젝트', [cue(1, 0, 1000, XSS)]));
    const s = await startSession({ args: [path] });
    try {
      writeJson(recoveryFile(s.root), project('자동 저장', []));
      await s.page.goto(`${s.origin}/`);
      await s.page.locator('nav button.active', { hasText: '4. 자막 작업실' }).waitFor();
      assert.equal(await sideFoot(s.page), '시작 프로젝트저장됨' + (await s.page.locator('.theme-btn').textContent()));
      await s.page.waitForTimeout(300);
      assert.equal(await s.page.locator('.banner').count(), 0);
      await assertNoMarkupRan(s.page);
    } finally {
      await s.close();
    }
  });

  test('a recovery file is offered with 복구 and 삭제', async () => {
    const s = await startSession();
    try {
      writeJson(recoveryFile(s.root), project(XSS, [cue(1, 0, 1000, XSS), cue(2, 1000, 2000, 'b')]));
      await s.page.goto(`${s.origin}/`);
      const banner = s.page.locator('.banner.warn');
      await banner.waitFor();
      assert.equal(await banner.textContent(), `이전 세션의 자동 저장본이 있습니다: ${XSS} (2개 자막)복구삭제`);
      await s.page.getByRole('button', { name: '복구' }).click();
      await s.page.locator('nav button.active', { hasText: '4. 자막 작업실' }).waitFor();
      assert.equal(await s.page.locator('.banner').count(), 0);
      assert.match(await sideFoot(s.page), /● 저장되지 않음/);
      assert.ok(existsSync(recoveryFile(s.root)), 'restoring keeps the file');
      await assertNoMarkupRan(s.page);

      await s.page.reload();
      await banner.waitFor();
      await s.page.getByRole('button', { name: '삭제' }).click();
      await banner.waitFor({ state: 'detached' });
      assert.equal(existsSync(recoveryFile(s.root)), false);
      await s.page.reload();
      await s.page.locator('.tb-ver').waitFor();
      await s.page.waitForTimeout(300);
      assert.equal(await s.page.locator('.banner').count(), 0);
    } finally {
      await s.close();
    }
  });
});

describe('the frame in one session', () => {
  let s, page, origin;
  before(async () => {
    s = await startSession();
    ({ page, origin } = s);
    await page.goto(`${origin}/`);
    await page.locator('.tb-ver').waitFor();
  });
  after(async () => s?.close());

  test('navigation shows one page at a time', async () => {
    assert.equal(await activeNav(page), '⇩1. 영상 불러오기');
    for (const [label, heading] of [['로그', /^로그/], ['설정', /^설정/], ['2. AI 음성인식', /^AI 음성인식/]]) {
      await page.getByRole('button', { name: label }).click();
      assert.match(await page.locator('.page h1').textContent(), heading);
      assert.equal(await page.locator('.page h1').count(), 1);
    }
    assert.equal(await page.locator('.statusbar').textContent(), '준비됨');
    assert.equal(await sideFoot(page), '열린 프로젝트 없음' + (await page.locator('.theme-btn').textContent()));
  });

  test('the theme switch applies at once and survives a reload', async () => {
    const theme = () => page.evaluate(() => document.documentElement.getAttribute('data-theme'));
    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
    await page.reload();
    await page.locator('.theme-btn').waitFor();
    const start = await theme();
    const btn = page.locator('.theme-btn');
    const expectLabel = async (t) =>
      assert.equal(await btn.textContent(), t === 'dark' ? '☀라이트 모드' : '☾다크 모드');
    await expectLabel(start);
    await btn.click();
    const flipped = start === 'dark' ? 'light' : 'dark';
    assert.equal(await theme(), flipped);
    await expectLabel(flipped);
    await page.reload();
    await btn.waitFor();
    assert.equal(await theme(), flipped);
    assert.equal(await page.evaluate(() => localStorage.getItem('vkTheme')), flipped);
    await expectLabel(flipped);
  });

  test('computed styles follow the theme attribute', async () => {
    const look = () =>
      page.evaluate(() => {
        const cs = (sel) => getComputedStyle(document.querySelector(sel));
        const logo = document.querySelector('.tb-logo').getBoundingClientRect();
        return {
          bg: getComputedStyle(document.documentElement).backgroundColor,
          panel: cs('.titlebar').backgroundColor,
          text: getComputedStyle(document.body).color,
          barHeight: document.querySelector('.titlebar').getBoundingClientRect().height,
          logo: [logo.width, logo.height, cs('.tb-logo').fontSize],
          sidebar: document.querySelector('.sidebar').getBoundingClientRect().width,
          navActive: [cs('nav button.active').fontWeight, cs('nav button.active').backgroundColor],
          status: [cs('.statusbar').fontSize, cs('.statusbar').fontFamily.split(',')[0]],
          tbBtn: cs('.tb-btn').width,
        };
      });
    const set = (v) =>
      page.evaluate((t) => (t === null ? document.documentElement.removeAttribute('data-theme') : document.documentElement.setAttribute('data-theme', t)), v);
    const common = {
      barHeight: 34,
      logo: [20, 20, '11px'],
      sidebar: 202,
      status: ['12px', '"Cascadia Mono"'],
      tbBtn: '46px',
    };
    await set('dark');
    assert.deepEqual(await look(), {
      ...common,
      bg: 'rgb(18, 17, 16)',
      panel: 'rgb(26, 25, 23)',
      text: 'rgb(236, 235, 228)',
      navActive: ['600', 'rgb(36, 34, 28)'],
    });
    const light = {
      ...common,
      bg: 'rgb(247, 246, 242)',
      panel: 'rgb(255, 254, 251)',
      text: 'rgb(25, 23, 18)',
      navActive: ['600', 'rgb(239, 237, 230)'],
    };
    for (const attr of ['light', '', null, 'Dark', 'sepia']) {
      await set(attr);
      assert.deepEqual(await look(), light, `data-theme ${attr}`);
    }
    // Korean and Japanese have a face of their own on this system.
    assert.equal(await page.evaluate(() => document.fonts.check('14px "Noto Sans CJK KR"', '가あ')), true);
  });

  test('title bar buttons and double clicks reach the window once each', async () => {
    await page.reload();
    await page.locator('.tb-ver').waitFor();
    let before = await windowCounts(origin);
    const ops = ['minimize', 'toggle_maximize', 'internal_toggle_maximize', 'close'];
    const delta = async () => {
      const now = await windowCounts(origin);
      const d = {};
      for (const op of ops) {
        const n = (now[`window.${op}`] ?? 0) - (before[`window.${op}`] ?? 0);
        if (n !== 0) d[op] = n;
      }
      return [d, now];
    };
    // Waits for the expected operations, then makes sure no further one follows.
    const expectOps = async (expected) => {
      let d, now;
      await eventually(async () => {
        [d, now] = await delta();
        return JSON.stringify(d) === JSON.stringify(expected);
      });
      await page.waitForTimeout(300);
      [d, now] = await delta();
      assert.deepEqual(d, expected);
      before = now;
    };
    const maxBtn = page.locator('.tb-btn').nth(1);
    const tooltip = (t) => page.waitForFunction((want) => document.querySelectorAll('.tb-btn')[1].title === want, t);

    await page.locator('.tb-btn').nth(0).click();
    await expectOps({ minimize: 1 });

    await maxBtn.click();
    await expectOps({ toggle_maximize: 1 });
    await tooltip('이전 크기로');
    assert.equal(await maxBtn.locator('rect').count(), 1);
    assert.equal(await maxBtn.locator('path').count(), 1);

    // The empty part of the bar: the drag region toggles on the second press, the page adds nothing.
    const brand = await page.locator('.tb-brand').boundingBox();
    await page.mouse.dblclick(brand.x + brand.width - 10, brand.y + brand.height / 2);
    await expectOps({ internal_toggle_maximize: 1 });
    await tooltip('최대화');

    await page.locator('.tb-title').dblclick();
    await expectOps({ toggle_maximize: 1 });
    await tooltip('이전 크기로');

    await maxBtn.dblclick();
    await expectOps({ toggle_maximize: 2 });

    await page.locator('.tb-btn').nth(0).dblclick();
    await expectOps({ minimize: 2 });

    await page.locator('.tb-close').click();
    await expectOps({ close: 1 });
  });

  test('drops: a video made by ffmpeg with an SRT file, then a project file with a video', async () => {
    const dir = join(work, '드롭 폴더 (1)');
    mkdirSync(dir, { recursive: true });
    const video = join(dir, '내 영상 #1.mp4');
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=160x90:rate=10', '-f', 'lavfi', '-i', 'sine=frequency=440',
      '-t', '1', '-pix_fmt', 'yuv420p', '-shortest', video]);
    const srt = join(dir, 'subs.SRT');
    writeFileSync(srt, '1\n00:00:00,000 --> 00:00:00,500\n첫 줄 & "따옴표"\n\n2\n00:00:00,500 --> 00:00:01,000\n둘째 줄\n');
    const proj = writeJson(join(dir, 'saved.velkora.json'), project('저장본', [cue(1, 0, 900, XSS)]));

    await page.reload();
    await page.locator('.tb-ver').waitFor();
    await deliver(page, 'shell:drag-enter', { paths: [video], position: { x: 5, y: 5 } });
    const overlay = page.locator('.drop-overlay');
    await overlay.waitFor();
    const box = await overlay.boundingBox();
    assert.deepEqual([box.x, box.y, box.width, box.height], [0, 0, 1280, 800]);
    assert.equal(await overlay.evaluate((el) => getComputedStyle(el).zIndex), '50');
    await deliver(page, 'shell:drag-drop', { paths: [srt, join(dir, 'notes.txt'), video], position: { x: 5, y: 5 } });
    await overlay.waitFor({ state: 'detached' });
    await page.locator('nav button.active', { hasText: '3. 번역' }).waitFor();
    assert.match(await sideFoot(page), /^내 영상 #1● 저장되지 않음/);
    assert.equal(await page.evaluate(() => localStorage.getItem('vkLastDir')), dir);

    // Autosaved two seconds after the last change, with the subtitle's cues and the video.
    const file = recoveryFile(s.root);
    await eventually(() => existsSync(file));
    const saved = JSON.parse(readFileSync(file, 'utf8'));
    assert.equal(saved.name, '내 영상 #1');
    assert.equal(saved.video.path, video);
    assert.deepEqual(saved.cues.map((c) => c.text), ['첫 줄 & "따옴표"', '둘째 줄']);
    await assertNoMarkupRan(page);

    const logs = await page.evaluate(() => window.__VK__.invoke('get_logs', {}));
    assert.ok(logs.some((e) => e.source === 'ui:drop' && e.msg === '파일 2개 드롭: 내 영상 #1.mp4, subs.SRT'));

    // A project with a video: only the project opens.
    await deliver(page, 'shell:drag-drop', { paths: [video, proj], position: { x: 5, y: 5 } });
    await page.locator('nav button.active', { hasText: '4. 자막 작업실' }).waitFor();
    assert.match(await sideFoot(page), /^저장본저장됨/);
    await assertNoMarkupRan(page);

    // Nothing usable.
    await deliver(page, 'shell:drag-drop', { paths: [join(dir, 'notes.txt')], position: { x: 5, y: 5 } });
    await page.locator('.banner.err', { hasText: '지원하지 않는 파일입니다.' }).waitFor();
    await page.locator('.banner.err button', { hasText: '닫기' }).click();

    // A failed project load shows the backend's text, as text.
    const bad = join(dir, `${XSS}.json`);
    writeFileSync(bad, '{ not json');
    await deliver(page, 'shell:drag-drop', { paths: [bad], position: { x: 5, y: 5 } });
    const err = page.locator('.banner.err');
    await err.waitFor();
    assert.match(await err.textContent(), /^프로젝트 JSON 오류: /);
    await assertNoMarkupRan(page);
  });
});

describe('automatic FFmpeg install', () => {
  let server, state;
  before(async () => {
    const srv = join(work, 'srv');
    state = join(work, 'srv-state');
    mkdirSync(join(srv, 'files'), { recursive: true });
    mkdirSync(state, { recursive: true });
    const spec = writeJson(join(work, 'archive.json'), [
      { name: 'ffmpeg-test/bin/ffmpeg', data: '#!/bin/sh\necho "ffmpeg version stand-in"\n', mode: 0o755 },
      { name: 'ffmpeg-test/bin/ffprobe', data: '#!/bin/sh\necho "ffprobe version stand-in"\n', mode: 0o755 },
    ]);
    const fixtures = join(repo, 'tests', 'support', 'runtime_fixtures.py');
    const archive = join(srv, 'files', 'ffmpeg.tar.xz');
    execFileSync('/usr/bin/python3', [fixtures, 'archive', archive, 'tar.xz', spec]);
    server = spawn('/usr/bin/python3', [fixtures, 'serve', srv, state], { stdio: ['ignore', 'pipe', 'inherit'] });
    const port = await new Promise((resolve, reject) => {
      server.once('exit', (code) => reject(new Error(`fixture server ended with ${code}`)));
      createInterface({ input: server.stdout }).on('line', (l) => l.startsWith('PORT ') && resolve(l.slice(5)));
    });
    server.sha = createHash('sha256').update(readFileSync(archive)).digest('hex');
    server.url = `https://127.0.0.1:${port}/hold/files/ffmpeg.tar.xz?split=64`;
  });
  after(() => {
    if (state) writeFileSync(join(state, 'release-ffmpeg.tar.xz'), '');
    server?.kill();
  });

  test('without any FFmpeg the install starts by itself; cancel, then 다시 시도 installs it', async () => {
    const emptyPath = mkdtempSync(join(work, 'path-'));
    const s = await startSession({
      args: ['--ffmpeg-source', server.url, server.sha, join(state, 'ca.pem')],
      env: { PATH: emptyPath, https_proxy: '', HTTPS_PROXY: '', all_proxy: '', ALL_PROXY: '' },
    });
    try {
      await s.page.goto(`${s.origin}/`);
      const warn = s.page.locator('.banner.warn');
      await warn.waitFor();
      assert.match(await warn.textContent(), /^FFmpeg\/FFprobe가 없어 자동으로 다운로드하는 중입니다… (준비 중|FFmpeg 다운로드 중.*)취소$/);
      await eventually(() => existsSync(join(state, 'held-ffmpeg.tar.xz')));
      await s.page.getByRole('button', { name: '취소' }).click();
      const failed = s.page.locator('.banner.err');
      await failed.waitFor();
      assert.equal(await failed.textContent(), 'FFmpeg 자동 설치 실패: 취소되었습니다.다시 시도');
      await s.page.screenshot({ path: join(outDir, 'frame-ffmpeg-failed.png') });

      writeFileSync(join(state, 'release-ffmpeg.tar.xz'), '');
      await s.page.getByRole('button', { name: '다시 시도' }).click();
      await s.page.locator('.statusbar', { hasText: 'FFmpeg 설치가 완료되었습니다.' }).waitFor();
      assert.equal(await s.page.locator('.banner').count(), 0);
      assert.ok(existsSync(join(s.root, 'ffmpeg', 'bin', 'ffprobe')));
      const info = await s.page.evaluate(() => window.__VK__.invoke('app_info', {}));
      assert.equal(info.ffmpeg_local, true);
    } finally {
      await s.close();
    }
  });
});
