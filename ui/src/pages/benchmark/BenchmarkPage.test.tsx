import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BenchResult, BenchRun, ModelInfo, Project } from '../../api';
import { installFakeShell, type FakeShell } from '../../testing/fakeShell';
import { cue, model } from '../../testing/fixtures';
import { BenchmarkPage } from './BenchmarkPage';
import { benchResult } from './fixtures';
import { StubApp, type AppState } from '../../testing/stubApp';

const benchModel = (id: string, runnable: boolean, over: Partial<ModelInfo> = {}) =>
  model(id, { name: `모델 ${id}`, runnable, installed: runnable, env_ready: runnable, ...over });

const project: Project = {
  schema_version: 1,
  name: 'clip',
  created_at_ms: 1,
  updated_at_ms: 1,
  video: {
    path: '/v/clip.mkv',
    file_name: 'clip.mkv',
    streams: [
      { index: 0, kind: 'video', codec: 'h264', language: null },
      { index: 1, kind: 'audio', codec: 'aac', language: 'jpn' },
    ],
  } as unknown as Project['video'],
  source_language: null,
  target_language: null,
  cues: [cue(1, 0, 1000, 'あ')],
};

const result = (id: string, over: Partial<BenchResult>): BenchResult =>
  benchResult({
    engine_id: id,
    engine_name: `모델 ${id}`,
    cues: [cue(1, 0, 1000, 'abd')],
    text: 'abd',
    wall_s: 2,
    load_s: 1,
    infer_s: 1,
    rtf_total: 0.2,
    rtf_infer: 0.1,
    ram_peak_mb: 512,
    cpu: 'cpu0',
    cer: 0.05,
    wer: 0.5,
    ...over,
  });

const run = (over: Partial<BenchRun> = {}): BenchRun => ({
  schema_version: 1,
  created_at_ms: 1700000000000,
  video_name: 'clip.mkv',
  start_sec: null,
  end_sec: null,
  language: 'ja',
  parallel: false,
  strip_annotations: true,
  reading_cer: false,
  reading_error: null,
  reference: [cue(1, 0, 1000, 'abd')],
  results: [
    result('a', { cues: [cue(1, 0, 1000, 'axd')] }),
    result('b', { cer: 0.07 }),
    result('c', {}),
    result('d', { ok: false, error: '엔진 실패', cer: null, diarization_supported: true }),
  ],
  ...over,
});

let shell: FakeShell;
afterEach(cleanup);
beforeEach(() => {
  shell = installFakeShell({
    list_models: () => [benchModel('a', true), benchModel('b', true), benchModel('c', true), benchModel('x', false, { installed: true })],
    list_benchmarks: () => [],
    cancel_job: () => true,
    hardware_info: () => ({ cpu_name: 'cpu0', ram_gb: 32, gpu_name: 'RTX 4070', vram_mb: 12282, cuda: true }),
  });
});

function mount(p: Project | null = project) {
  const ctx = { project: p, setPage: vi.fn(), setError: vi.fn() } as unknown as AppState;
  render(
    <StubApp value={ctx}>
      <BenchmarkPage />
    </StubApp>,
  );
  return ctx;
}

const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;

describe('BenchmarkPage', () => {
  it('asks for a video without one', async () => {
    const ctx = mount(null);
    await screen.findByText('기록이 없습니다.');
    fireEvent.click(button('영상 열기'));
    expect(ctx.setPage).toHaveBeenCalledWith('extract');
  });

  it('sends the request of the form and shows the run with marks and diffs', async () => {
    mount();
    await screen.findByText('모델 a');
    expect(button('전체 해제').disabled).toBe(true);
    fireEvent.click(button('전체 선택'));
    expect(button('전체 선택').disabled).toBe(true);
    expect(button('전체 해제').disabled).toBe(false);
    fireEvent.change(screen.getByPlaceholderText('시작'), { target: { value: '  ' } });
    fireEvent.change(screen.getByPlaceholderText('끝'), { target: { value: 'abc' } });
    fireEvent.change(screen.getByDisplayValue('없음 (CER/WER/타임스탬프 미측정)'), { target: { value: 'project' } });
    let answer!: (v: unknown) => void;
    shell.handle('run_benchmark', () => new Promise((r) => (answer = r)));
    await act(async () => fireEvent.click(button('벤치마크 실행 (3개)')));
    const req = shell.callsOf('run_benchmark')[0].req as Record<string, unknown>;
    expect(Object.keys(req)).toEqual([
      'job_id',
      'video_path',
      'audio_ordinal',
      'language',
      'parallel',
      'strip_annotations',
      'reading_cer',
      'end_sec',
      'reference',
      'engines',
    ]);
    expect(req.end_sec).toBeNull();
    expect(req.engines).toEqual(['a', 'b', 'c'].map((id) => ({ id, device: 'cuda' })));
    expect(screen.getByText('준비 중')).toBeTruthy();
    act(() => shell.emit('bench-progress', { job_id: 'bench-0', msg: '남의 진행', pct: 50 }));
    expect(screen.queryByText('남의 진행')).toBeNull();

    await act(async () => answer(run()));
    const rows = Array.from(document.querySelectorAll('table.bench tbody tr'));
    const cerCells = rows.map((r) => r.children[2] as HTMLElement);
    expect(cerCells.map((c) => c.textContent)).toEqual(['5.00%', '7.00%', '5.00%', '미측정']);
    expect(cerCells.map((c) => c.className)).toEqual(['ok', '', 'ok', '']);
    expect(rows[3].className).toBe('failed');
    expect(rows[3].children[11].textContent).toBe('미측정');
    expect(rows[0].children[11].textContent).toBe('미지원');
    expect(shell.callsOf('list_benchmarks')).toHaveLength(2);

    // diff view: reference column plus one per successful engine, with the per-line rate
    expect(document.querySelectorAll('.cmp-col')).toHaveLength(4);
    expect(screen.getByText('67%', { exact: false })).toBeTruthy();
    fireEvent.click(within(document.querySelector('.bench-chips')!).getByText('모델 a'));
    expect(document.querySelectorAll('.cmp-col')).toHaveLength(3);
    expect(document.querySelector('.chip.off')?.textContent).toBe('모델 a');
    expect(document.querySelectorAll('table.bench tbody tr')).toHaveLength(4);
  });

  it('shows a stored run without reference as raw lists and marks the loaded history row', async () => {
    const summaries = Array.from({ length: 12 }, (_, i) => ({
      file: `bench_${i}.json`,
      created_at_ms: 1700000000000 - i,
      video_name: `v${i}.mkv`,
      engines: ['모델 a', '모델 b'],
    }));
    shell.handle('list_benchmarks', () => summaries);
    shell.handle('load_benchmark', () => run({ reference: null, parallel: true }));
    mount();
    await screen.findByText('v0.mkv');
    expect(screen.getAllByRole('button', { name: '불러오기' })).toHaveLength(10);
    await act(async () => fireEvent.click(screen.getAllByRole('button', { name: '불러오기' })[1]));
    expect(shell.callsOf('load_benchmark')).toEqual([{ file: 'bench_1.json' }]);
    expect(button('표시 중')).toBeTruthy();
    expect(button('차이 보기').disabled).toBe(true);
    expect(screen.getByText(/동시 실행\(측정값 간섭 가능\)/)).toBeTruthy();
    expect(screen.queryByText('정답 자막', { selector: 'h3' })).toBeNull();
    expect(document.querySelectorAll('.cmp-col')).toHaveLength(3);
  });

  it('exports the shown run to the chosen path', async () => {
    shell.handle('list_benchmarks', () => [{ file: 'bench_5.json', created_at_ms: 5, video_name: 'v', engines: [] }]);
    shell.handle('load_benchmark', () => run());
    shell.handle('shell:dialog.save', () => '/tmp/out.csv');
    shell.handle('export_benchmark', () => null);
    mount();
    const load = await screen.findByRole('button', { name: '불러오기' });
    await act(async () => fireEvent.click(load));
    await act(async () => fireEvent.click(button('CSV')));
    expect(shell.callsOf('shell:dialog.save')[0]).toEqual({
      title: '벤치마크 결과 내보내기',
      defaultPath: 'benchmark_1700000000000.csv',
      filters: [{ name: 'CSV', extensions: ['csv'] }],
    });
    await waitFor(() => expect(shell.callsOf('export_benchmark')).toHaveLength(1));
    expect(shell.callsOf('export_benchmark')[0]).toEqual({ path: '/tmp/out.csv', run: run() });
  });
});
