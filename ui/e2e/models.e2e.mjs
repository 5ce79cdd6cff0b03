// The models page in Chromium against the real backend: environment set-up from the local HTTPS
// server of the runtime tests, a model download through the worker with its fake hub package
// (progress, cancel, resume), delete with its question, the log dialog and the default engine; and
// a bulk install cancelled during its environment set-up, which leaves no half-made environment.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fakes, modelDir, modelFiles, readyEnv, runtimeServer } from './runtimes.mjs';
import { eventually, outDir, startSession } from './support.mjs';

let s, root, server;
const cancels = [];

before(async () => {
  root = mkdtempSync(join(tmpdir(), 'vk-e2e-models-'));
  server = await runtimeServer(root);
  // the first set-up's Python download is held part-way until the test releases it
  server.pointPython('hold/files/python.tar.gz?split=4096');
  readyEnv(root, 'qwen');
  // set-ups install the small requirement list of a developer worker folder
  mkdirSync(join(root, 'worker'), { recursive: true });
  writeFileSync(join(root, 'worker', 'asr_worker.py'), '');
  writeFileSync(join(root, 'worker', 'requirements-main.txt'), 'vkdemo==1.0\n');
  Object.assign(process.env, server.pipEnv, {
    PYTHONPATH: fakes,
    FAKE_LOG: join(root, 'calls.jsonl'),
    FAKE_GATE: JSON.stringify(join(root, 'gate')),
  });
  s = await startSession({ root, args: ['--runtime-sources', server.sources] });
  s.page.on('request', (r) => {
    const body = r.postData() ?? '';
    // A bridge message: the envelope {key, cmd} on the first line, the arguments after it.
    if (body.includes('"cancel_job"')) cancels.push(JSON.parse(body.slice(body.indexOf('\n') + 1)).jobId);
  });
});
after(async () => {
  await s?.close();
  server?.stop();
  rmSync(root, { recursive: true, force: true });
});

const openModels = async () => {
  await s.page.goto(`${s.origin}/`);
  await nav('모델 관리').click();
  await s.page.locator('.model-card').first().waitFor();
};
const nav = (label) => s.page.locator('.sidebar nav button').filter({ hasText: label });
const card = (id) => s.page.locator(`.model-card[data-model="${id}"]`);
const envRow = (id) => s.page.locator(`tr[data-env="${id}"]`);
const banner = () => s.page.locator('.banner.err');

test('a bulk install cancelled during its environment set-up leaves no half-made environment', async () => {
  await openModels();
  const { page } = s;
  assert.match(await page.locator('.bulk-card .muted').textContent(), /^설치됨 0 \/ 12개 · 남은 설치 대상 \d+개/);
  await page.getByRole('button', { name: '모든 모델 설치' }).click();
  assert.match(await page.locator('.question-text').textContent(), /^설치되지 않은 모델 \d+개\(약 [\d.]+GB\)를 순서대로 모두 설치할까요\?\n/);
  await page.getByRole('button', { name: '확인' }).click();
  await page.locator('.bulk-card .progress', { hasText: '전체 설치 1/' }).waitFor();
  await eventually(() => server.held('python.tar.gz'));
  await card('whisper-large-v3-turbo').locator('.progress').waitFor();
  await envRow('main').getByRole('button', { name: '취소' }).waitFor();

  // leaving and coming back finds the run and can still stop it, even before the page has its
  // model list again
  let letListsThrough;
  const listsHeld = new Promise((r) => (letListsThrough = r));
  const passed = [];
  const holdLists = (route) => {
    const through = (async () => {
      if ((route.request().postData() ?? '').includes('"list_models"')) await listsHeld;
      await route.continue();
    })();
    passed.push(through);
    return through;
  };
  await page.route('**/__vk/invoke', holdLists);
  await nav('로그').click();
  await nav('모델 관리').click();
  await page.getByRole('button', { name: '전체 설치 취소' }).click();
  await eventually(() => cancels.length >= 2);
  letListsThrough();
  await Promise.all(passed);
  await page.unroute('**/__vk/invoke', holdLists);
  server.release('python.tar.gz');
  await banner().filter({ hasText: '취소되었습니다.' }).waitFor();
  await page.getByRole('button', { name: '모든 모델 설치' }).waitFor();
  assert.deepEqual(cancels.slice(-2), ['dl-whisper-large-v3-turbo', 'env-main']);
  assert.equal(await page.locator('.banner.err', { hasText: '전체 설치 중' }).count(), 0);

  // nothing of an interpreter, no unpacking folder, no ready marker
  const leftovers = existsSync(join(root, 'envs', 'main')) ? readdirSync(join(root, 'envs', 'main')) : [];
  assert.deepEqual(
    leftovers.filter((n) => ['bin', 'lib', 'pyvenv.cfg', '.velkora-ready'].includes(n) || n.startsWith('.unpack-')),
    [],
  );
  for (const view of ['before', 'after']) {
    if (view === 'after') await openModels();
    await envRow('main').locator('.bad', { hasText: '미설치' }).waitFor();
    assert.equal(await page.locator('.bulk-card .progress').count(), 0);
    assert.equal(await card('whisper-large-v3-turbo').locator('.progress').count(), 0);
  }
});

test('sets up an environment from the local server with its progress', async () => {
  await openModels();
  const { page } = s;
  await envRow('main').getByRole('button', { name: '환경 설치' }).click();
  await envRow('main').locator('.progress').waitFor();
  await envRow('main').locator('.ok', { hasText: '설치됨' }).waitFor();
  assert.equal(await envRow('main').getByRole('button', { name: '다시 설치/복구' }).count(), 1);
  assert.ok(existsSync(join(root, 'envs', 'main', '.velkora-ready')));
  await card('sensevoice-small').locator('.small.muted', { hasText: '환경 준비됨' }).waitFor();
  // the set-ups to come use the worker deployed from the program
  rmSync(join(root, 'worker'), { recursive: true, force: true });
});

test('downloads a model with progress, cancels it, resumes it, and deletes it after asking', async () => {
  await openModels();
  const { page } = s;
  const id = 'qwen3-forced-aligner-0.6b';
  const dir = modelDir(root, 'Qwen/Qwen3-ForcedAligner-0.6B');
  await card(id).getByRole('button', { name: '설치', exact: true }).click();
  // the worker's hub call waits at the gate while the test fills the folder
  await card(id).locator('.progress', { hasText: ' / 1751 MB' }).waitFor();
  await eventually(() => existsSync(join(root, 'calls.jsonl')) && readFileSync(join(root, 'calls.jsonl'), 'utf8').includes('Qwen3-ForcedAligner'));
  modelFiles(root, 'Qwen/Qwen3-ForcedAligner-0.6B', 700);
  const bar = card(id).locator('.progress', { hasText: '700 / 1751 MB' });
  await bar.waitFor();
  assert.match(await bar.locator('.fill').getAttribute('style'), /^width: 39\.9\d*%;$/);
  assert.equal(await bar.locator('.caption').textContent(), '700 / 1751 MB');

  cancels.length = 0;
  await card(id).getByRole('button', { name: '취소' }).click();
  await banner().filter({ hasText: '취소되었습니다.' }).waitFor();
  assert.deepEqual(cancels, [`dl-${id}`, 'env-qwen']);
  await card(id).locator('.model-status', { hasText: '불완전 (700 MB)' }).waitFor();

  modelFiles(root, 'Qwen/Qwen3-ForcedAligner-0.6B', 1751);
  writeFileSync(join(root, 'gate'), '');
  await card(id).getByRole('button', { name: '이어받기' }).click();
  await card(id).locator('.model-status.ok', { hasText: '설치됨 (1751 MB)' }).waitFor();
  assert.equal(await card(id).getByRole('button', { name: '설치', exact: true }).isDisabled(), true);
  await page.screenshot({ path: join(outDir, 'models-page.png'), fullPage: true });

  await card(id).getByRole('button', { name: '삭제' }).click();
  assert.equal(await page.locator('.question-text').textContent(), 'Qwen3-ForcedAligner-0.6B 모델 파일(1751 MB)을 삭제할까요?');
  await page.getByRole('button', { name: '취소' }).last().click();
  assert.equal(await page.locator('.question-text').count(), 0);
  assert.ok(existsSync(dir));
  await card(id).getByRole('button', { name: '삭제' }).click();
  await page.getByRole('button', { name: '확인' }).click();
  await card(id).locator('.model-status', { hasText: '미설치' }).waitFor();
  assert.equal(existsSync(dir), false);

  // A download that ends with far too little on disk is a failure, with the reason.
  await card(id).getByRole('button', { name: '설치', exact: true }).click();
  await banner()
    .filter({ hasText: '다운로드가 끝났지만 모델이 설치되지 않았습니다: 받은 파일 0 MB가 필요한 크기 1751 MB의 85%에 못 미칩니다.' })
    .waitFor();
  await card(id).locator('.model-status', { hasText: '미설치' }).waitFor();
});

test('shows a model log in its dialog', async () => {
  await openModels();
  const { page } = s;
  writeFileSync(join(root, 'data', 'logs', 'kana-whisper.log'), 'Traceback <b>x</b>\nOSError: 디스크');
  await card('kana-whisper').getByRole('button', { name: '실행 로그' }).click();
  await page.getByRole('heading', { name: 'kana-whisper 로그' }).waitFor();
  assert.equal(await page.locator('.model-log').textContent(), 'Traceback <b>x</b>\nOSError: 디스크');
  await page.locator('.modal').click({ position: { x: 5, y: 5 } });
  assert.equal(await page.locator('.model-log').count(), 0);
  await card('sensevoice-small').getByRole('button', { name: '실행 로그' }).click();
  assert.equal(await page.locator('.model-log').textContent(), '(로그 없음)');
  await page.locator('.modal').getByRole('button', { name: '닫기' }).click();
});

test('the default engine is stored, and automatic choice clears it', async () => {
  await openModels();
  const { page } = s;
  const select = page.locator('.default-engine select');
  await select.locator('option[value="kana-whisper"]').waitFor({ state: 'attached' });
  assert.equal(await select.locator('option[value="kana-whisper"]').textContent(), 'Kana-Whisper (미설치)');
  assert.equal(await select.locator('option[value="qwen3-forced-aligner-0.6b"]').count(), 0);
  await select.selectOption('kana-whisper');
  const stored = () => JSON.parse(readFileSync(join(root, 'data', 'settings.json'), 'utf8')).default_engine;
  await eventually(() => existsSync(join(root, 'data', 'settings.json')) && stored() === 'kana-whisper');
  await openModels();
  await page.waitForFunction(() => document.querySelector('.default-engine select')?.value === 'kana-whisper');
  await select.selectOption('');
  await eventually(() => stored() === null);
});
