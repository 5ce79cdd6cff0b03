// Benchmark: the workshop in Chromium against the test host, at one or more list lengths measured
// in interleaved rounds (each round opens every length afresh), so typing at a long list is read
// as a ratio to the first length within one run. Per length it prints the mount of the page; the
// keystroke in one cue's text field to the next frame and to the end of its edit's script work,
// with the script and the style-and-layout time each keystroke costs; how many rows one keystroke
// redraws; and the frames while a timeline block is dragged and while the video plays.
//   VELKORA_TEST_HOST=build/src/velkora_test_host node ui/benchmarks/workshop.bench.mjs \
//     [cues ...] [--rounds N] [--keys N] [--page DIR ...] [--profile DIR]
// --page serves the page's script and style sheet from a built folder (vite build's dist) instead
// of the host's own; with several, each is one side and all are measured in the same rounds.
// --profile writes a CPU profile of each typing run there (open it in the browser's developer
// tools) and prints the functions with the most samples. VELKORA_BENCH_SMOKE=1 runs one short
// round on a short list.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { extname, join } from 'node:path';
import { parseArgs } from 'node:util';
import { answerDialogs, startSession } from '../e2e/support.mjs';

const smoke = process.env.VELKORA_BENCH_SMOKE === '1';
const { values: opts, positionals } = parseArgs({
  allowPositionals: true,
  options: {
    rounds: { type: 'string', default: smoke ? '1' : '3' },
    keys: { type: 'string', default: smoke ? '5' : '40' },
    page: { type: 'string', multiple: true },
    profile: { type: 'string' },
  },
});
const sizes = positionals.length > 0 ? positionals.map(Number) : smoke ? [20] : [50, 5000, 20000];
const rounds = Number(opts.rounds);
const keyCount = Number(opts.keys);
// One side per page folder; null is the page the host embeds.
const sides = opts.page ?? [null];
const dragMs = smoke ? 500 : 2000;
const playMs = smoke ? 500 : 3000;

const pad = (n, w = 2) => String(n).padStart(w, '0');
const srtTime = (ms) =>
  `${pad(Math.floor(ms / 3_600_000))}:${pad(Math.floor(ms / 60_000) % 60)}:${pad(Math.floor(ms / 1000) % 60)},${pad(ms % 1000, 3)}`;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.95)];
const fmt = (x) => (x === undefined ? '-' : x.toFixed(1));

const session = await startSession();
const { page, origin } = session;
try {
  const dir = join(session.root, 'bench');
  mkdirSync(dir, { recursive: true });
  const srtOf = new Map();
  for (const n of sizes) {
    let srt = '';
    for (let i = 0; i < n; i++) {
      const start = i * 2000;
      srt += `${i + 1}\n${srtTime(start)} --> ${srtTime(start + 1500)}\n字幕の行 ${i + 1} です\n\n`;
    }
    srtOf.set(n, join(dir, `cues-${n}.srt`));
    writeFileSync(srtOf.get(n), srt);
  }
  // A video as long as the longest list (a cue every two seconds), so that it plays under the
  // edited cue as a real project's video does; one grey picture, which takes seconds to make.
  const clip = join(dir, 'clip.mp4');
  const clipSeconds = Math.max(60, 2 * Math.max(...sizes) + 10);
  execFileSync('/usr/bin/ffmpeg', ['-v', 'error', '-nostdin', '-y', '-f', 'lavfi', '-i', `color=c=gray:size=320x180:rate=2:duration=${clipSeconds}`,
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-movflags', '+faststart', clip]);

  const dialogs = await answerDialogs(page);
  // The page's script and style sheet from the side being measured (a build holds one of each);
  // the document stays the host's, whose media the video element may play.
  let pageDir = null;
  const types = { '.js': 'text/javascript', '.css': 'text/css' };
  await page.route(`${origin}/assets/**`, async (route) => {
    const ext = extname(new URL(route.request().url()).pathname);
    const name = pageDir && readdirSync(join(pageDir, 'assets')).find((f) => extname(f) === ext);
    if (name) await route.fulfill({ contentType: types[ext], body: readFileSync(join(pageDir, 'assets', name)) });
    else await route.fallback();
  });

  // A development-tools hook that counts, per commit, the cue rows whose element React rebuilt.
  await page.addInitScript(() => {
    const seen = new Map();
    let lastRoot = null;
    const scan = (root) => {
      let n = 0;
      const stack = [root.current];
      while (stack.length) {
        const f = stack.pop();
        const props = f.memoizedProps;
        if (f.tag === 5 && props && props['data-id'] !== undefined && String(props.className).startsWith('cue')) {
          if (seen.get(props['data-id']) !== props) n++;
          seen.set(props['data-id'], props);
        }
        if (f.sibling) stack.push(f.sibling);
        if (f.child) stack.push(f.child);
      }
      return n;
    };
    window.__countRows = () => {
      scan(lastRoot);
      window.__rowRenders = [];
    };
    window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
      supportsFiber: true,
      renderers: new Map(),
      inject: () => 1,
      onCommitFiberUnmount() {},
      onCommitFiberRoot(_id, root) {
        lastRoot = root;
        if (window.__rowRenders) window.__rowRenders.push(scan(root));
      },
    };
  });

  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  if (opts.profile) {
    mkdirSync(opts.profile, { recursive: true });
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
  }

  const frames = (ms) =>
    page.evaluate(
      (dur) =>
        new Promise((resolve) => {
          const times = [];
          let last = performance.now();
          const end = last + dur;
          const step = (t) => {
            times.push(t - last);
            last = t;
            if (t < end) requestAnimationFrame(step);
            else resolve(times);
          };
          requestAnimationFrame(step);
        }),
      ms,
    );

  // The functions with the most samples of a CPU profile, by their own time.
  const topOf = (profile, count = 8) => {
    const self = new Map();
    const byId = new Map(profile.nodes.map((n) => [n.id, n]));
    for (const id of profile.samples) {
      const { functionName, url, lineNumber, columnNumber } = byId.get(id).callFrame;
      const name = `${functionName || '(anonymous)'} ${url.split('/').pop()}:${lineNumber + 1}:${columnNumber + 1}`;
      self.set(name, (self.get(name) ?? 0) + 1);
    }
    const total = profile.samples.length;
    return [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, count).map(([name, n]) => `${((100 * n) / total).toFixed(1)}% ${name}`);
  };

  // One length on one side: load the page, import the cues, open the workshop and measure.
  const measure = async (side, n, label) => {
    pageDir = side;
    const out = {};
    await page.goto(`${origin}/`);
    dialogs.answers.push(clip, srtOf.get(n));
    await page.getByRole('button', { name: '영상 열기', exact: true }).click();
    await page.locator('table.streams').waitFor();
    await page.getByRole('button', { name: '자막 파일 불러오기 (SRT/ASS/SSA/VTT)' }).click();
    await page.locator('.sidebar nav button.active', { hasText: '3. 번역' }).waitFor();

    // Mount: from the click on the navigation entry to the first frame after the rows exist.
    out.mount = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const t0 = performance.now();
          Array.from(document.querySelectorAll('.sidebar nav button')).find((b) => b.textContent.includes('4. 자막 작업실')).click();
          const check = () => {
            if (document.querySelector('.ws-right .cue[data-id]') && document.querySelector('.tl-cue')) {
              requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0)));
            } else requestAnimationFrame(check);
          };
          check();
        }),
    );

    // Keystroke to the next frame, in the text field of one cue in the middle of the list. The
    // search centres its row; the find text is cleared again so that only the edit is timed.
    const mid = Math.ceil(n / 2);
    await page.getByPlaceholder('찾기').fill(`字幕の行 ${mid} です`);
    await page.getByRole('button', { name: '다음 찾기' }).click();
    await page.getByPlaceholder('찾기').fill('');
    const field = page.locator(`.ws-right .cue[data-id="${mid}"] textarea`).first();
    await field.click();
    // Two figures per key: to the next frame, and to the end of the script work of its edit (the
    // input event and the microtasks that React flushes its update in).
    await page.evaluate(() => {
      window.__keyTimes = [];
      window.__commitTimes = [];
      window.addEventListener(
        'keydown',
        (e) => {
          const t0 = e.timeStamp;
          const done = () => queueMicrotask(() => window.__commitTimes.push(performance.now() - t0));
          // The field keeps its input event to itself; this listener follows the field's own.
          e.target.addEventListener('input', done, { once: true });
          requestAnimationFrame(() => setTimeout(() => window.__keyTimes.push(performance.now() - t0)));
        },
        true,
      );
    });
    const before = await metrics();
    if (opts.profile) await cdp.send('Profiler.start');
    for (let i = 0; i < keyCount; i++) await page.keyboard.type('a', { delay: 30 });
    await page.waitForTimeout(100);
    if (opts.profile) {
      const { profile } = await cdp.send('Profiler.stop');
      writeFileSync(join(opts.profile, `typing-${label}-${n}.cpuprofile`), JSON.stringify(profile));
      console.log(`  profile of typing, ${label}, ${n} cues:\n    ${topOf(profile).join('\n    ')}`);
    }
    const after = await metrics();
    out.keys = await page.evaluate(() => window.__keyTimes);
    out.commits = await page.evaluate(() => window.__commitTimes);
    out.script = ((after.ScriptDuration - before.ScriptDuration) * 1000) / keyCount;
    out.layout = ((after.LayoutDuration + after.RecalcStyleDuration - before.LayoutDuration - before.RecalcStyleDuration) * 1000) / keyCount;
    const typed = (await field.inputValue()).split('a').length - 1;
    if (typed !== keyCount) throw new Error(`${typed} of ${keyCount} keystrokes reached the text field`);

    // Rows redrawn by one edit: the commit's row elements whose props React built afresh.
    await page.evaluate(() => window.__countRows());
    await page.keyboard.type('b');
    await page.waitForTimeout(300);
    out.rows = await page.evaluate(() => {
      const r = window.__rowRenders;
      window.__rowRenders = undefined;
      return r.reduce((a, b) => a + b, 0);
    });

    // Frames while dragging the block of the selected cue, which the timeline has scrolled to.
    const block = page.locator(`.tl-cue[data-id="${mid}"]`);
    await block.scrollIntoViewIfNeeded();
    const box = await block.boundingBox();
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + box.width / 2, y);
    await page.mouse.down();
    const dragFrames = frames(dragMs);
    const moveStart = Date.now();
    let moves = 0;
    while (Date.now() - moveStart < dragMs - 100) {
      await page.mouse.move(box.x + box.width / 2 + ((moves % 200) - 100), y);
      moves++;
    }
    await page.mouse.up();
    out.drag = await dragFrames;
    out.moves = moves;

    const video = page.locator('.player video');
    await video.waitFor();
    out.playing = await video.evaluate((v) => {
      v.muted = true;
      return v.play().then(
        () => true,
        () => false,
      );
    });
    out.play = out.playing ? await frames(playMs) : [];
    await video.evaluate((v) => v.pause());
    return out;
  };

  const labelOf = (side) => (side === null ? 'host' : side);
  const results = new Map();
  for (let r = 0; r < rounds; r++) {
    // Alternate the order so that neither side nor length always runs first in a round.
    const order = sides.flatMap((side) => sizes.map((n) => [side, n]));
    if (r % 2 === 1) order.reverse();
    for (const [side, n] of order) {
      const label = `${labelOf(side)} ${n}`;
      const m = await measure(side, n, sides.indexOf(side));
      const all = results.get(label) ?? { keys: [], commits: [], script: [], layout: [], mount: [], rows: [], drag: [], moves: 0, play: [] };
      all.keys.push(...m.keys);
      all.commits.push(...m.commits);
      all.script.push(m.script);
      all.layout.push(m.layout);
      all.mount.push(m.mount);
      all.rows.push(m.rows);
      all.drag.push(...m.drag);
      all.moves += m.moves;
      all.play.push(...m.play);
      results.set(label, all);
      console.log(`round ${r + 1}, ${label} cues: keystroke to frame median ${fmt(median(m.keys))} ms, to its edit ${fmt(median(m.commits))} ms`);
    }
  }

  for (const side of sides) {
    console.log(`\n${labelOf(side)}: ${rounds} round(s) of ${keyCount} keystrokes per length`);
    const first = results.get(`${labelOf(side)} ${sizes[0]}`);
    for (const n of sizes) {
      const a = results.get(`${labelOf(side)} ${n}`);
      console.log(
        `${String(n).padStart(6)} cues: keystroke to frame median ${fmt(median(a.keys))} ms, p95 ${fmt(p95(a.keys))} ms ` +
          `(×${(median(a.keys) / median(first.keys)).toFixed(2)} of ${sizes[0]}); to its edit median ${fmt(median(a.commits))} ms ` +
          `(×${(median(a.commits) / median(first.commits)).toFixed(2)}); per keystroke script ${fmt(median(a.script))} ms, ` +
          `style and layout ${fmt(median(a.layout))} ms; rows redrawn by one keystroke ${median(a.rows)}; mount ${fmt(median(a.mount))} ms; ` +
          `drag ${a.moves} moves, frame median ${fmt(median(a.drag))} ms, p95 ${fmt(p95(a.drag))} ms; ` +
          (a.play.length ? `playing frame median ${fmt(median(a.play))} ms, p95 ${fmt(p95(a.play))} ms` : 'the preview did not play'),
      );
    }
  }
  if (sides.length > 1) {
    console.log('\nkeystroke to frame, each side against the first:');
    for (const n of sizes) {
      const ratio = (s, k) => (median(results.get(`${labelOf(s)} ${n}`)[k]) / median(results.get(`${labelOf(sides[0])} ${n}`)[k])).toFixed(2);
      const ratios = sides.slice(1).map((s) => `${labelOf(s)} ×${ratio(s, 'keys')} (to its edit ×${ratio(s, 'commits')})`);
      console.log(`${String(n).padStart(6)} cues: ${ratios.join(', ')}`);
    }
  }
} finally {
  await session.close();
}
