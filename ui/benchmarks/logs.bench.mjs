// Benchmark: the logs page holding 3,000 entries while a chatty worker logs 200 entries a second.
// Reports frame times and the page's heap before and after.
//   VELKORA_TEST_HOST=build/src/velkora_test_host node ui/benchmarks/logs.bench.mjs [seconds]
// VELKORA_BENCH_SMOKE=1 (CI's run) logs for 2 seconds.
import { hostCaller, startSession } from '../e2e/support.mjs';

const seconds = Number(process.argv[2] ?? (process.env.VELKORA_BENCH_SMOKE === '1' ? 2 : 20));
const s = await startSession();
const { page } = s;

const call = await hostCaller(s.origin);
const log = (msg) => call('log_message', { level: 'info', source: 'bench', msg });

// The host serves 64 connections at once, the page's own among them, and a connection it has
// answered may still count for a moment: calls go a few at a time.
const BATCH = 8;
await page.goto(`${s.origin}/`);
for (let i = 0; i < 3000; i += BATCH)
  await Promise.all(Array.from({ length: Math.min(BATCH, 3000 - i) }, (_, j) => log(`채움 ${i + j} ${'x'.repeat(60)}`)));
await page.getByRole('button', { name: '로그' }).click();
await page.waitForFunction(() => /\/ (300\d)줄$/.test(document.querySelector('.log-count')?.textContent ?? ''));

const cdp = await page.context().newCDPSession(page);
const heap = async () => {
  await cdp.send('HeapProfiler.collectGarbage');
  return (await cdp.send('Runtime.getHeapUsage')).usedSize / 2 ** 20;
};
const heapBefore = await heap();
await cdp.send('Performance.enable');
const busy = async () => {
  const m = Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((x) => [x.name, x.value]));
  return { task: m.TaskDuration, script: m.ScriptDuration, layout: m.LayoutDuration + m.RecalcStyleDuration };
};
const busyBefore = await busy();

await page.evaluate(() => {
  window.__frames = [];
  let last = performance.now();
  const tick = (t) => {
    window.__frames.push(t - last);
    last = t;
    if (!window.__stop) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
});

const heapSeries = [];
const started = Date.now();
let sent = 0;
while (Date.now() - started < seconds * 1000) {
  const due = Math.floor(((Date.now() - started) / 1000) * 200);
  const batch = [];
  while (sent < due && batch.length < BATCH) batch.push(log(`워커 진행 ${sent++} ${'y'.repeat(60)}`));
  await Promise.all(batch);
  if (sent % 1000 < 10 && heapSeries.length < sent / 1000) heapSeries.push(await heap());
  await new Promise((r) => setTimeout(r, 5));
}
const frames = await page.evaluate(() => {
  window.__stop = true;
  return window.__frames.slice(5);
});
const busyAfter = await busy();
const heapAfter = await heap();
const count = await page.locator('.log-count').textContent();
frames.sort((a, b) => a - b);
const q = (p) => frames[Math.min(frames.length - 1, Math.floor(p * frames.length))].toFixed(1);
const mean = frames.reduce((a, b) => a + b, 0) / frames.length;
console.log(`entries sent: ${sent} in ${seconds} s (${(sent / seconds).toFixed(0)}/s); page shows ${count}`);
console.log(`frames: ${frames.length}, mean ${mean.toFixed(1)} ms, median ${q(0.5)} ms, p95 ${q(0.95)} ms, p99 ${q(0.99)} ms, max ${q(1)} ms`);
const per = (k) => (((busyAfter[k] - busyBefore[k]) * 1000) / seconds).toFixed(0);
console.log(`renderer main thread per second: busy ${per('task')} ms, script ${per('script')} ms, style and layout ${per('layout')} ms`);
console.log(`frames over 16.7 ms: ${frames.filter((f) => f > 16.7).length}`);
console.log(`heap: ${heapBefore.toFixed(1)} MiB before, ${heapAfter.toFixed(1)} MiB after; per 1,000 entries: ${heapSeries.map((h) => h.toFixed(1)).join(', ')}`);
await s.close();
