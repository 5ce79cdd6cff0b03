import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from './testing/fakeShell';

// Under Node the page's globals are the test's own: the window the fake shell is installed on,
// and a local storage for the remembered folder.
const g = globalThis as Record<string, unknown>;
let shell: FakeShell;
beforeEach(() => {
  const storage = new Map<string, string>();
  g.window = globalThis;
  g.localStorage = {
    getItem: (k: string) => storage.get(k) ?? null,
    setItem: (k: string, v: string) => void storage.set(k, String(v)),
  };
  shell = installFakeShell();
});
afterEach(() => {
  delete g.__VK__;
  delete g.localStorage;
});

// Every command named answers null.
const answering = (...cmds: string[]) => cmds.forEach((cmd) => shell.handle(cmd, () => null));

const { api, errorText, listenPayload, onAppLog, lastDir, openDir, rememberDir, VIDEO_FILTER } = await import('./api');
const shellApi = await import('./platform/shell');

const cue = { id: 1, start_ms: 0, end_ms: 10, text: 'a', translation: null, speaker: null };

describe('api', () => {
  // Every method: its arguments, the command it calls and the argument object it sends.
  const table: [keyof typeof api, unknown[], string, Record<string, unknown>][] = [
    ['translationLanguages', [], 'translation_languages', {}],
    ['getLogs', [], 'get_logs', {}],
    ['clearLogs', [], 'clear_logs', {}],
    ['logFilePath', [], 'log_file_path', {}],
    ['logMessage', ['info', 'drop', 'm'], 'log_message', { level: 'info', source: 'drop', msg: 'm' }],
    ['setupFfmpeg', [], 'setup_ffmpeg', {}],
    ['listEnvs', [], 'list_envs', {}],
    ['setupEnv', ['main'], 'setup_env', { id: 'main' }],
    ['readModelLog', ['m1'], 'read_model_log', { id: 'm1' }],
    ['runBenchmark', [{ r: 1 }], 'run_benchmark', { req: { r: 1 } }],
    ['exportBenchmark', ['/o.csv', { x: 1 }], 'export_benchmark', { path: '/o.csv', run: { x: 1 } }],
    ['listBenchmarks', [], 'list_benchmarks', {}],
    ['loadBenchmark', ['b.json'], 'load_benchmark', { file: 'b.json' }],
    ['startupProjectPath', [], 'startup_project_path', {}],
    ['translationProviders', [], 'translation_providers', {}],
    ['getTranslationConfig', [], 'get_translation_config', {}],
    ['setTranslationConfig', [{ c: 1 }], 'set_translation_config', { config: { c: 1 } }],
    ['setApiKey', ['deepl', 'k'], 'set_api_key', { provider: 'deepl', key: 'k' }],
    ['deleteApiKey', ['deepl'], 'delete_api_key', { provider: 'deepl' }],
    ['translateCues', [{ t: 1 }], 'translate_cues', { req: { t: 1 } }],
    ['listModels', [], 'list_models', {}],
    ['hardwareInfo', [], 'hardware_info', {}],
    ['setDefaultEngine', [null], 'set_default_engine', { engine: null }],
    ['asrTranscribe', [{ job_id: 'asr-1' }], 'asr_transcribe', { req: { job_id: 'asr-1' } }],
    ['asrAlign', [{ job_id: 'align-1' }, [cue]], 'asr_align', { req: { job_id: 'align-1' }, cues: [cue] }],
    ['cancelJob', ['asr-1'], 'cancel_job', { jobId: 'asr-1' }],
    ['downloadModel', ['m'], 'download_model', { id: 'm' }],
    ['deleteModel', ['m'], 'delete_model', { id: 'm' }],
    ['appInfo', [], 'app_info', {}],
    ['probeVideo', ['/v.mkv'], 'probe_video', { path: '/v.mkv' }],
    ['extractSubtitle', ['/v.mkv', 2], 'extract_subtitle', { path: '/v.mkv', streamIndex: 2 }],
    ['importSubtitle', ['/s.srt'], 'import_subtitle', { path: '/s.srt' }],
    ['dumpSubtitle', ['/v.mkv', 3, '/o.ass'], 'dump_subtitle', { videoPath: '/v.mkv', streamIndex: 3, outPath: '/o.ass' }],
    ['exportSubtitle', ['/o.srt', [cue], 'source'], 'export_subtitle', { path: '/o.srt', cues: [cue], mode: 'source' }],
    ['preparePreview', ['pv-1', '/v.mkv'], 'prepare_preview', { jobId: 'pv-1', videoPath: '/v.mkv' }],
    [
      'burnSubtitles',
      ['burn-1', '/v.mkv', [cue], 'bilingual', '/o.mp4'],
      'burn_subtitles',
      { jobId: 'burn-1', videoPath: '/v.mkv', cues: [cue], mode: 'bilingual', output: '/o.mp4' },
    ],
    ['saveProject', ['/p.json', { n: 1 }], 'save_project', { path: '/p.json', project: { n: 1 } }],
    ['loadProject', ['/p.json'], 'load_project', { path: '/p.json' }],
    ['autosave', [{ n: 1 }], 'autosave_project', { project: { n: 1 } }],
    ['loadRecovery', [], 'load_recovery', {}],
    ['clearRecovery', [], 'clear_recovery', {}],
    ['getSettings', [], 'get_settings', {}],
    ['setSettings', [{ s: 1 }], 'set_settings', { settings: { s: 1 } }],
  ];

  // That these are the backend's commands, no more and no fewer, is held by the backend's own tests.
  it('has one method per command, each calling a command of its own', () => {
    expect(Object.keys(api).sort()).toEqual(table.map((row) => row[0]).sort());
    expect(new Set(table.map((row) => row[2])).size).toBe(table.length);
  });

  it.each(table)('%s calls its command with the named arguments and returns the bridge promise', (method, args, cmd, sent) => {
    answering(cmd);
    const fn = api[method] as (...a: unknown[]) => Promise<unknown>;
    const result = fn(...args);
    expect(shell.calls).toEqual([[cmd, sent]]);
    expect(result).toBe(shell.answers[0]);
  });
});

describe('events', () => {
  it('listenPayload hands over the payload alone and its promise yields the unsubscribe', async () => {
    const seen: unknown[] = [];
    const unlisten = await listenPayload('asr-progress', (p) => seen.push(p));
    shell.emit('asr-progress', { job_id: 'asr-1', msg: 'm', pct: null });
    shell.emit('other', 1);
    unlisten();
    shell.emit('asr-progress', { job_id: 'late', msg: 'm', pct: 1 });
    expect(seen).toEqual([{ job_id: 'asr-1', msg: 'm', pct: null }]);
  });

  it('onAppLog listens to app-log', async () => {
    const seen: unknown[] = [];
    await onAppLog((e) => seen.push(e.msg));
    shell.emit('app-log', { ts_ms: 1, level: 'INFO', source: 'app', msg: 'hello' });
    expect(seen).toEqual(['hello']);
  });
});

describe('errorText', () => {
  it.each([
    ['실패: 이유', '실패: 이유'],
    [new Error('boom'), 'boom'],
    [null, 'null'],
    [{ a: 1 }, '{"a":1}'],
    [[1, 'x'], '[1,"x"]'],
    [7, '7'],
    [undefined, undefined],
  ])('%j → %j', (value, text) => expect(errorText(value)).toBe(text));
});

describe('remembered directory', () => {
  it.each([
    ['C:\\videos\\a.mkv', 'C:\\videos'],
    ['C:\\a.mkv', 'C:'],
    ['/home/u/v/a.mkv', '/home/u/v'],
    ['a.mkv', 'prev'],
    ['C:\\dir\\', 'prev'],
    ['/a.mkv', 'prev'],
  ])('%s stores %s', (path, stored) => {
    localStorage.setItem('vkLastDir', 'prev');
    rememberDir(path);
    expect(lastDir()).toBe(stored);
  });

  it('answers nothing while nothing is stored', () => {
    expect(lastDir()).toBeUndefined();
  });

  it("starts an open dialog in the remembered folder, else in the video's, else nowhere given", () => {
    expect(openDir(null)).toBeUndefined();
    expect(openDir('/media/clips/a.mkv')).toBe('/media/clips/');
    expect(openDir('C:\\clips\\a.mkv')).toBe('C:\\clips\\');
    localStorage.setItem('vkLastDir', '/home/u/subs');
    expect(openDir('/media/clips/a.mkv')).toBe('/home/u/subs');
    expect(openDir(undefined)).toBe('/home/u/subs');
  });

  it('offers the ten video extensions', () => {
    expect(VIDEO_FILTER).toEqual([
      { name: '영상', extensions: ['mkv', 'mp4', 'm4v', 'mov', 'avi', 'webm', 'ts', 'm2ts', 'wmv', 'flv'] },
    ]);
  });
});

describe('shell', () => {
  it('addresses window operations to the page window by its label', async () => {
    answering('shell:window.minimize', 'shell:window.toggle_maximize', 'shell:window.is_maximized', 'shell:window.close');
    const w = shellApi.getCurrentWindow();
    expect(w.label).toBe('main');
    void w.minimize();
    void w.toggleMaximize();
    void w.isMaximized();
    void w.close();
    expect(shell.calls).toEqual([
      ['shell:window.minimize', { label: 'main' }],
      ['shell:window.toggle_maximize', { label: 'main' }],
      ['shell:window.is_maximized', { label: 'main' }],
      ['shell:window.close', { label: 'main' }],
    ]);
  });

  it('passes dialog options through', () => {
    answering('shell:dialog.open', 'shell:dialog.save');
    void shellApi.open({ multiple: false, filters: VIDEO_FILTER, defaultPath: '/v' });
    void shellApi.save({ filters: [{ name: 'SRT', extensions: ['srt'] }], defaultPath: '/v/a.srt' });
    expect(shell.calls).toEqual([
      ['shell:dialog.open', { multiple: false, filters: VIDEO_FILTER, defaultPath: '/v' }],
      ['shell:dialog.save', { filters: [{ name: 'SRT', extensions: ['srt'] }], defaultPath: '/v/a.srt' }],
    ]);
  });

  it('turns a local path into a media URL', () => {
    expect(shellApi.convertFileSrc('/a b/영상.mp4')).toBe('media:///a b/영상.mp4');
  });
});
