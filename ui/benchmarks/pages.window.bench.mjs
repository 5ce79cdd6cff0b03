// Benchmark: entering and leaving the translation page and the workshop
// with a long project, in the real window (WebKitGTK, driven through its WebDriver). For each size
// the program starts with the project on its command line; each round goes settings → translation →
// settings → workshop → settings, so both pages' figures come from the same run, interleaved. A
// figure is the time from the click on the sidebar entry to the first frame after the page showed
// its first row (entering) or its heading (leaving to the settings page).
//   xvfb-run -a -s "-screen 0 1600x1000x24" env VELKORA_TEST_WINDOW=build/src/velkora_test_window \
//     node ui/benchmarks/pages.window.bench.mjs [cues ...]
// VELKORA_BENCH_SMOKE=1 (CI's run) makes one round with 200 cues.
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openDriver } from '../../tests/e2e/webdriver.mjs';
import { layoutProject, writeJson } from '../e2e/projects.mjs';

const exe = process.env.VELKORA_TEST_WINDOW;
const smoke = process.env.VELKORA_BENCH_SMOKE === '1';
const SIZES = process.argv.slice(2).map(Number).filter((n) => n > 0);
const ROUNDS = Number(process.env.ROUNDS ?? (smoke ? 1 : 7));

// Clicks the sidebar entry and answers the milliseconds until the frame after `ready` appeared.
const TIMED_VISIT = `
  const [label, ready] = arguments;
  const done = arguments[arguments.length - 1];
  const entry = [...document.querySelectorAll('.sidebar nav button')].find((b) => b.textContent.includes(label));
  const t0 = performance.now();
  entry.click();
  const check = () => {
    if (document.querySelector(ready)) requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));
    else setTimeout(check, 5);
  };
  check();`;

const PAGES = {
  translation: ['3. 번역', '.translate-page .cues .cue:not(.head)'],
  workshop: ['4. 자막 작업실', '.ws-right .cue[data-id]'],
  settings: ['설정', '.page h1'],
};

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const range = (xs) => `${Math.round(Math.min(...xs))}–${Math.round(Math.max(...xs))}`;

const root = mkdtempSync(join(tmpdir(), 'vk-pages-bench-'));
copyFileSync(exe, join(root, 'velkora'));
const d = await openDriver({ root, outDir: root, prefix: 'bench' });
try {
  for (const cues of SIZES.length > 0 ? SIZES : smoke ? [200] : [5000, 20000]) {
    const path = writeJson(join(root, `p${cues}.velkora.json`), layoutProject(cues));
    await d.startProgram([path]);
    d.placeWindow(1280, 800);
    await d.on('/timeouts', 'POST', { script: 600_000 });
    await d.until('the project', () => d.css('.ws-right .cue[data-id="1"]'));
    const visit = (page) => d.on('/execute/async', 'POST', { script: TIMED_VISIT, args: PAGES[page] });
    const times = { enter: { translation: [], workshop: [] }, leave: { translation: [], workshop: [] } };
    await visit('settings');
    for (let round = 0; round < ROUNDS; round++) {
      for (const page of ['translation', 'workshop']) {
        times.enter[page].push(await visit(page));
        times.leave[page].push(await visit('settings'));
      }
    }
    console.log(`\n${cues} cues, ${ROUNDS} rounds (ms: median, range; ratio: median of the rounds' translation / workshop)`);
    for (const what of ['enter', 'leave']) {
      const [t, w] = [times[what].translation, times[what].workshop];
      const ratios = t.map((x, i) => x / w[i]);
      console.log(
        `  ${what}: translation ${Math.round(median(t))} (${range(t)}), workshop ${Math.round(median(w))} (${range(w)}),` +
          ` ratio ${median(ratios).toFixed(2)} (${Math.min(...ratios).toFixed(2)}–${Math.max(...ratios).toFixed(2)})`,
      );
    }
    await d.endProgram();
  }
} finally {
  await d.stop();
  rmSync(root, { recursive: true, force: true });
}
