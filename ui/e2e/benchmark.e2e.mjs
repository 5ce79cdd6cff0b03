// The benchmark page in Chromium against the real backend: three engines of the worker's fake
// packages on a video made by FFmpeg, scored against a reference subtitle file. Two engines answer
// different texts (the qwen environment's interpreter is a wrapper with texts of its own), the third
// fails to fetch its model. The result table, its marks, the character diff, the history, loading a
// past run, export as CSV and JSON, a refused range and cancel.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, sep } from 'node:path';
import { fakes, makeVideo, modelFiles, readyEnv } from './runtimes.mjs';
import { answerDialogs, eventually, outDir, startSession } from './support.mjs';

let s, page, root, video, dialogs;
const gate = () => join(root, 'gate');

// Reference: two spoken lines (the second with a speaker note) and a line that is only a sound note.
const REFERENCE_SRT = `1
00:00:00,500 --> 00:00:01,400
今日はいい天気

2
00:00:01,600 --> 00:00:02,500
（山根）全て

3
00:00:02,600 --> 00:00:02,900
(ため息)
`;
// Speech regions of the fake detector; each engine answers one text per region.
const VAD = [[0.5, 0.9], [1.0, 1.4], [1.6, 2.5]];
const KANA_TEXTS = ['今日は', 'いい天気', '全て'];
const QWEN_TEXTS = ['今日は', 'いい天気です', 'すべて'];

// The environment's interpreter as a wrapper around Debian's Python that gives its engines texts
// of their own.
function wrappedEnv(id, texts) {
  readyEnv(root, id);
  const python = join(root, 'envs', id, 'bin', 'python3');
  rmSync(python);
  writeFileSync(python, `#!/bin/sh\nFAKE_TEXTS='${JSON.stringify(texts)}' exec /usr/bin/python3 "$@"\n`);
  chmodSync(python, 0o755);
}

before(async () => {
  root = mkdtempSync(join(tmpdir(), 'vk-e2e-bench-'));
  readyEnv(root, 'main');
  wrappedEnv('qwen', QWEN_TEXTS);
  modelFiles(root, 'sbintuitions/kana-whisper', 3090);
  modelFiles(root, 'Qwen/Qwen3-ASR-1.7B', 4481);
  modelFiles(root, 'FunAudioLLM/SenseVoiceSmall', 893);
  // installed, but its environment is missing
  modelFiles(root, 'reazon-research/reazonspeech-nemo-v2', 2363);
  mkdirSync(join(root, '자료 폴더'));
  video = join(root, '자료 폴더', '비교 클립.mkv');
  makeVideo(video);
  writeFileSync(join(root, '자료 폴더', '정답 [ja].srt'), REFERENCE_SRT);
  s = await startSession({
    root,
    env: {
      PYTHONPATH: fakes,
      FAKE_LOG: join(root, 'calls.jsonl'),
      FAKE_VAD: JSON.stringify(VAD),
      FAKE_TEXTS: JSON.stringify(KANA_TEXTS),
      // SenseVoice's model fetch waits for the gate file, then fails
      FAKE_GATE: JSON.stringify(gate()),
      FAKE_HUB_FAILS: '1000',
    },
  });
  page = s.page;
  dialogs = await answerDialogs(page);
  await page.goto(`${s.origin}/`);
});
after(async () => {
  await s?.close();
  rmSync(root, { recursive: true, force: true });
});

const nav = (label) => page.locator('.sidebar nav button', { hasText: label }).click();
const button = (name) => page.getByRole('button', { name, exact: true });
const runButton = () => page.locator('.bench-actions button').first();
const banner = () => page.locator('.banner.err');
const resultCard = () => page.locator('.bench-page section.card', { has: page.locator('table.bench') });
const historyRows = () => page.locator('.bench-page section.card', { hasText: '이전 벤치마크' }).locator('tbody tr');
const modelRow = (name) => page.locator('.bench-page tr', { has: page.locator('td', { hasText: new RegExp(`^${name}$`) }) });
const storedFiles = () => (existsSync(join(root, 'data', 'benchmarks')) ? readdirSync(join(root, 'data', 'benchmarks')).sort() : []);
const stored = (file) => JSON.parse(readFileSync(join(root, 'data', 'benchmarks', file), 'utf8'));
const texts = (locator) => locator.evaluateAll((els) => els.map((e) => e.textContent));


// How the result table writes the record's values.
const NM = '미측정';
const percent = (v, d) => (v === null ? NM : `${(v * 100).toFixed(d)}%`);
const metric = (v, d, unit) => (v === null ? NM : v.toFixed(d) + unit);
function tableRow(r) {
  const ok = (text) => (r.ok ? text : NM);
  return [
    r.engine_name + (r.ok ? '' : r.error),
    r.device + (r.gpu ?? '') + (r.cpu && r.device === 'cpu' ? r.cpu : ''),
    ok(percent(r.cer, 2)),
    ok(percent(r.cer_reading, 2)),
    ok(percent(r.wer, 1)),
    ok(metric(r.wall_s, 1, 's')),
    ok(metric(r.rtf_infer, 3, '')),
    ok(metric(r.rtf_total, 3, '')),
    ok(metric(r.vram_peak_mb, 0, ' MB')),
    ok(metric(r.ram_peak_mb, 0, ' MB')),
    (r.ok && r.ts_start_mae_ms !== null
      ? `시작 ${r.ts_start_mae_ms.toFixed(0)}ms / 종료 ${r.ts_end_mae_ms.toFixed(0)}ms (${r.ts_matched}개)`
      : NM) + r.timestamps_kind,
    r.diarization_supported ? ok(`${r.speakers}명`) : '미지원',
    ok(String(r.cues.length)),
  ];
}
const shownTable = () =>
  resultCard()
    .locator('table.bench tbody tr')
    .evaluateAll((trs) =>
      trs.map((tr) => ({
        failed: tr.className === 'failed',
        cells: Array.from(tr.cells, (td) => td.textContent),
        marked: Array.from(tr.cells, (td, i) => (td.className === 'ok' ? i : -1)).filter((i) => i >= 0),
      })),
    );

// Every successful result whose value equals the smallest one is marked, in the three marked columns.
function expectedMarks(run) {
  const columns = { cer: 2, cer_reading: 3, rtf_infer: 6 };
  const marks = run.results.map(() => []);
  for (const [field, column] of Object.entries(columns)) {
    const values = run.results.filter((r) => r.ok && r[field] !== null).map((r) => r[field]);
    if (values.length === 0) continue;
    const best = Math.min(...values);
    run.results.forEach((r, i) => r.ok && r[field] === best && marks[i].push(column));
  }
  return marks;
}

async function checkTable(run) {
  const rows = await shownTable();
  assert.deepEqual(
    rows.map((r) => r.cells),
    run.results.map(tableRow),
  );
  assert.deepEqual(
    rows.map((r) => r.failed),
    run.results.map((r) => !r.ok),
  );
  assert.deepEqual(
    rows.map((r) => r.marked),
    expectedMarks(run),
  );
}

// The lines of the comparison's columns: the heading, then per line its spans as
// [class, tooltip, text] after the time.
const columns = () =>
  resultCard()
    .locator('.cmp .cmp-col')
    .evaluateAll((cols) =>
      cols.map((col) => [
        col.querySelector('h3').textContent,
        ...Array.from(col.querySelectorAll('.cmp-line'), (line) => [
          line.querySelector('span.muted.small').textContent,
          line.textContent,
          Array.from(line.children)
            .slice(1)
            .map((span) => [span.className, span.title, span.textContent]),
        ]),
      ]),
    );

let first; // the stored record of the first run

test('without a video the page sends the user to open one', async () => {
  await nav('ASR 벤치마크');
  await page.getByText('비교할 영상을 먼저 열어주세요.').waitFor();
  assert.equal(await page.locator('.bench-page section.card', { hasText: '이전 벤치마크' }).locator('p').textContent(), '기록이 없습니다.');
  await page.locator('.bench-page .card.empty').getByRole('button', { name: '영상 열기' }).click();
  dialogs.answers.push(video);
  await button('영상 열기').click();
  await page.locator('.card h2', { hasText: '비교 클립.mkv' }).waitFor();
  await nav('ASR 벤치마크');
  await page.locator('.bench-page section.card h2', { hasText: '비교 클립.mkv' }).waitFor();
});

test('runs three engines against a reference file and follows the progress', async () => {
  await modelRow('Kana-Whisper').locator('td.ok').waitFor();
  assert.deepEqual(
    await Promise.all(
      ['SenseVoiceSmall', 'Qwen3-ASR-1.7B', 'Kana-Whisper', 'ReazonSpeech NeMo v2', 'Whisper large-v3'].map((n) =>
        modelRow(n).locator('td').nth(3).textContent(),
      ),
    ),
    ['사용 가능', '사용 가능', '사용 가능', '환경 없음', '미설치'],
  );
  assert.equal(await modelRow('Whisper large-v3').locator('input').isDisabled(), true);
  assert.equal(await page.locator('.bench-models-head span').textContent(), '선택 가능한 모델 3개 (설치·환경 준비 완료 항목)');
  assert.deepEqual(await texts(page.locator('.bench-page section.card select').first().locator('option')), ['#1 aac ']);
  assert.equal(await runButton().isDisabled(), true);
  await button('전체 선택').click();
  assert.equal(await runButton().textContent(), '벤치마크 실행 (3개)');
  assert.equal(await button('전체 선택').isDisabled(), true);

  // the reference comes from a subtitle file
  const source = page.locator('.field', { hasText: '정답 자막' }).locator('select');
  assert.equal(await source.locator('option[value="file"]').isDisabled(), true);
  // a file that cannot be read leaves the reference as it was
  dialogs.answers.push(join(root, '자료 폴더', '없는 정답.srt'));
  await button('파일 불러오기').click();
  await banner().waitFor();
  assert.equal(await source.inputValue(), 'none');
  assert.equal(await source.locator('option[value="file"]').isDisabled(), true);
  await banner().getByRole('button', { name: '닫기' }).click();
  dialogs.answers.push(join(root, '자료 폴더', '정답 [ja].srt'));
  await button('파일 불러오기').click();
  await source.locator('option[value="file"]', { hasText: '불러온 파일 (3개)' }).waitFor({ state: 'attached' });
  assert.equal(await source.inputValue(), 'file');
  assert.deepEqual(dialogs.calls.at(-1), {
    cmd: 'shell:dialog.open',
    args: {
      title: '정답 자막 불러오기',
      multiple: false,
      filters: [{ name: '정답 자막', extensions: ['srt', 'ass', 'ssa', 'vtt'] }],
      // it starts in the video's folder
      defaultPath: join(root, '자료 폴더') + sep,
    },
  });

  await page.locator('.field', { hasText: '장치' }).locator('select').first().selectOption('cpu');
  await page.getByPlaceholder('끝').fill('2.8');
  rmSync(gate(), { force: true });
  await runButton().click();

  // SenseVoice holds at its model fetch: the step has no share, so the bar is full and pulsing
  const progress = page.locator('.bench-page .progress');
  await progress.locator('.caption', { hasText: '[1/3] SenseVoiceSmall: 모델 로딩' }).waitFor();
  assert.equal(await progress.locator('.fill').getAttribute('class'), 'fill indet');
  assert.equal(await progress.locator('.fill').getAttribute('style'), 'width: 100%;');
  assert.equal(await runButton().isDisabled(), true);
  assert.equal(await button('취소').isVisible(), true);
  writeFileSync(gate(), '');

  await resultCard().waitFor();
  assert.equal(await progress.count(), 0);
  assert.equal(await button('취소').count(), 0);
  assert.equal(await banner().count(), 0);
  const files = storedFiles();
  assert.equal(files.length, 1);
  first = stored(files[0]);

  // the request as the backend kept it, and results that differ
  assert.deepEqual(
    [first.video_name, first.start_sec, first.end_sec, first.language, first.parallel, first.strip_annotations, first.reading_cer],
    ['비교 클립.mkv', null, 2.8, 'ja', false, true, true],
  );
  assert.deepEqual(first.reference.map((c) => c.text), ['今日はいい天気', '（山根）全て', '(ため息)']);
  assert.deepEqual(first.results.map((r) => [r.engine_id, r.device, r.ok]), [
    ['sensevoice-small', 'cpu', false],
    ['qwen3-asr-1.7b', 'cpu', true],
    ['kana-whisper', 'cpu', true],
  ]);
  assert.equal(first.results[0].error, 'OSError: connection reset (attempt 1)');
  assert.equal(first.reading_error, null);
  assert.deepEqual(first.results[1].cues.map((c) => c.text), QWEN_TEXTS);
  assert.deepEqual(first.results[2].cues.map((c) => c.text), KANA_TEXTS);
  assert.equal(first.results[2].cer, 0);
  assert.ok(first.results[1].cer > 0);

  assert.equal(
    await resultCard().locator('h2').first().textContent(),
    '결과 · 비교 클립.mkv · 00:00:00.000부터 00:00:02.800까지',
  );
  await checkTable(first);
  // the engine that matched the reference holds the best CER, the other does not
  const marks = (await shownTable()).map((r) => r.marked);
  assert.ok(marks[2].includes(2) && !marks[1].includes(2));
  await page.screenshot({ path: join(outDir, 'benchmark-page.png'), fullPage: true });
});

test('the diff view lays each engine beside the reference, character by character', async () => {
  assert.equal(await button('차이 보기').getAttribute('class'), 'ghost on');
  await resultCard().screenshot({ path: join(outDir, 'benchmark-result.png') });
  const time = ['00:00:00.500', '00:00:01.600', '00:00:02.600'];
  const same = (text) => ['', '', text];
  const del = (text) => ['diff-del', '정답에만 있는 글자', text];
  const ins = (text) => ['diff-ins', '모델이 추가한 글자', text];
  const rate = (n) => ['diff-cer muted small', '', ` ${n}%`];
  const none = ['muted', '', '—'];
  const line = (i, spans) => [time[i], time[i] + ' ' + spans.map((x) => x[2]).join(''), spans];
  assert.deepEqual(await columns(), [
    // the reference without its notes: the sound-only line is empty
    ['정답 자막', [time[0], `${time[0]} 今日はいい天気`, []], [time[1], `${time[1]} 全て`, []], [time[2], `${time[2]} `, []]],
    [
      'Qwen3-ASR-1.7B',
      // two engine cues in one reference line are joined by a space
      line(0, [same('今日は'), ins(' '), same('いい天気'), ins('です'), rate(43)]),
      line(1, [del('全'), ins('すべ'), same('て'), rate(150)]),
      line(2, [none]),
    ],
    [
      'Kana-Whisper',
      line(0, [same('今日は'), ins(' '), same('いい天気'), rate(14)]),
      line(1, [same('全て')]),
      line(2, [none]),
    ],
  ]);

  // hiding an engine takes its column away, not its table row
  const chips = resultCard().locator('.bench-chips label');
  assert.deepEqual(await texts(chips), ['Qwen3-ASR-1.7B', 'Kana-Whisper']);
  await chips.nth(1).click();
  assert.equal(await chips.nth(1).getAttribute('class'), 'chip off');
  assert.deepEqual((await columns()).map((c) => c[0]), ['정답 자막', 'Qwen3-ASR-1.7B']);
  assert.equal(await resultCard().locator('table.bench tbody tr').count(), 3);
  await chips.nth(1).click();
  assert.equal(await chips.nth(1).getAttribute('class'), 'chip');

  // the raw lists: the reference as it was given, every engine cue with its own time
  await button('원문 나열').click();
  const raw = (t, text) => [t, `${t} ${text}`, []];
  assert.deepEqual(await columns(), [
    ['정답 자막', raw(time[0], '今日はいい天気'), raw(time[1], '（山根）全て'), raw(time[2], '(ため息)')],
    ['Qwen3-ASR-1.7B', raw(time[0], '今日は'), raw('00:00:01.000', 'いい天気です'), raw(time[1], 'すべて')],
    ['Kana-Whisper', raw(time[0], '今日は'), raw('00:00:01.000', 'いい天気'), raw(time[1], '全て')],
  ]);
});

// One CSV line into its cells: quoted cells may hold commas and doubled quotes.
function csvCells(line) {
  const cells = [];
  const re = /("(?:[^"]|"")*"|[^,]*)(,|$)/g;
  for (let m = re.exec(line); m; m = re.exec(line)) {
    const cell = m[1];
    cells.push(cell.startsWith('"') ? cell.slice(1, -1).replaceAll('""', '"') : cell);
    if (m[2] === '') break;
  }
  return cells;
}

test('exports the shown run as CSV and JSON through the save dialog', async () => {
  const folder = join(root, '내보내기 폴더');
  mkdirSync(folder);
  const csvPath = join(folder, '결과 "1".csv');
  dialogs.answers.push(csvPath);
  await resultCard().getByRole('button', { name: 'CSV', exact: true }).click();
  await eventually(() => existsSync(csvPath));
  assert.deepEqual(dialogs.calls.at(-1), {
    cmd: 'shell:dialog.save',
    args: {
      title: '벤치마크 결과 내보내기',
      defaultPath: `benchmark_${first.created_at_ms}.csv`,
      filters: [{ name: 'CSV', extensions: ['csv'] }],
    },
  });
  const csv = readFileSync(csvPath, 'utf8');
  assert.ok(csv.startsWith('\uFEFF'));
  const lines = csv.slice(1).split('\n');
  assert.equal(lines.pop(), '');
  const header = csvCells(lines.shift());
  assert.equal(header.length, 25);
  const rows = lines.map(csvCells).map((cells) => Object.fromEntries(header.map((h, i) => [h, cells[i]])));

  // against the table: names, devices, failures and the error rates as the page shows them
  const table = await shownTable();
  assert.equal(rows.length, table.length);
  const asPercent = (cell, d) => (cell === NM ? NM : `${(Number(cell) * 100).toFixed(d)}%`);
  rows.forEach((row, i) => {
    const [name, device, cer, reading] = table[i].cells;
    const r = first.results[i];
    assert.equal(row.engine + row.error, name);
    assert.ok(device.startsWith(row.device));
    assert.equal(row.ok, String(!table[i].failed));
    if (r.ok) {
      assert.equal(asPercent(row.cer, 2), cer);
      assert.equal(asPercent(row.cer_reading, 2), reading);
    } else {
      // a failed engine is scored with no text at all; the table shows it as not measured
      assert.deepEqual([cer, reading], [NM, NM]);
      assert.deepEqual([row.cer, row.cer_reading], [r.cer.toFixed(4), NM]);
    }
    // and the values behind them, to the CSV's own precision
    const num = (v, d) => (v === null ? NM : v.toFixed(d));
    assert.deepEqual(
      [row.wall_s, row.audio_s, row.rtf_total, row.rtf_infer, row.wer, row.ts_matched, row.speakers],
      [num(r.wall_s, 3), num(r.audio_s, 3), num(r.rtf_total, 4), num(r.rtf_infer, 4), num(r.wer, 4), r.ts_matched === null ? NM : String(r.ts_matched), '미지원'],
    );
    assert.deepEqual([row.gpu, row.timestamps, row.concurrent, row.text], [NM, r.timestamps_kind, 'false', r.text]);
  });
  assert.equal(rows[2].text, '今日は いい天気 全て');

  const jsonPath = join(folder, 'result.JSON');
  dialogs.answers.push(jsonPath);
  await resultCard().getByRole('button', { name: 'JSON', exact: true }).click();
  await eventually(() => existsSync(jsonPath));
  assert.deepEqual(dialogs.calls.at(-1).args, {
    title: '벤치마크 결과 내보내기',
    defaultPath: `benchmark_${first.created_at_ms}.json`,
    filters: [{ name: 'JSON', extensions: ['json'] }],
  });
  const exported = JSON.parse(readFileSync(jsonPath, 'utf8'));
  assert.deepEqual(exported, first);
  assert.deepEqual(
    exported.results.map((r) => r.engine_name),
    table.map((row) => row.cells[0].replace(first.results[0].error, '')),
  );
  assert.equal(await banner().count(), 0);

  // into a folder that does not exist: the writer's message, and no file
  const missing = join(root, '없는 폴더', 'run.csv');
  dialogs.answers.push(missing);
  await resultCard().getByRole('button', { name: 'CSV', exact: true }).click();
  await banner().filter({ hasText: join(root, '없는 폴더') }).waitFor();
  assert.equal(existsSync(join(root, '없는 폴더')), false);
  await banner().getByRole('button', { name: '닫기' }).click();
});

test('a range the backend refuses shows its message and no result', async () => {
  await page.getByPlaceholder('시작').fill('5');
  await page.getByPlaceholder('끝').fill('2');
  await runButton().click();
  await banner().filter({ hasText: '구간이 올바르지 않습니다.' }).waitFor();
  assert.equal(await resultCard().count(), 0);
  assert.equal(await runButton().isEnabled(), true);
  assert.equal(storedFiles().length, 1);
  await banner().getByRole('button', { name: '닫기' }).click();
});

test('a parallel run without reference, the history and loading a past run', async () => {
  await page.getByPlaceholder('시작').fill('');
  await page.getByPlaceholder('끝').fill('');
  await page.locator('.field', { hasText: '정답 자막' }).locator('select').selectOption('none');
  await page.locator('.field', { hasText: '장치' }).locator('select').nth(1).selectOption('p');
  await modelRow('SenseVoiceSmall').locator('input').uncheck();
  assert.equal(await runButton().textContent(), '벤치마크 실행 (2개)');
  await runButton().click();
  await resultCard().waitFor();
  const files = storedFiles();
  assert.equal(files.length, 2);
  const second = stored(files[1]);
  assert.deepEqual([second.parallel, second.reference, second.start_sec, second.end_sec], [true, null, null, null]);
  assert.deepEqual(second.results.map((r) => [r.engine_id, r.ok, r.concurrent, r.cer]), [
    ['qwen3-asr-1.7b', true, true, null],
    ['kana-whisper', true, true, null],
  ]);
  assert.equal(await resultCard().locator('h2').first().textContent(), '결과 · 비교 클립.mkv · 00:00:00.000부터 · 동시 실행(측정값 간섭 가능)');
  await checkTable(second);
  // no reference: no diff, and the raw lists without a reference column
  assert.equal(await button('차이 보기').isDisabled(), true);
  assert.deepEqual((await columns()).map((c) => c[0]), ['Qwen3-ASR-1.7B', 'Kana-Whisper']);

  // the history, newest first
  const when = await page.evaluate((ms) => ms.map((t) => new Date(t).toLocaleString()), [second.created_at_ms, first.created_at_ms]);
  const history = await historyRows().evaluateAll((trs) => trs.map((tr) => Array.from(tr.cells, (td) => td.textContent)));
  assert.deepEqual(history, [
    [when[0], '비교 클립.mkv', 'Qwen3-ASR-1.7B, Kana-Whisper', '불러오기'],
    [when[1], '비교 클립.mkv', 'SenseVoiceSmall, Qwen3-ASR-1.7B, Kana-Whisper', '불러오기'],
  ]);

  // loading the first run shows it again, marked in the history
  await historyRows().nth(1).getByRole('button').click();
  await historyRows().nth(1).getByRole('button', { name: '표시 중' }).waitFor();
  assert.equal(await historyRows().nth(0).getByRole('button').textContent(), '불러오기');
  assert.equal(await resultCard().locator('h2').first().textContent(), '결과 · 비교 클립.mkv · 00:00:00.000부터 00:00:02.800까지');
  await checkTable(first);
  assert.equal(await button('차이 보기').isDisabled(), false);
  await button('차이 보기').click();
  assert.deepEqual((await columns()).map((c) => c[0]), ['정답 자막', 'Qwen3-ASR-1.7B', 'Kana-Whisper']);

  // an entry whose file has gone: the error shows and the shown run stays
  rmSync(join(root, 'data', 'benchmarks', files[1]));
  await historyRows().nth(0).getByRole('button').click();
  await banner().filter({ hasText: '(os error 2)' }).waitFor();
  assert.equal(await resultCard().locator('h2').first().textContent(), '결과 · 비교 클립.mkv · 00:00:00.000부터 00:00:02.800까지');
  assert.equal(await historyRows().nth(1).getByRole('button').textContent(), '표시 중');
  await banner().getByRole('button', { name: '닫기' }).click();
});

test('a run goes on when the page is left and shows up in the history on return', async () => {
  rmSync(gate(), { force: true });
  await button('전체 해제').click();
  await modelRow('SenseVoiceSmall').locator('input').check();
  await runButton().click();
  await page.locator('.bench-page .progress .caption', { hasText: '[1/1] SenseVoiceSmall: 모델 로딩' }).waitFor();
  await nav('로그');
  await nav('ASR 벤치마크');
  // a fresh page: no progress of the run that goes on, and a new run may start
  await modelRow('SenseVoiceSmall').locator('td.ok').waitFor();
  assert.equal(await page.locator('.bench-page .progress').count(), 0);
  assert.equal(await resultCard().count(), 0);
  assert.equal(await historyRows().count(), 1);
  writeFileSync(gate(), '');
  await eventually(() => storedFiles().length === 2);
  await nav('로그');
  await nav('ASR 벤치마크');
  await historyRows().nth(1).waitFor();
  assert.equal(await historyRows().nth(0).locator('td').nth(2).textContent(), 'SenseVoiceSmall');
  assert.equal(await page.locator('.bench-page .progress').count(), 0);
});

test('cancel ends a running benchmark with the backend text and stores nothing', async () => {
  await historyRows().nth(0).getByRole('button').click();
  await historyRows().nth(0).getByRole('button', { name: '표시 중' }).waitFor();
  rmSync(gate(), { force: true });
  await modelRow('SenseVoiceSmall').locator('input').check();
  await page.locator('.field', { hasText: '장치' }).locator('select').first().selectOption('cpu');
  await runButton().click();
  // a new run takes the shown run away, and its mark in the history
  await page.locator('.bench-page .progress .caption', { hasText: '[1/1] SenseVoiceSmall: 모델 로딩' }).waitFor();
  assert.equal(await resultCard().count(), 0);
  assert.deepEqual(await texts(historyRows().getByRole('button')), ['불러오기', '불러오기']);
  await button('취소').click();
  await banner().filter({ hasText: '취소되었습니다.' }).waitFor();
  assert.equal(await page.locator('.bench-page .progress').count(), 0);
  assert.equal(await runButton().isEnabled(), true);
  assert.equal(storedFiles().length, 2);
  assert.equal(await historyRows().count(), 2);
  writeFileSync(gate(), '');
});
