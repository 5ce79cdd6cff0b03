import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Cue, Project } from '../../api';
import { installFakeShell, type FakeShell } from '../../testing/fakeShell';
import { TranslatePage } from './TranslatePage';
import { StubApp, type AppState } from '../../testing/stubApp';

const cue = (id: number, text: string, translation: string | null = null): Cue => ({
  id,
  start_ms: id * 1000,
  end_ms: id * 1000 + 800,
  text,
  translation,
  speaker: null,
});

const project = (cues: Cue[], created = 1): Project => ({
  schema_version: 1,
  name: 'clip',
  created_at_ms: created,
  updated_at_ms: created,
  video: null,
  source_language: null,
  target_language: null,
  cues,
});

const providers = (deeplKey: boolean) => [
  { id: 'openai', name: 'OpenAI 호환 API', needs_key: true, has_key: false, local: false, ready: true, note: 'o' },
  { id: 'deepl', name: 'DeepL API', needs_key: true, has_key: deeplKey, local: false, ready: deeplKey, note: '일본어→한국어 지원' },
  { id: 'nllb', name: '로컬: NLLB', needs_key: false, has_key: false, local: true, ready: false, note: '오프라인' },
];

const stored = {
  source_lang: 'ja',
  target_lang: 'ko',
  provider: 'openai',
  base_url: 'https://api.example/v1',
  model: 'm',
  deepl_free: true,
  batch_size: 12,
};

let shell: FakeShell;
let open: Project | null;
let hasKey: boolean;

function context(p: Project): AppState {
  const names: Record<string, string> = { ja: '일본어', ko: '한국어', vi: '베트남어' };
  return {
    project: p,
    currentProject: () => open,
    updateCue: vi.fn(),
    patchCues: vi.fn(),
    setProjectLangs: vi.fn(),
    langs: Object.entries(names).map(([code, name]) => ({ code, name, english: code })),
    langName: (c: string | null | undefined) => names[c ?? ''] ?? c ?? '',
    setError: vi.fn(),
    setPage: vi.fn(),
  } as unknown as AppState;
}

async function mount(p: Project) {
  open = p;
  const ctx = context(p);
  render(
    <StubApp value={ctx}>
      <TranslatePage />
    </StubApp>,
  );
  await screen.findByRole('heading', { name: '번역 언어' });
  return ctx;
}

beforeEach(() => {
  hasKey = true;
  shell = installFakeShell({
    translation_providers: () => providers(hasKey),
    get_translation_config: () => ({ ...stored }),
    set_translation_config: () => null,
    set_api_key: () => ((hasKey = true), null),
    delete_api_key: () => ((hasKey = false), null),
    log_message: () => null,
    cancel_job: () => true,
  });
});
afterEach(cleanup);

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

describe('TranslatePage', () => {
  it('shows a stored openai provider as deepl, saves it back, and never offers openai', async () => {
    await mount(project([cue(1, 'a')]));
    await waitFor(() => expect(shell.callsOf('set_translation_config')).toHaveLength(1));
    expect(shell.callsOf('set_translation_config')[0].config).toEqual({ ...stored, provider: 'deepl' });
    const provider = screen.getByDisplayValue('DeepL API') as HTMLSelectElement;
    expect(Array.from(provider.options).map((o) => o.value)).toEqual(['deepl', 'nllb']);
    expect(screen.getAllByText('베트남어 (DeepL 미지원)')).toHaveLength(2);
    fireEvent.change(provider, { target: { value: 'nllb' } });
    expect(screen.queryByText('베트남어 (DeepL 미지원)')).toBeNull();
    expect(screen.getByText('오프라인 — 모델 관리에서 설치 필요')).toBeTruthy();
  });

  it('is drawn once both the configuration and the provider list are in, or the list failed', async () => {
    for (const answer of ['list', 'failure'] as const) {
      let release!: () => void;
      shell.handle(
        'translation_providers',
        () =>
          new Promise((resolve, reject) => {
            release = () => (answer === 'list' ? resolve(providers(true)) : reject('목록 실패'));
          }),
      );
      open = project([cue(1, 'a')]);
      const ctx = context(open);
      render(
        <StubApp value={ctx}>
          <TranslatePage />
        </StubApp>,
      );
      await waitFor(() => expect(shell.callsOf('set_translation_config').length).toBeGreaterThan(0));
      expect(screen.getByRole('heading', { name: '번역' })).toBeTruthy();
      expect(screen.queryByRole('heading', { name: '번역 언어' })).toBeNull();
      await act(async () => release());
      await screen.findByRole('heading', { name: '번역 언어' });
      if (answer === 'failure') expect(ctx.setError).toHaveBeenCalledWith('목록 실패');
      cleanup();
    }
  });

  it('saves configuration changes in order and starts a run only after the last is saved', async () => {
    await mount(project([cue(1, 'a')]));
    await waitFor(() => expect(shell.callsOf('set_translation_config')).toHaveLength(1));
    const held: Array<() => void> = [];
    shell.handle('set_translation_config', () => new Promise((resolve) => held.push(() => resolve(null))));
    shell.handle('translate_cues', () => [{ id: 1, text: '가', error: null }]);
    fireEvent.change(screen.getByDisplayValue('Free'), { target: { value: 'pro' } });
    fireEvent.change(screen.getByDisplayValue('Pro'), { target: { value: 'free' } });
    await act(async () => fireEvent.click(button('전체 번역')));
    await waitFor(() => expect(held.length).toBeGreaterThan(0));
    expect(shell.callsOf('set_translation_config')).toHaveLength(2); // the second waits for the first
    expect(shell.callsOf('translate_cues')).toHaveLength(0);
    await act(async () => held[0]());
    await waitFor(() => expect(held.length).toBeGreaterThan(1));
    const sent = shell.callsOf('set_translation_config').map((c) => (c.config as { deepl_free: boolean }).deepl_free);
    expect(sent.slice(1)).toEqual([false, true]);
    expect(shell.callsOf('translate_cues')).toHaveLength(0);
    await act(async () => held[1]());
    await waitFor(() => expect(shell.callsOf('translate_cues')).toHaveLength(1));
  });

  it('translates the untranslated cues, marks failures in one edit and retries only those', async () => {
    const p = project([cue(1, 'a', '가'), cue(2, 'b'), cue(3, 'c'), cue(4, '  ')]);
    const ctx = await mount(p);
    shell.handle('translate_cues', () => [
      { id: 2, text: '나', error: null },
      { id: 3, text: '', error: null },
    ]);
    await waitFor(() => expect(button('미번역 2개 번역').disabled).toBe(false));
    await act(async () => fireEvent.click(button('미번역 2개 번역')));
    await screen.findByText('· 실패 1', { exact: false });
    const req = shell.callsOf('translate_cues')[0].req as { job_id: string; only_ids: number[]; cues: Cue[] };
    expect(req.only_ids).toEqual([2, 3]);
    expect(req.job_id).toMatch(/^tr-\d+$/);
    expect(req.cues).toBe(p.cues);
    expect(ctx.patchCues).toHaveBeenCalledOnce();
    expect(Object.fromEntries(vi.mocked(ctx.patchCues).mock.calls[0][0] as Map<number, unknown>)).toEqual({
      2: { translation: '나' },
    });
    expect(ctx.setProjectLangs).toHaveBeenCalledWith({ source: 'ja', target: 'ko' });
    expect(screen.getAllByPlaceholderText('번역 실패')).toHaveLength(1);

    shell.handle('translate_cues', () => [{ id: 3, text: null, error: 'HTTP 500: down' }]);
    await act(async () => fireEvent.click(button('실패 항목 재시도')));
    await screen.findByText('HTTP 500: down');
    expect((shell.callsOf('translate_cues')[1].req as { only_ids: number[] }).only_ids).toEqual([3]);
  });

  it('drops a result that returns after another project was opened', async () => {
    const ctx = await mount(project([cue(1, 'a')]));
    let answer!: (v: unknown) => void;
    shell.handle('translate_cues', () => new Promise((r) => (answer = r)));
    await waitFor(() => expect(button('전체 번역').disabled).toBe(false));
    await act(async () => fireEvent.click(button('전체 번역')));
    expect('only_ids' in (shell.callsOf('translate_cues')[0].req as object)).toBe(false);
    open = project([cue(1, 'x')], 2);
    await act(async () => answer([{ id: 1, text: '번역', error: null }]));
    expect(ctx.patchCues).not.toHaveBeenCalled();
    expect(ctx.setProjectLangs).not.toHaveBeenCalled();
    expect(vi.mocked(ctx.setError).mock.calls[0][0]).toContain('다른 프로젝트가 열려 있어 번역 결과를 적용하지 않았습니다');
  });

  it('follows progress of its own job only, and cancels through cancel_job', async () => {
    await mount(project([cue(1, 'a')]));
    let fail!: (e: unknown) => void;
    shell.handle('translate_cues', () => new Promise((_r, rej) => (fail = rej)));
    await waitFor(() => expect(button('전체 번역').disabled).toBe(false));
    await act(async () => fireEvent.click(button('전체 번역')));
    const job = (shell.callsOf('translate_cues')[0].req as { job_id: string }).job_id;
    await screen.findByText('시작', { selector: '.caption' });
    act(() => shell.emit('translate-progress', { job_id: 'other', msg: '남의 진행', pct: 10 }));
    act(() => shell.emit('translate-progress', { job_id: job, msg: '번역 중 1/1', pct: 100 }));
    expect(screen.queryByText('남의 진행')).toBeNull();
    expect(screen.getByText('번역 중 1/1')).toBeTruthy();
    fireEvent.click(button('취소'));
    expect(shell.callsOf('cancel_job')).toEqual([{ jobId: job }]);
    await act(async () => fail('취소되었습니다.'));
    expect(screen.queryByRole('button', { name: '취소' })).toBeNull();
  });

  it('sends the typed key only to set_api_key and clears the field', async () => {
    hasKey = false;
    await mount(project([cue(1, 'a')]));
    const input = (await screen.findByPlaceholderText('키 입력')) as HTMLInputElement;
    expect(input.type).toBe('password');
    fireEvent.change(input, { target: { value: ' secret ' } });
    await act(async () => fireEvent.click(button('저장')));
    expect(shell.callsOf('set_api_key')).toEqual([{ provider: 'deepl', key: ' secret ' }]);
    await screen.findByPlaceholderText('저장됨');
    expect(input.value).toBe('');
    const everything = JSON.stringify(shell.calls.filter(([c]) => c !== 'set_api_key'));
    expect(everything).not.toContain('secret');
    await act(async () => fireEvent.click(button('삭제')));
    expect(shell.callsOf('delete_api_key')).toEqual([{ provider: 'deepl' }]);
    await screen.findByPlaceholderText('키 입력');
  });

  it.each([
    ['is on its way', false, () => new Promise(() => {})],
    ['could not be read', true, () => Promise.reject('설정 읽기 실패')],
  ] as const)('with a project open while the configuration %s, the card asking for one shows: %s', async (_, card, answer) => {
    shell.handle('get_translation_config', answer);
    render(
      <StubApp value={context(project([cue(1, 'a')]))}>
        <TranslatePage />
      </StubApp>,
    );
    await act(async () => {});
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('번역');
    expect(screen.queryByText('자막이 있는 프로젝트가 필요합니다.') !== null).toBe(card);
  });

  it('draws only the rows near the visible part of a long list, and every row as it scrolls into view', async () => {
    const cues = Array.from({ length: 5000 }, (_, i) => cue(i + 1, `원문 ${i + 1}`));
    const ctx = context(project(cues));
    const view = render(
      <div className="page">
        <StubApp value={ctx}>
          <TranslatePage />
        </StubApp>
      </div>,
    );
    const pane = view.container.firstElementChild as HTMLElement;
    // jsdom lays nothing out: the page keeps the offset it is given, 600 pixels of it in view.
    let scrolled = 0;
    Object.defineProperty(pane, 'scrollTop', { get: () => scrolled, set: (v: number) => (scrolled = v) });
    Object.defineProperty(pane, 'clientHeight', { get: () => 600 });
    await screen.findByRole('heading', { name: '번역 언어' });
    const rows = () => [...pane.querySelectorAll<HTMLElement>('.cues .cue[data-id]')].map((r) => Number(r.dataset.id));
    expect(rows()[0]).toBe(1);
    expect(rows().length).toBeLessThan(100);
    const holder = pane.querySelector<HTMLElement>('.cues .cue.head + div')!;
    holder.getBoundingClientRect = () => ({ top: -scrolled }) as DOMRect;
    act(() => {
      pane.scrollTop = 4000 * 64;
      pane.dispatchEvent(new Event('scroll'));
    });
    expect(rows()).toContain(4001);
    expect(rows()).not.toContain(1);
    expect(rows().length).toBeLessThan(100);
    const field = pane.querySelector<HTMLTextAreaElement>('.cue[data-id="4001"] textarea.trn')!;
    fireEvent.change(field, { target: { value: '번역' } });
    expect(ctx.updateCue).toHaveBeenLastCalledWith(4001, { translation: '번역' });
  });
});
