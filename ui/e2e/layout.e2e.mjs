// How the pages lay out at the smallest and the usual window size, in Chromium against the real
// backend core: the workshop's list and the translation table with long texts and long projects,
// pages opening at their top, the error banner, the benchmark table and the models page's field.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { clippedFields, numberCell, workshopColumns } from './layoutChecks.mjs';
import { layoutProject, videoRecord, writeJson, writeStoredRun } from './projects.mjs';
import { deliver, outDir, startSession } from './support.mjs';

const work = mkdtempSync(join(tmpdir(), 'vk-layout-'));
after(() => rmSync(work, { recursive: true, force: true }));

// Five-digit ids: a project of 12,000 cues whose first rows hold the long and merged texts.
const CUES = 12_000;
const SIZES = [
  [960, 600],
  [1280, 800],
];

let s;
before(async () => {
  // With a video the recognition, import and benchmark pages are tall from their first drawing.
  const video = videoRecord(join(work, '견본 영상.mkv'));
  const path = writeJson(join(work, '긴 프로젝트.velkora.json'), layoutProject(CUES, { video }));
  s = await startSession({ args: [path] });
  writeStoredRun(s.root);
  await s.page.goto(`${s.origin}/`);
  await s.page.locator('.ws-right .cue[data-id="1"]').waitFor();
});
after(async () => s?.close());

const nav = (label) => s.page.locator('nav button', { hasText: label }).click();
// The page with its list scrolled back to the first row.
async function showList(label, pane, row) {
  await nav(label);
  await s.page.locator(pane).waitFor();
  await s.page.locator(pane).evaluate((el) => (el.scrollTop = 0));
  await s.page.locator(row).waitFor();
}
const showWorkshop = () => showList('4. 자막 작업실', '.ws-right', '.ws-right .cue[data-id="1"]');
const showTranslation = () => showList('3. 번역', '.page', '.translate-page .cues .cue[data-id="1"]');
// Lets the rows take the heights they learn at this size.
const settle = () => s.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

test("every column of the workshop's list stays in view and usable at the smallest window and the usual one", async () => {
  for (const [width, height] of SIZES) {
    await s.page.setViewportSize({ width, height });
    await showWorkshop();
    await settle();
    const facts = await s.page.evaluate(workshopColumns);
    assert.deepEqual(
      { ...facts, textWidth: facts.textWidth >= 130, timeWidth: facts.timeWidth >= 100 },
      { pageOverflow: 0, listOverflow: 0, outside: [], textWidth: true, timeWidth: true },
      `${width}×${height}: ${JSON.stringify(facts)}`,
    );
    await s.page.screenshot({ path: join(outDir, `layout-workshop-${width}.png`) });
  }
});

test('a text field is as tall as its wrapped text, in the workshop and on the translation page', async () => {
  // page, the rows' selector, whether a row's two fields line up
  const pages = [
    [showWorkshop, '.ws-right .cue[data-id]', true],
    [showTranslation, '.translate-page .cues .cue[data-id]', false],
  ];
  for (const [width, height] of SIZES) {
    await s.page.setViewportSize({ width, height });
    for (const [show, rows, pairs] of pages) {
      await show();
      await settle();
      assert.deepEqual(await s.page.evaluate(clippedFields, [rows, pairs]), [], `${width}×${height} ${rows}`);
    }
  }
  // Typing a wrapping line into a field grows it at once: no keystroke leaves part of the text
  // hidden when the page has handled it (before the frame that shows it is drawn).
  await s.page.setViewportSize({ width: 960, height: 600 });
  await showWorkshop();
  const field = s.page.locator('.ws-right .cue[data-id="3"] textarea.src');
  await field.click();
  await s.page.keyboard.press('End');
  await field.evaluate((f) => {
    window.clippedAfterKeys = [];
    f.addEventListener('input', () => window.clippedAfterKeys.push(f.scrollHeight > f.clientHeight));
  });
  await s.page.keyboard.type('、そしてまた長い言葉を続けて書き足していきます');
  const clippedAfterKeys = await s.page.evaluate(() => window.clippedAfterKeys);
  assert.equal(clippedAfterKeys.length, 23);
  assert.deepEqual(clippedAfterKeys.filter(Boolean), []);
  assert.deepEqual(await s.page.evaluate(clippedFields, ['.ws-right .cue[data-id="3"]', true]), []);
  await s.page.keyboard.press('Control+Z');
});

test('the number column holds the largest id of a 12,000-cue project', async () => {
  for (const [width, height] of SIZES) {
    await s.page.setViewportSize({ width, height });
    // scope, its scrolling pane, how the page is shown
    for (const [scope, pane, show] of [
      ['.ws-right', '.ws-right', showWorkshop],
      ['.translate-page .cues', '.page', showTranslation],
    ]) {
      await show();
      await s.page.locator(pane).evaluate((el) => (el.scrollTop = el.scrollHeight));
      const row = s.page.locator(`${scope} .cue[data-id="${CUES}"]`);
      await row.waitFor();
      await row.scrollIntoViewIfNeeded();
      const cell = await s.page.evaluate(numberCell, [scope, CUES]);
      assert.ok(cell.overflow <= 0 && cell.gap >= 4, `${width}×${height} ${scope}: ${JSON.stringify(cell)}`);
    }
  }
});

test('the translation table gives its width to the texts when no cue has a speaker', async () => {
  await s.page.setViewportSize({ width: 960, height: 600 });
  await showTranslation();
  const widths = await s.page.evaluate(() => {
    const head = [...document.querySelectorAll('.translate-page .cue.head > span')];
    const row = document.querySelector('.translate-page .cue[data-id="1"]');
    return {
      speaker: head[2].getBoundingClientRect().width,
      texts: [...row.querySelectorAll('textarea')].map((t) => t.getBoundingClientRect().width),
    };
  });
  assert.ok(widths.speaker <= 40, JSON.stringify(widths));
  assert.ok(widths.texts.every((w) => w >= 200), JSON.stringify(widths));
  await s.page.screenshot({ path: join(outDir, 'layout-translate-960.png') });
});

test('each page opens at its top, whatever the page before was scrolled to', async () => {
  await s.page.setViewportSize({ width: 960, height: 600 });
  // The road of the report: a past benchmark run, scrolled down to its diff, then recognition.
  await nav('ASR 벤치마크');
  await s.page.getByRole('button', { name: '불러오기', exact: true }).click();
  await s.page.locator('.cmp').scrollIntoViewIfNeeded();
  assert.ok((await s.page.locator('.page').evaluate((el) => el.scrollTop)) > 0);
  const labels = ['2. AI 음성인식', '1. 영상 불러오기', 'ASR 벤치마크', '모델 관리', '3. 번역', '설정', '2. AI 음성인식'];
  for (let i = 0; i < labels.length; i++) {
    await nav(labels[i]);
    await s.page.locator('.page h1').first().waitFor();
    assert.equal(await s.page.locator('.page').evaluate((el) => el.scrollTop), 0, `${labels[i]} opened scrolled`);
    // Scrolled to its end before the next page opens.
    await s.page.locator('.page').evaluate((el) => (el.scrollTop = el.scrollHeight));
  }
});

test('an error does not move what is under the pointer', async () => {
  await s.page.setViewportSize({ width: 960, height: 600 });
  await nav('설정');
  const target = s.page.locator('.page h1');
  const before = await target.boundingBox();
  // A drop of a file no page opens reports an error in the banner.
  await deliver(s.page, 'shell:drag-drop', { paths: [join(work, 'notes.txt')], position: { x: 5, y: 5 } });
  const banner = s.page.locator('.banner.err');
  await banner.waitFor();
  assert.deepEqual(await target.boundingBox(), before);
  const box = await banner.boundingBox();
  assert.ok(box.y >= 0 && box.y + box.height <= 600, JSON.stringify(box));
  await s.page.screenshot({ path: join(outDir, 'layout-error-banner.png') });
  await banner.getByRole('button', { name: '닫기' }).click();
});

test('the benchmark table shows all its columns at the usual window size', async () => {
  await s.page.setViewportSize({ width: 1280, height: 800 });
  await nav('ASR 벤치마크');
  await s.page.getByRole('button', { name: '불러오기', exact: true }).click();
  const table = s.page.locator('.bench-scroll');
  await table.waitFor();
  const [scroll, client] = await table.evaluate((el) => [el.scrollWidth, el.clientWidth]);
  assert.ok(scroll <= client, `${scroll} > ${client}`);
  await s.page.screenshot({ path: join(outDir, 'layout-benchmark-1280.png') });
});

test('the default engine field keeps its label on one line at every width', async () => {
  await nav('모델 관리');
  const label = s.page.locator('.default-engine > label');
  for (const width of [960, 1280, 1600]) {
    await s.page.setViewportSize({ width, height: 800 });
    await label.waitFor();
    const lines = await label.evaluate((el) => {
      const range = document.createRange();
      range.selectNodeContents(el);
      return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
    });
    assert.equal(lines, 1, `${width}`);
  }
});
