// The translation page in Chromium against the real backend: DeepL answered by the scripted HTTPS
// server on 127.0.0.1 (key saved, used and deleted; a failed batch and its retry; cancel; a result
// that comes back after another project was opened) and the local model through the real worker
// with the fake engine packages.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fakes, modelFiles, readyEnv } from './runtimes.mjs';
import { scriptedServer } from './services.mjs';
import { deliver, eventually, outDir, startSession } from './support.mjs';

const KEY = 'vk-deepl-0f3a9c:fx';
const JA = ['おはよう', 'こんにちは', 'こんばんは', 'ありがとう', 'すみません', 'さようなら', 'はい', 'いいえ', 'お願いします', 'いただきます', 'ごちそうさま', 'おやすみ', '行ってきます', 'ただいま'];

let s, root, server;
// Every bridge message of the page: the command and its arguments' text.
const sent = [];

const cue = (id, text, translation = null) => ({ id, start_ms: id * 1000, end_ms: id * 1000 + 800, text, translation, speaker: null });
let created = 1_700_000_000_000;
function projectFile(name, cues, source = 'ja') {
  const path = join(root, `${name}.velkora.json`);
  created += 1000;
  writeFileSync(
    path,
    JSON.stringify({
      schema_version: 1, name, created_at_ms: created, updated_at_ms: created, video: null,
      source_language: source, target_language: null, cues,
    }),
  );
  return path;
}

before(async () => {
  root = mkdtempSync(join(tmpdir(), 'vk-e2e-tr-'));
  server = await scriptedServer(join(root, 'deepl'));
  // The local model: the main environment on Debian's Python, the model's files, the fake packages.
  readyEnv(root, 'main');
  modelFiles(root, 'facebook/nllb-200-distilled-600M', 2370);
  s = await startSession({
    root,
    env: { ...server.hostEnv, PYTHONPATH: fakes, FAKE_LOG: join(root, 'calls.jsonl') },
  });
  await s.page.route('**/__vk/invoke', async (route) => {
    const text = route.request().postData() ?? '';
    const cut = text.indexOf('\n');
    sent.push({ cmd: JSON.parse(cut < 0 ? text : text.slice(0, cut)).cmd, args: cut < 0 ? '' : text.slice(cut + 1) });
    await route.continue();
  });
});
after(async () => {
  await s?.close();
  server?.stop();
  rmSync(root, { recursive: true, force: true });
});

// Opens a project the way a user does without a dialog (dropping its file), then the page. The
// frame is loaded once; each test starts from the page mounted afresh.
async function openOnPage(name, cues, source = 'ja') {
  const { page } = s;
  if (!page.url().startsWith(s.origin)) {
    await page.goto(`${s.origin}/`);
    await page.locator('.tb-ver').waitFor();
  }
  await deliver(page, 'shell:drag-drop', { paths: [projectFile(name, cues, source)], position: { x: 5, y: 5 } });
  await page.locator('.side-project', { hasText: name }).waitFor();
  await page.getByRole('button', { name: '3. 번역' }).click();
  await page.locator('.translate-page select option[value="deepl"]').waitFor({ state: 'attached' });
}

// The script answers request n with entry n: these entries answer the next requests, in order.
const scriptNext = (...entries) => server.setScript([...Array(server.count()).fill({ echo: 'deepl' }), ...entries]);

// Waits until the server has taken n requests.
async function untilRequests(n) {
  await eventually(() => server.count() >= n);
  assert.equal(server.count(), n);
}

const page = () => s.page;
const tp = () => s.page.locator('.translate-page');
const keyField = () => tp().locator('input[type="password"]');
const inPage = (name) => tp().getByRole('button', { name, exact: true });
const mainButton = () => tp().locator('.tr-runbar .actions button').first();
const retryButton = () => inPage('실패 항목 재시도');
const status = () => tp().locator('.tr-runbar > span').first().textContent();
const translations = () => tp().locator('.cue:not(.head) > div > textarea').evaluateAll((els) => els.map((e) => e.value));
const marks = () => tp().locator('.cue:not(.head) small.bad').allTextContents();
const errBanner = () => s.page.locator('.banner.err');
async function dismissError(text) {
  await errBanner().filter({ hasText: text }).waitFor();
  await errBanner().getByRole('button', { name: '닫기' }).click();
}
const idle = () => inPage('취소').waitFor({ state: 'detached' });

const providerSelect = () => tp().locator('.field select').nth(2);
async function chooseProvider(id) {
  await providerSelect().selectOption(id);
  assert.equal(await providerSelect().inputValue(), id);
}

async function saveKey(typed) {
  await keyField().fill(typed);
  await inPage('저장').click();
}

// DeepL chosen, with the key saved when it is not.
async function useDeepl() {
  await chooseProvider('deepl');
  if ((await inPage('삭제').count()) === 0) await saveKey(KEY);
  await inPage('삭제').waitFor();
}

// Starts the main action with its first request held `seconds` at the server; resolves once the
// request is there, with the number of requests before it.
async function startHeld(seconds) {
  const first = server.count();
  scriptNext({ echo: 'deepl', delay: seconds }, { echo: 'deepl' });
  await mainButton().click();
  await untilRequests(first + 1);
  return first;
}

test('DeepL: the key is saved, used for a run and deleted; it never comes back to the page', async () => {
  await openOnPage('인사말', JA.slice(0, 3).map((t, i) => cue(i + 1, t)));
  await chooseProvider('deepl');
  assert.equal(await keyField().getAttribute('placeholder'), '키 입력');
  assert.equal(await mainButton().isDisabled(), true, 'DeepL without a key cannot run');

  // White space alone reaches the backend, which refuses it; the field keeps what was typed.
  await saveKey('   ');
  await dismissError('올바르지 않은 API 키입니다.');
  assert.equal(await keyField().inputValue(), '   ');

  await saveKey(`  ${KEY}  `);
  await tp().locator('input[placeholder="저장됨"]').waitFor();
  assert.equal(await keyField().inputValue(), '');
  assert.equal(await keyField().getAttribute('type'), 'password');
  assert.equal(await keyField().getAttribute('autocomplete'), 'off');
  await inPage('삭제').waitFor();

  assert.equal(await mainButton().textContent(), '전체 번역');
  const before = server.count();
  await mainButton().click();
  await idle();
  assert.deepEqual(await translations(), ['D:おはよう', 'D:こんにちは', 'D:こんばんは']);
  assert.equal(await status(), '번역 3 / 3');
  assert.equal(server.count(), before + 1);
  const req = server.request(before);
  assert.equal(req.head[0], 'POST /v2/translate HTTP/1.1');
  assert.ok(req.head.includes(`Authorization: DeepL-Auth-Key ${KEY}`), req.head.join('\n'));
  assert.deepEqual(req.json, { source_lang: 'JA', target_lang: 'KO', text: ['おはよう', 'こんにちは', 'こんばんは'] });
  await page().screenshot({ path: join(outDir, 'translate-page.png'), fullPage: true });

  // A translation emptied in the table is untranslated again: the run takes only that cue.
  const second = tp().locator('.cue:not(.head) > div > textarea').nth(1);
  await second.fill('');
  assert.equal(await second.getAttribute('placeholder'), '(번역 없음)');
  assert.equal(await status(), '번역 2 / 3');
  assert.equal(await mainButton().textContent(), '미번역 1개 번역');
  await mainButton().click();
  await idle();
  assert.deepEqual(await translations(), ['D:おはよう', 'D:こんにちは', 'D:こんばんは']);
  assert.deepEqual(server.request(before + 1).json, {
    context: 'おはよう',
    source_lang: 'JA',
    target_lang: 'KO',
    text: ['こんにちは'],
  });

  // Deleted: the field asks for a key again and the run cannot start.
  await inPage('삭제').click();
  await tp().locator('input[placeholder="키 입력"]').waitFor();
  assert.equal(await inPage('삭제').count(), 0);
  assert.equal(await mainButton().isDisabled(), true);
  assert.equal(server.count(), before + 2);

  // The key left the page once, in set_api_key, and nowhere else: not in another message, the
  // page's storage or the log.
  const withKey = sent.filter((m) => m.args.includes(KEY));
  assert.deepEqual(withKey.map((m) => m.cmd), ['set_api_key']);
  assert.deepEqual(JSON.parse(withKey[0].args), { provider: 'deepl', key: `  ${KEY}  ` });
  assert.equal(await page().evaluate((k) => JSON.stringify({ ...localStorage }).includes(k), KEY), false);
  assert.equal(await page().evaluate((k) => document.documentElement.outerHTML.includes(k), KEY), false);
  // Nor any file of the data folder (settings, log, recovery): the key lives in the credential store.
  const files = readdirSync(join(root, 'data'), { recursive: true, withFileTypes: true }).filter((e) => e.isFile());
  assert.ok(files.some((e) => e.name === 'app.log') && files.some((e) => e.name === 'settings.json'));
  for (const e of files) assert.equal(readFileSync(join(e.parentPath, e.name)).includes(KEY), false, e.name);
});

test('a batch that fails marks its cues; the retry sends only them and clears the marks', async () => {
  // 14 cues: a batch of 12, then one of 2 that the service refuses (a status that is not retried).
  await openOnPage('배치', JA.map((t, i) => cue(i + 1, t)));
  await useDeepl();
  const quota = '{"message":"Quota exceeded"}';
  const first = server.count();
  // The refused batch is held a moment so that the first batch's progress can be seen.
  scriptNext({ echo: 'deepl' }, { status: 456, body: quota, delay: 3 }, { echo: 'deepl' });
  await mainButton().click();
  const bar = tp().locator('.progress', { hasText: '번역 중 12/14' });
  await bar.waitFor();
  assert.equal(await bar.locator('.fill').getAttribute('class'), 'fill');
  assert.match(await bar.locator('.fill').getAttribute('style'), /^width: 85\.71\d*%;$/);
  await idle();
  const failText = `HTTP 456: ${quota}`;
  assert.equal(await status(), '번역 12 / 14 · 실패 2');
  assert.deepEqual(await marks(), [failText, failText]);
  const got = await translations();
  assert.deepEqual(got.slice(0, 12), JA.slice(0, 12).map((t) => `D:${t}`));
  assert.deepEqual(got.slice(12), ['', '']);
  assert.deepEqual(
    await tp().locator('.cue:not(.head) > div > textarea').evaluateAll((els) => els.slice(11).map((e) => e.placeholder)),
    ['(번역 없음)', '번역 실패', '번역 실패'],
  );
  assert.equal(server.count(), first + 2);
  assert.deepEqual(server.request(first + 1).json.text, JA.slice(12));
  assert.equal(await mainButton().textContent(), '미번역 2개 번역');
  await tp().locator('.cue:not(.head)').nth(13).scrollIntoViewIfNeeded();
  await page().screenshot({ path: join(outDir, 'translate-page-failed.png'), fullPage: true });

  // Without the key the retry fails as a whole: the backend's text, marks and cues as they were.
  await inPage('삭제').click();
  await tp().locator('input[placeholder="키 입력"]').waitFor();
  assert.equal(await mainButton().isDisabled(), true);
  assert.equal(await retryButton().isEnabled(), true);
  await retryButton().click();
  await dismissError('DeepL API 키가 설정되지 않았습니다.');
  await idle();
  assert.equal(await status(), '번역 12 / 14 · 실패 2');
  assert.equal(server.count(), first + 2);

  await saveKey(KEY);
  await inPage('삭제').waitFor();
  await retryButton().click();
  await idle();
  assert.equal(await status(), '번역 14 / 14');
  assert.deepEqual(await marks(), []);
  assert.deepEqual(await translations(), JA.map((t) => `D:${t}`));
  assert.equal(await retryButton().isDisabled(), true);
  assert.equal(server.count(), first + 3);
  // Only the two failed cues, with the three before them as context.
  assert.deepEqual(server.request(first + 2).json, {
    context: JA.slice(9, 12).join('\n'),
    source_lang: 'JA',
    target_lang: 'KO',
    text: JA.slice(12),
  });
  const retry = sent.filter((m) => m.cmd === 'translate_cues').at(-1);
  assert.deepEqual(JSON.parse(retry.args).req.only_ids, [13, 14]);
});

test("the source language follows the project's and the run uses it", async () => {
  await openOnPage('영어', [cue(1, 'Good morning'), cue(2, 'Thank you')], 'en');
  await useDeepl();
  const sourceSelect = tp().locator('.field select').first();
  await page().waitForFunction(() => document.querySelector('.translate-page .field select')?.value === 'en');
  assert.equal(await tp().locator('h1 small').textContent(), '영어 → 한국어');
  assert.equal(await tp().locator('.cue.head span').nth(3).textContent(), '영어 원문');
  const first = server.count();
  await mainButton().click();
  await idle();
  assert.deepEqual(await translations(), ['D:Good morning', 'D:Thank you']);
  assert.deepEqual(server.request(first).json, { source_lang: 'EN', target_lang: 'KO', text: ['Good morning', 'Thank you'] });
  assert.equal(await sourceSelect.inputValue(), 'en');
});

test('cancel while a batch is held: back to idle with the backend text, nothing of the run applied', async () => {
  await openOnPage('취소', JA.map((t, i) => cue(i + 1, t)));
  await useDeepl();
  // The first batch is held long enough to press cancel; the loop sees the cancel before the next.
  const first = await startHeld(4);
  await tp().locator('.progress', { hasText: '시작' }).locator('.fill.indet').waitFor();
  assert.equal(await mainButton().isDisabled(), true);
  await inPage('취소').click();
  await dismissError('취소되었습니다.');
  await idle();
  assert.equal(await tp().locator('.progress').count(), 0);
  assert.equal(await mainButton().isEnabled(), true);
  assert.equal(await status(), '번역 0 / 14');
  assert.deepEqual(await translations(), JA.map(() => ''));
  assert.deepEqual(await marks(), []);
  // Not even the project's languages changed: it is still as it was opened.
  assert.equal(await page().locator('.side-foot small').textContent(), '저장됨');
  assert.equal(server.count(), first + 1, 'no batch after the cancel');
});

test('a run goes on when the page is left; its result still lands in the project', async () => {
  await openOnPage('떠나기', JA.slice(0, 2).map((t, i) => cue(i + 1, t)));
  await useDeepl();
  await startHeld(3);
  await page().getByRole('button', { name: '4. 자막 작업실' }).click();
  await page().locator('.side-foot small', { hasText: '● 저장되지 않음' }).waitFor();
  await page().getByRole('button', { name: '3. 번역' }).click();
  await tp().locator('.cue:not(.head)').first().waitFor();
  assert.deepEqual(await translations(), ['D:おはよう', 'D:こんにちは']);
  // The page mounted afresh knows no run.
  assert.equal(await inPage('취소').count(), 0);
  assert.equal(await tp().locator('.progress').count(), 0);
  assert.equal(await mainButton().isEnabled(), true);
});

test('a result that comes back after another project was opened is not applied to it', async () => {
  await openOnPage('첫 프로젝트', JA.slice(0, 2).map((t, i) => cue(i + 1, t)));
  await useDeepl();
  await startHeld(5);
  await deliver(page(), 'shell:drag-drop', {
    paths: [projectFile('둘째 프로젝트', [cue(1, 'べつ'), cue(2, 'もの')])],
    position: { x: 5, y: 5 },
  });
  await page().locator('.side-project', { hasText: '둘째 프로젝트' }).waitFor();
  await dismissError('다른 프로젝트가 열려 있어 번역 결과를 적용하지 않았습니다 (작업을 시작한 프로젝트: 첫 프로젝트).');
  await page().getByRole('button', { name: '3. 번역' }).click();
  await tp().locator('.cue:not(.head)').first().waitFor();
  assert.deepEqual(await translations(), ['', '']);
  assert.equal(await status(), '번역 0 / 2');
  assert.equal(await page().locator('.side-foot small').textContent(), '저장됨');
});

test('the local model translates through the worker', async () => {
  await openOnPage('로컬', JA.slice(0, 3).map((t, i) => cue(i + 1, t)));
  await chooseProvider('nllb');
  await tp().locator('p.muted', { hasText: '오프라인 실행' }).waitFor();
  assert.equal(await keyField().count(), 0, 'the local model needs no key');
  assert.equal(await tp().locator('option[value="auto"]').isDisabled(), true);
  await mainButton().click();
  await idle();
  assert.deepEqual(await translations(), ['[ko] おはよう', '[ko] こんにちは', '[ko] こんばんは']);
  assert.equal(await status(), '번역 3 / 3');
  const calls = readFileSync(join(root, 'calls.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  const call = (name) => calls.find((c) => c.call === name);
  assert.deepEqual(call('AutoTokenizer.from_pretrained').args, ['facebook/nllb-200-distilled-600M']);
  assert.equal(call('AutoTokenizer.from_pretrained').kwargs.src_lang, 'jpn_Jpan');
  assert.deepEqual(call('AutoTokenizer.convert_tokens_to_ids').args, ['kor_Hang']);
  assert.deepEqual(call('AutoTokenizer.__call__').args, [JA.slice(0, 3)]);
  await chooseProvider('deepl');
});
