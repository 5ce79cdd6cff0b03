// Benchmark (run by hand, not a test): the workshop with a 5,000-cue project in Chromium against
// the test host. Prints mount time, keystroke-to-frame in one cue's text field, frame times while
// dragging a timeline block and while the video plays, and how many rows one edit redraws.
//   VELKORA_TEST_HOST=build/tests/velkora_test_host node ui/benchmarks/workshop.bench.mjs
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startSession } from '../e2e/support.mjs';

const CUES = Number(process.env.CUES ?? 5000);
const pad = (n, w = 2) => String(n).padStart(w, '0');
const srtTime = (ms) =>
  `${pad(Math.floor(ms / 3_600_000))}:${pad(Math.floor(ms / 60_000) % 60)}:${pad(Math.floor(ms / 1000) % 60)},${pad(ms % 1000, 3)}`;

const session = await startSession();
const { page } = session;
try {
  const dir = join(session.root, 'bench');
  mkdirSync(dir, { recursive: true });
  let srt = '';
  for (let i = 0; i < CUES; i++) {
    const start = i * 2000;
    srt += `${i + 1}\n${srtTime(start)} --> ${srtTime(start + 1500)}\n字幕の行 ${i + 1} です\n\n`;
  }
  writeFileSync(join(dir, 'many.srt'), srt);
  // A video as long as the cues, so playback runs through them.
  execFileSync('/usr/bin/ffmpeg', ['-v', 'error', '-nostdin', '-y', '-f', 'lavfi', '-i', 'testsrc=size=640x360:rate=30:duration=60',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-movflags', '+faststart', join(dir, 'clip.mp4')]);

  const answers = [join(dir, 'clip.mp4'), join(dir, 'many.srt')];
  await page.route('**/__vk/invoke', async (route) => {
    const body = JSON.parse(route.request().postData() ?? '{}');
    if (String(body.cmd).startsWith('shell:dialog.')) {
      await route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: true, value: answers.shift() ?? null }) });
    } else await route.continue();
  });
  // A development-tools hook that counts, per commit, the cue rows whose element React rebuilt.
  await page.addInitScript(() => {
    const seen = new Map();
    let lastRoot = null;
    // Counts the row elements whose props object changed since the last scan.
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
  await page.goto(`${session.origin}/`);
  await page.getByRole('button', { name: '영상 열기', exact: true }).click();
  await page.locator('table.streams').waitFor();
  await page.getByRole('button', { name: '자막 파일 불러오기 (SRT/ASS/SSA/VTT)' }).click();
  await page.locator('.sidebar nav button.active', { hasText: '3. 번역' }).waitFor();

  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.95)];
  const fmt = (x) => x.toFixed(1);

  // Mount: from the click on the navigation entry to the first frame after the rows exist.
  const mounts = [];
  for (let i = 0; i < 5; i++) {
    await page.locator('.sidebar nav button', { hasText: '1. 영상 불러오기' }).click();
    await page.locator('table.streams').waitFor();
    mounts.push(
      await page.evaluate(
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
      ),
    );
  }
  console.log(`mount of ${CUES} cues: median ${fmt(median(mounts))} ms (runs ${mounts.map(fmt).join(', ')})`);

  // Keystroke to the next frame, in the text field of one cue in the middle of the list.
  // Reach the row through the search, which centres it in the list.
  await page.getByPlaceholder('찾기').fill(`字幕の行 ${Math.ceil(CUES / 2)} です`);
  await page.getByRole('button', { name: '다음 찾기' }).click();
  const field = page.locator(`.ws-right .cue[data-id="${Math.ceil(CUES / 2)}"] textarea`).first();
  await field.click();
  await page.evaluate(() => {
    window.__keyTimes = [];
    window.addEventListener(
      'keydown',
      (e) => {
        const t0 = e.timeStamp;
        requestAnimationFrame(() => setTimeout(() => window.__keyTimes.push(performance.now() - t0)));
      },
      true,
    );
  });
  for (let i = 0; i < 60; i++) await page.keyboard.type('a', { delay: 30 });
  const keys = await page.evaluate(() => window.__keyTimes);
  console.log(`keystroke to frame: median ${fmt(median(keys))} ms, p95 ${fmt(p95(keys))} ms`);

  // Rows redrawn by one edit: the commit's row elements whose props React built afresh.
  await page.evaluate(() => window.__countRows());
  await page.keyboard.type('b');
  await page.waitForTimeout(300);
  const rendered = await page.evaluate(() => {
    const r = window.__rowRenders;
    window.__rowRenders = undefined;
    return r;
  });
  console.log(`rows redrawn per commit after one keystroke: ${rendered.join(', ')} (of ${CUES})`);

  // Frame times while dragging a block and while the video plays.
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
  const block = page.locator('.tl-cue[data-id="3"]');
  await block.scrollIntoViewIfNeeded();
  const box = await block.boundingBox();
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + box.width / 2, y);
  await page.mouse.down();
  const dragFrames = frames(2000);
  const moveStart = Date.now();
  let moves = 0;
  while (Date.now() - moveStart < 1900) {
    await page.mouse.move(box.x + box.width / 2 + ((moves % 200) - 100), y);
    moves++;
  }
  await page.mouse.up();
  const df = await dragFrames;
  console.log(`drag: ${moves} moves, ${df.length} frames in 2 s, frame median ${fmt(median(df))} ms, p95 ${fmt(p95(df))} ms`);

  const playing = await page.evaluate(() => {
    const v = document.querySelector('.player video');
    if (!v) return false;
    v.muted = true;
    return v.play().then(() => true, () => false);
  });
  if (playing) {
    const pf = await frames(3000);
    const now = await page.locator('.workshop .actions.tight .time').textContent();
    console.log(`playing: ${pf.length} frames in 3 s, frame median ${fmt(median(pf))} ms, p95 ${fmt(p95(pf))} ms (at ${now})`);
  } else console.log('playing: the browser could not play the preview');
} finally {
  await session.close();
}
