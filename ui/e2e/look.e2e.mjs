// How the form controls are drawn in each theme, and the workshop list keeping the row being
// edited while the pane scrolls far away, in Chromium against the real backend core.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startSession } from './support.mjs';

const work = mkdtempSync(join(tmpdir(), 'vk-look-'));
after(() => rmSync(work, { recursive: true, force: true }));

// A project of many cues, opened from the command line into the workshop.
const cues = Array.from({ length: 400 }, (_, i) => ({
  id: i + 1,
  start_ms: i * 1000,
  end_ms: i * 1000 + 800,
  text: `原文 ${i + 1}`,
  translation: `번역 ${i + 1}`,
  speaker: null,
}));
const path = join(work, '목록.velkora.json');
writeFileSync(
  path,
  JSON.stringify({
    schema_version: 1,
    name: '목록',
    created_at_ms: 1_700_000_000_000,
    updated_at_ms: 1_700_000_000_000,
    video: null,
    source_language: 'ja',
    target_language: 'ko',
    cues,
  }),
);

let s;
before(async () => {
  s = await startSession({ args: [path] });
  await s.page.goto(`${s.origin}/`);
  await s.page.locator('.cue[data-id="1"]').waitFor();
});
after(async () => s?.close());

test('drop-downs, options and the zoom slider take the colours of each theme', async () => {
  const { page } = s;
  const look = () =>
    page.evaluate(() => {
      const select = document.querySelector('.workshop select');
      const cs = getComputedStyle(select);
      const option = getComputedStyle(select.options[0]);
      const range = getComputedStyle(document.querySelector('input[type="range"]'));
      return {
        scheme: getComputedStyle(document.documentElement).colorScheme,
        select: [cs.appearance, cs.backgroundColor, cs.color, cs.borderTopColor],
        option: [option.backgroundColor, option.color],
        // The slider is not boxed like a text field.
        range: [range.borderTopWidth, range.paddingTop, range.width],
      };
    });
  const setTheme = (t) => page.evaluate((v) => document.documentElement.setAttribute('data-theme', v), t);
  const range = ['0px', '0px', '110px'];
  // theme: [colour scheme, field, text, border, option background]
  const themes = {
    dark: ['dark', 'rgb(36, 34, 28)', 'rgb(236, 235, 228)', 'rgb(44, 42, 38)', 'rgb(26, 25, 23)'],
    light: ['light', 'rgb(239, 237, 230)', 'rgb(25, 23, 18)', 'rgb(224, 221, 210)', 'rgb(255, 254, 251)'],
  };
  for (const [theme, [scheme, field, text, border, optionBg]] of Object.entries(themes)) {
    await setTheme(theme);
    assert.deepEqual(
      await look(),
      { scheme, select: ['none', field, text, border], option: [optionBg, text], range },
      theme,
    );
  }
});

// Monospaced Korean (navigation headings, status bar, times, the log) sits on the same grid as
// Latin letters: a syllable as wide as two letters, a space as wide as one.
test('monospaced Korean is two Latin letters wide, and a space one', async () => {
  const widths = await s.page.evaluate(() => {
    const span = document.createElement('span');
    span.style.font = '12px var(--mono)';
    span.style.whiteSpace = 'pre';
    document.body.append(span);
    const width = (text) => {
      span.textContent = text;
      return span.getBoundingClientRect().width;
    };
    const out = { hangul: width('작업흐름분석'), latin: width('abcdef'), space: width('a a') - width('aa') };
    span.remove();
    return out;
  });
  assert.ok(Math.abs(widths.hangul - 2 * widths.latin) < 1, JSON.stringify(widths));
  assert.ok(Math.abs(widths.space - widths.latin / 6) < 0.5, JSON.stringify(widths));
});

test("a page's own field widths win over the shared field look", async () => {
  const { page } = s;
  await page.getByRole('button', { name: '로그' }).click();
  const box = (sel) => page.locator(sel).evaluate((el) => el.getBoundingClientRect().toJSON());
  const [level, search] = [await box('.log-level'), await box('.log-search')];
  assert.equal(search.width, 240);
  // One row: the search field stands beside the level list, not under it.
  assert.equal(Math.round(search.top + search.height / 2), Math.round(level.top + level.height / 2));
  await page.getByRole('button', { name: '4. 자막 작업실' }).click();
  await page.locator('.cue[data-id="1"]').waitFor();
});

test('a row being edited keeps its focus and takes the typing after the list scrolls far away', async () => {
  const { page } = s;
  const pane = page.locator('.ws-right');
  const field = page.locator('.cue[data-id="3"] textarea.src');
  await field.click();
  await page.keyboard.press('End');
  await page.keyboard.type('가');
  for (const [top, shown] of [[1e9, 400], [0, 1], [1e9, 400]]) {
    await pane.evaluate((el, t) => {
      el.scrollTop = t;
    }, top);
    await page.locator(`.cue[data-id="${shown}"]`).waitFor();
    await page.waitForFunction(() => document.activeElement?.closest('.cue')?.getAttribute('data-id') === '3');
  }
  // The far end of the list is what the pane shows, and the edited row is still in the page.
  assert.equal(await page.locator('.cue[data-id="400"]').count(), 1);
  await page.keyboard.type('나');
  assert.equal(await field.inputValue(), '原文 3가나');
  // Scrolled back, the row stands where it belongs, between its neighbours.
  await pane.evaluate((el) => {
    el.scrollTop = 0;
  });
  await page.locator('.cue[data-id="1"]').waitFor();
  const ids = await page.locator('.cue[data-id]').evaluateAll((rows) => rows.map((r) => Number(r.dataset.id)));
  assert.deepEqual(ids.slice(0, 5), [1, 2, 3, 4, 5]);
});
