// Benchmark: the cue model in Chromium with a 5,000-cue project open in the real frame. Measures
// the time from updateCue to the next paint, undo and redo to the next paint, and the heap that a
// full undo history (100 steps) holds.
//   node ui/benchmarks/state.bench.mjs [cues]
// VELKORA_BENCH_SMOKE=1 (CI's run) opens 50 cues.
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { build } from 'vite';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..');
const cues = Number(process.argv[2] ?? (process.env.VELKORA_BENCH_SMOKE === '1' ? 50 : 5000));
const out = mkdtempSync(join(tmpdir(), 'vk-bench-'));

await build({
  root: ui,
  configFile: join(ui, 'vite.config.ts'),
  logLevel: 'warn',
  build: { outDir: out, emptyOutDir: true, rollupOptions: { input: join(ui, 'benchmarks', 'state.html') } },
});

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
const server = createServer((req, res) => {
  try {
    const path = join(out, decodeURIComponent(new URL(req.url, 'http://x').pathname));
    const body = readFileSync(path);
    res.writeHead(200, { 'Content-Type': types[extname(path)] ?? 'application/octet-stream' });
    res.end(body);
  } catch {
    res.writeHead(404).end();
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--js-flags=--expose-gc', '--enable-precise-memory-info'],
});
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${origin}/benchmarks/state.html?cues=${cues}`);
  await page.waitForFunction((n) => window.__bench?.project?.cues.length === n, cues);
  // The workshop is shown when the start-up project opens.
  const result = await page.evaluate(async (n) => {
    const app = () => window.__bench;
    const paint = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const heap = async () => {
      for (let i = 0; i < 3; i++) {
        window.gc();
        await paint();
      }
      return performance.memory.usedJSHeapSize;
    };
    // React renders in a task of its own after the call; a forced layout after it stands for the
    // work before the paint, the next animation frame for the paint itself (frame-aligned).
    const work = [];
    const timed = async (fn) => {
      const t0 = performance.now();
      fn();
      await new Promise((resolve) => setTimeout(resolve, 0));
      void document.body.offsetHeight;
      work.push(performance.now() - t0);
      await paint();
      return performance.now() - t0;
    };
    const stats = (xs) => {
      const s = [...xs].sort((a, b) => a - b);
      return { median: s[Math.floor(s.length / 2)], p95: s[Math.floor(s.length * 0.95)], max: s[s.length - 1] };
    };
    await paint();
    const base = await heap();
    // 120 edits of different cues, each its own step (no coalescing between different keys).
    const edits = [];
    work.length = 0;
    for (let i = 0; i < 120; i++) {
      const id = 1 + ((i * 37) % n);
      edits.push(await timed(() => app().updateCue(id, { text: `편집 ${i}` })));
    }
    const editWork = stats(work);
    const full = await heap();
    work.length = 0;
    const undos = [];
    for (let i = 0; i < 100; i++) undos.push(await timed(() => app().undo()));
    const redos = [];
    for (let i = 0; i < 100; i++) redos.push(await timed(() => app().redo()));
    const undoWork = stats(work);
    return { editWork, undoWork, edits: stats(edits), undos: stats(undos), redos: stats(redos), historyBytes: full - base, canUndo: app().canUndo };
  }, cues);
  const ms = (s) => `median ${s.median.toFixed(1)} ms, p95 ${s.p95.toFixed(1)} ms, max ${s.max.toFixed(1)} ms`;
  console.log(`${cues} cues`);
  console.log(`updateCue, render and layout: ${ms(result.editWork)}`);
  console.log(`undo/redo, render and layout: ${ms(result.undoWork)}`);
  console.log(`updateCue to next paint: ${ms(result.edits)}`);
  console.log(`undo to next paint:      ${ms(result.undos)}`);
  console.log(`redo to next paint:      ${ms(result.redos)}`);
  console.log(`heap held by a full history (100 steps): ${(result.historyBytes / 1024 / 1024).toFixed(2)} MiB`);
} finally {
  await browser.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
}
