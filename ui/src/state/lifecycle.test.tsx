import { act, cleanup } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { ProgressPayload } from '../api';
import { ENV_STAGE_MSG, UNSUPPORTED_DROP, orderDrop, projectSavePath } from './lifecycle';
import { cue, storedProject } from '../testing/fixtures';
import { deferred, mount, pass, quietBackend } from '../testing/mountApp';

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_700_000_000_000);
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const names = (calls: [string, unknown][]) => calls.map(([c]) => c);
const video = (path: string) => ({
  path,
  file_name: path.slice(path.lastIndexOf('/') + 1),
  size_bytes: 10,
  duration_sec: 3,
  format_name: 'matroska',
  bit_rate: null,
  streams: [],
});

describe('start-up', () => {
  test('subscribes, then asks for languages, FFmpeg, the start-up project and the recovery file', async () => {
    const shell = quietBackend();
    const { result } = await mount();
    expect(names(shell.calls)).toEqual([
      'listen:model-progress',
      'listen:env-progress',
      'translation_languages',
      'listen:shell:drag-enter',
      'listen:shell:drag-leave',
      'listen:shell:drag-drop',
      'app_info',
      'startup_project_path',
      'load_recovery',
    ]);
    expect(result.current).toMatchObject({ page: 'extract', project: null, dirty: false, busy: null, ffmpegSetup: null });
    expect(result.current.langs).toHaveLength(2);
  });

  test('a start-up project opens in the workshop, clean, and no recovery is offered', async () => {
    const shell = quietBackend();
    shell.handle('startup_project_path', () => '/p/a.velkora.json');
    shell.handle('load_project', () => storedProject([cue(1, 0, 1)]));
    shell.handle('load_recovery', () => storedProject([], '복구본'));
    const { result } = await mount();
    expect(shell.callsOf('load_project')).toEqual([{ path: '/p/a.velkora.json' }]);
    expect(shell.callsOf('load_recovery')).toEqual([]);
    expect(result.current).toMatchObject({ page: 'workshop', projectPath: '/p/a.velkora.json', dirty: false, recovery: null });
    expect(result.current.project).toEqual(storedProject([cue(1, 0, 1)]));
  });

  test('a start-up project that fails to load shows its error and the recovery offer still comes', async () => {
    const shell = quietBackend();
    shell.handle('startup_project_path', () => '/p/bad.json');
    shell.handle('load_project', () => Promise.reject('프로젝트 JSON 오류: expected value at line 1 column 1'));
    shell.handle('load_recovery', () => storedProject([cue(1, 0, 1)], '복구본'));
    const { result } = await mount();
    expect(result.current.error).toBe('프로젝트 JSON 오류: expected value at line 1 column 1');
    expect(result.current.recovery?.name).toBe('복구본');
    expect(result.current).toMatchObject({ page: 'extract', project: null });
  });

  test.each([
    ['the start-up path fails: nothing further', 'startup_project_path', ['app_info', 'startup_project_path']],
    ['app_info fails: no install', 'app_info', ['app_info', 'startup_project_path', 'load_recovery']],
    ['the language list fails: it stays empty', 'translation_languages', ['app_info', 'startup_project_path', 'load_recovery']],
  ])('%s', async (_name, failing, expected) => {
    const shell = quietBackend();
    shell.handle(failing, () => Promise.reject('boom'));
    const { result } = await mount();
    expect(names(shell.calls).filter((c) => !c.startsWith('listen:') && c !== 'translation_languages')).toEqual(expected);
    expect(result.current).toMatchObject({ error: null, ffmpegSetup: null, recovery: null });
    if (failing === 'translation_languages') expect(result.current.langs).toEqual([]);
  });

  test('langName: a known code, an unknown code, no code', async () => {
    quietBackend();
    const { result } = await mount();
    expect([result.current.langName('ja'), result.current.langName('xx'), result.current.langName(null), result.current.langName('')]).toEqual([
      '일본어',
      'xx',
      '번역',
      '번역',
    ]);
  });
});

describe('automatic FFmpeg install', () => {
  test.each([
    [{ ffmpeg_local: false, ffmpeg_override: false }, true],
    [{ ffmpeg_local: true, ffmpeg_override: false }, false],
    [{ ffmpeg_local: false, ffmpeg_override: true }, false],
  ])('app_info %o starts an install: %s', async (info, starts) => {
    const shell = quietBackend();
    shell.handle('app_info', () => info);
    shell.handle('setup_ffmpeg', () => new Promise(() => {}));
    const { result } = await mount();
    expect(shell.callsOf('setup_ffmpeg')).toHaveLength(starts ? 1 : 0);
    expect(result.current.ffmpegSetup).toEqual(starts ? { prog: null, error: null } : null);
  });

  test('progress, a cancel that fails the install, a retry that succeeds with a notice', async () => {
    const shell = quietBackend();
    shell.handle('app_info', () => ({ ffmpeg_local: false, ffmpeg_override: false }));
    let install = deferred<null>();
    shell.handle('setup_ffmpeg', () => install.promise);
    const { result } = await mount();
    const order = names(shell.calls);
    expect(order.indexOf('listen:setup-progress')).toBeLessThan(order.indexOf('setup_ffmpeg'));

    const payload: ProgressPayload = { job_id: 'setup-ffmpeg', msg: 'FFmpeg 다운로드 중 3 / 80 MB', pct: 4 };
    act(() => shell.emit('setup-progress', payload));
    expect(result.current.ffmpegSetup).toEqual({ prog: payload, error: null });
    // Not filtered by job id.
    act(() => shell.emit('setup-progress', { job_id: 'other', msg: 'x', pct: null }));
    expect(result.current.ffmpegSetup?.prog?.job_id).toBe('other');

    await act(async () => install.reject('취소되었습니다.'));
    expect(result.current.ffmpegSetup).toEqual({ prog: null, error: '취소되었습니다.' });
    expect(shell.listening('setup-progress')).toBe(false);

    install = deferred<null>();
    act(() => result.current.retryFfmpeg());
    await pass(0);
    expect(result.current.ffmpegSetup).toEqual({ prog: null, error: null });
    await act(async () => install.resolve(null));
    expect(result.current.ffmpegSetup).toBeNull();
    expect(result.current.notice).toBe('FFmpeg 설치가 완료되었습니다.');
    expect(shell.listening('setup-progress')).toBe(false);
    await pass(3499);
    expect(result.current.notice).toBe('FFmpeg 설치가 완료되었습니다.');
    await pass(1);
    expect(result.current.notice).toBeNull();
  });
});

describe('autosave', () => {
  test('ten edits 500 ms apart send one autosave, 2,000 ms after the last', async () => {
    const shell = quietBackend();
    const { result } = await mount();
    act(() => result.current.setCues([cue(1, 0, 1000, 'a')]));
    for (let i = 0; i < 10; i++) {
      await pass(500);
      act(() => result.current.updateCue(1, { text: `t${i}` }));
    }
    await pass(1999);
    expect(shell.callsOf('autosave_project')).toHaveLength(0);
    await pass(1);
    expect(shell.callsOf('autosave_project')).toEqual([{ project: result.current.project }]);
    expect(result.current.dirty).toBe(true);
    await pass(10_000);
    expect(shell.callsOf('autosave_project')).toHaveLength(1);
  });

  test('a new project without cues is autosaved too', async () => {
    const shell = quietBackend();
    const { result } = await mount();
    act(() => result.current.newProject());
    await pass(2000);
    expect(shell.callsOf('autosave_project')).toHaveLength(1);
  });

  test('a failed autosave is silent', async () => {
    const shell = quietBackend();
    shell.handle('autosave_project', () => Promise.reject('파일 저장 실패'));
    const { result } = await mount();
    act(() => result.current.newProject());
    await pass(2000);
    expect(result.current.error).toBeNull();
  });

  test('a clean project is never autosaved, and saving within the 2,000 ms sends none', async () => {
    const shell = quietBackend();
    shell.handle('startup_project_path', () => '/p/a.velkora.json');
    shell.handle('load_project', () => storedProject([cue(1, 0, 1)]));
    shell.handle('save_project', () => null);
    const { result } = await mount();
    await pass(5000);
    act(() => result.current.updateCue(1, { text: 'x' }));
    await pass(1000);
    await act(() => result.current.saveProject());
    await pass(5000);
    expect(shell.callsOf('autosave_project')).toHaveLength(0);
    expect(shell.callsOf('save_project')).toEqual([{ path: '/p/a.velkora.json', project: result.current.project }]);
  });
});

// What jsdom's Blob holds, as text (read once the timers are real again).
const blobText = (blob: Blob) =>
  new Promise<string>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as string);
    reader.onerror = () => reject(reader.error);
    reader.readAsText(blob);
  });

describe('the autosave text', () => {
  test('is JSON.stringify of the project byte for byte after edits, undo, redo, split, merge and list-wide changes', async () => {
    const shell = quietBackend();
    const { result } = await mount();
    const cues = Array.from({ length: 1200 }, (_, i) =>
      cue(i + 1, i * 1000, i * 1000 + 900, `자막 "${i}"\n\u3042\ud83d\ude00`, i % 3 ? null : `번역 ${i}`, i % 5 ? null : 'A'),
    );
    const steps: (() => void)[] = [
      () => result.current.setCues(cues),
      () => result.current.updateCue(600, { text: '고친 자막' }),
      () => result.current.updateCue(600, { translation: '\u0000\u001f"\\' }),
      () => result.current.undo(),
      () => result.current.redo(),
      () => result.current.splitCue(3, 2500, 2),
      () => result.current.mergeNext(700),
      () => result.current.undo(),
      () => result.current.addCue(50),
      () => result.current.deleteCue(1),
      () => result.current.replaceAll('자막', '字幕', 'source', true),
      () => result.current.shiftAll(-300),
      () => result.current.undo(),
      () => result.current.setProjectLangs({ source: 'ja', target: 'ko' }),
    ];
    for (const step of steps) {
      act(step);
      await pass(2000);
    }
    const sent = shell.callsOf('autosave_project');
    const made = shell.argsJsonOf('autosave_project');
    expect(sent).toHaveLength(steps.length);
    expect(sent.at(-1)).toEqual({ project: result.current.project });
    vi.useRealTimers();
    for (let i = 0; i < sent.length; i++) {
      expect(made[i]).toBeInstanceOf(Blob);
      expect(await blobText(made[i] as Blob)).toBe(JSON.stringify(sent[i]));
    }
  });
});

describe('saving and opening', () => {
  test('first save asks with the default name, the next writes to the same path, save-as asks again', async () => {
    const shell = quietBackend();
    const dialogs: unknown[] = [];
    let answer: string | null = null;
    shell.handle('shell:dialog.save', (args) => {
      dialogs.push(args);
      return answer;
    });
    shell.handle('save_project', () => null);
    const { result } = await mount();
    act(() => result.current.newProject());

    await act(() => result.current.saveProject());
    expect(dialogs).toEqual([
      { title: '프로젝트 저장', defaultPath: '새 프로젝트.velkora.json', filters: [{ name: 'Velkora 프로젝트', extensions: ['json'] }] },
    ]);
    expect(shell.callsOf('save_project')).toHaveLength(0);
    expect(result.current.dirty).toBe(true);

    answer = '/home/u/첫 프로젝트.velkora.json';
    await act(() => result.current.saveProject());
    expect(result.current).toMatchObject({ projectPath: answer, dirty: false, notice: '저장되었습니다.', busy: null });
    expect(shell.callsOf('clear_recovery')).toHaveLength(1);

    await act(() => result.current.saveProject());
    expect(dialogs).toHaveLength(2);
    answer = '/home/u/other.json';
    await act(() => result.current.saveProject(true));
    expect(dialogs).toHaveLength(3);
    expect(shell.callsOf('save_project').map((a) => a.path)).toEqual([
      '/home/u/첫 프로젝트.velkora.json',
      '/home/u/첫 프로젝트.velkora.json',
      '/home/u/other.json',
    ]);
  });

  // A bare name would open the dialog wherever the program was started.
  test.each([
    ['/media/v/movie.mkv', undefined, '/media/v/a.velkora.json'],
    ['/media/v/movie.mkv', '/home/u/clips', '/media/v/a.velkora.json'],
    ['D:\\v\\movie.mkv', undefined, 'D:\\v\\a.velkora.json'],
    [null, '/home/u/clips', '/home/u/clips/a.velkora.json'],
    [null, 'C:\\clips', 'C:\\clips\\a.velkora.json'],
    [null, undefined, 'a.velkora.json'],
  ])('the first save of a project with the video %j and the last folder %j offers %j', (videoPath, last, expected) =>
    expect(projectSavePath('a', videoPath, last)).toBe(expected),
  );

  test('the first save offers the folder of the project\'s video', async () => {
    const shell = quietBackend();
    shell.handle('shell:dialog.save', () => null);
    const { result } = await mount();
    localStorage.setItem('vkLastDir', '/home/u/clips');
    act(() => result.current.newProject());
    await act(() => result.current.saveProject());
    act(() => result.current.setVideo(video('/media/v/movie.mkv')));
    await act(() => result.current.saveProject());
    expect(shell.callsOf('shell:dialog.save').map((a) => a.defaultPath)).toEqual([
      '/home/u/clips/새 프로젝트.velkora.json',
      '/media/v/새 프로젝트.velkora.json',
    ]);
  });

  test('a failed save keeps the project changed, its path and the recovery file', async () => {
    const shell = quietBackend();
    shell.handle('startup_project_path', () => '/p/a.velkora.json');
    shell.handle('load_project', () => storedProject([cue(1, 0, 1)]));
    shell.handle('save_project', () => Promise.reject('파일 저장 실패 (/p/a.velkora.json): No space left on device'));
    const { result } = await mount();
    act(() => result.current.deleteCue(1));
    await act(() => result.current.saveProject());
    expect(result.current).toMatchObject({
      dirty: true,
      projectPath: '/p/a.velkora.json',
      error: '파일 저장 실패 (/p/a.velkora.json): No space left on device',
      notice: null,
    });
    expect(shell.callsOf('clear_recovery')).toHaveLength(0);
  });

  test('an edit made while the save runs keeps the project marked as changed', async () => {
    const shell = quietBackend();
    shell.handle('startup_project_path', () => '/p/a.velkora.json');
    shell.handle('load_project', () => storedProject([cue(1, 0, 1)]));
    const writing = deferred<null>();
    shell.handle('save_project', () => writing.promise);
    const { result } = await mount();
    act(() => result.current.updateCue(1, { text: 'saved' }));
    let saving!: Promise<void>;
    act(() => {
      saving = result.current.saveProject();
    });
    await pass(0);
    expect(result.current.busy).toBe('저장 중');
    act(() => result.current.updateCue(1, { text: 'later' }));
    await act(async () => {
      writing.resolve(null);
      await saving;
    });
    expect(shell.callsOf('save_project')[0].project).toMatchObject({ cues: [{ text: 'saved' }] });
    expect(result.current.dirty).toBe(true);
  });

  test('the notice timer restarts with a newer notice', async () => {
    const shell = quietBackend();
    shell.handle('startup_project_path', () => '/p/a.velkora.json');
    shell.handle('load_project', () => storedProject());
    shell.handle('save_project', () => null);
    const { result } = await mount();
    await act(() => result.current.saveProject());
    await pass(2000);
    await act(() => result.current.saveProject());
    await pass(3000);
    expect(result.current.notice).toBe('저장되었습니다.');
    await pass(500);
    expect(result.current.notice).toBeNull();
  });

  test('openProject empties the history and shows the workshop', async () => {
    const shell = quietBackend();
    shell.handle('shell:dialog.open', () => '/p/b.velkora.json');
    shell.handle('load_project', () => storedProject([cue(1, 0, 1)], 'B'));
    const { result } = await mount();
    act(() => result.current.setCues([cue(1, 5, 6)]));
    await act(() => result.current.openProject());
    expect(shell.callsOf('shell:dialog.open')).toEqual([
      { title: '프로젝트 열기', multiple: false, filters: [{ name: 'Velkora 프로젝트', extensions: ['json'] }] },
    ]);
    expect(result.current).toMatchObject({ page: 'workshop', projectPath: '/p/b.velkora.json', dirty: false, canUndo: false });
    expect(result.current.project?.name).toBe('B');
  });
});

describe('recovery', () => {
  async function offered() {
    const shell = quietBackend();
    shell.handle('load_recovery', () => storedProject([cue(1, 0, 1), cue(2, 1, 2)], '자동 저장'));
    const { result } = await mount();
    return { shell, result };
  }

  test('restoring opens the autosaved project as changed and without a path; it is autosaved again', async () => {
    const { shell, result } = await offered();
    act(() => result.current.setCues([cue(1, 0, 1)]));
    act(() => result.current.restoreRecovery());
    expect(result.current).toMatchObject({ page: 'workshop', projectPath: null, dirty: true, recovery: null, canUndo: false });
    expect(result.current.project?.name).toBe('자동 저장');
    await pass(2000);
    expect(shell.callsOf('autosave_project').at(-1)?.project).toMatchObject({ name: '자동 저장' });
    expect(shell.callsOf('clear_recovery')).toHaveLength(0);
  });

  test('discarding removes the file, then the offer; a failed removal still clears the offer', async () => {
    const { shell, result } = await offered();
    shell.handle('clear_recovery', () => Promise.reject('삭제 실패'));
    await act(() => result.current.discardRecovery());
    expect(shell.callsOf('clear_recovery')).toHaveLength(1);
    expect(result.current).toMatchObject({ recovery: null, error: null });
  });

  test('an autosave does not change the offer shown', async () => {
    const { result } = await offered();
    act(() => result.current.newProject());
    await pass(2000);
    expect(result.current.recovery?.name).toBe('자동 저장');
  });
});

describe('file drops', () => {
  test.each([
    ['projects, then videos, then subtitles, each in drop order', ['/a.SRT', '/b.mkv', '/c.json', '/d.txt', '/e.M2TS', '/f.vtt', '/g.JSON'], ['project /c.json', 'project /g.JSON', 'video /b.mkv', 'video /e.M2TS', 'subtitle /a.SRT', 'subtitle /f.vtt']],
    ['a path without a dot is its own kind', ['mp4', '/x/noext'], ['video mp4']],
    ['a dot in a folder does not count', ['/v.1/clip'], []],
  ])('orderDrop: %s', (_name, paths, expected) => {
    expect(orderDrop(paths).map((f) => `${f.kind} ${f.path}`)).toEqual(expected);
  });

  async function dropping(extra: (shell: ReturnType<typeof quietBackend>) => void = () => {}) {
    const shell = quietBackend();
    shell.handle('probe_video', ({ path }) => video(path as string));
    shell.handle('import_subtitle', () => [cue(1, 0, 500, '자막')]);
    shell.handle('load_project', () => storedProject([]));
    extra(shell);
    const { result } = await mount();
    const drop = async (paths: unknown) => {
      act(() => shell.emit('shell:drag-drop', { paths, position: { x: 1, y: 1 } }));
      await pass(1000);
    };
    return { shell, result, drop };
  }

  test('drag enter and leave set the overlay flag; a drop clears it', async () => {
    const { shell, result } = await dropping();
    act(() => shell.emit('shell:drag-enter', { paths: ['/a.mp4'], position: { x: 0, y: 0 } }));
    expect(result.current.dragging).toBe(true);
    act(() => shell.emit('shell:drag-leave', null));
    expect(result.current.dragging).toBe(false);
    act(() => shell.emit('shell:drag-enter', { paths: [], position: { x: 0, y: 0 } }));
    act(() => shell.emit('shell:drag-drop', { paths: ['/x.zip'], position: { x: 0, y: 0 } }));
    expect(result.current.dragging).toBe(false);
  });

  test('a project dropped with a video opens only the project; an empty one shows the import page', async () => {
    const { shell, result, drop } = await dropping();
    await drop(['/v/clip.mp4', '/p/proj.velkora.json']);
    expect(shell.callsOf('probe_video')).toEqual([]);
    expect(shell.callsOf('log_message')).toEqual([{ level: 'info', source: 'drop', msg: '파일 2개 드롭: proj.velkora.json, clip.mp4' }]);
    expect(result.current).toMatchObject({ page: 'extract', projectPath: '/p/proj.velkora.json', dirty: false });
    shell.handle('load_project', () => storedProject([cue(1, 0, 1)]));
    await drop(['C:\\p\\win.json']);
    expect(result.current).toMatchObject({ page: 'workshop', projectPath: 'C:\\p\\win.json' });
  });

  test('a project that fails to load ends the drop', async () => {
    const { shell, result, drop } = await dropping((s) => s.handle('load_project', () => Promise.reject('읽기 실패: No such file')));
    await drop(['/a.json', '/b.json', '/c.mp4']);
    expect(shell.callsOf('load_project')).toHaveLength(1);
    expect(shell.callsOf('probe_video')).toHaveLength(0);
    expect(result.current.error).toBe('읽기 실패: No such file');
  });

  test('a video and a subtitle with no project open: a project for the video, filled with the cues', async () => {
    const { shell, result, drop } = await dropping();
    await drop(['/subs/ep1.srt', '/videos/ep1.mkv']);
    expect(result.current.project).toMatchObject({ name: 'ep1', video: { path: '/videos/ep1.mkv' }, cues: [cue(1, 0, 500, '자막')] });
    expect(result.current.page).toBe('translate');
    expect(result.current.canUndo).toBe(true);
    // The last folder remembered is the subtitle's.
    expect(localStorage.getItem('vkLastDir')).toBe('/subs');
    expect(names(shell.calls).filter((c) => ['probe_video', 'import_subtitle'].includes(c))).toEqual(['probe_video', 'import_subtitle']);
  });

  test('two videos with no project open: each makes a project, the second one stays', async () => {
    const { result, drop } = await dropping();
    await drop(['/v/first.mp4', '/v/second.mp4']);
    expect(result.current.project).toMatchObject({ name: 'second', video: { path: '/v/second.mp4' } });
    expect(result.current.page).toBe('extract');
  });

  test('two videos with a project open: the second replaces the first, the name stays', async () => {
    const { result, drop } = await dropping();
    act(() => result.current.setCues([cue(1, 0, 1, 'keep')]));
    await drop(['/v/first.mp4', '/v/second.mp4']);
    expect(result.current.project).toMatchObject({ name: '새 프로젝트', video: { path: '/v/second.mp4' }, cues: [cue(1, 0, 1, 'keep')] });
    expect(result.current.canUndo).toBe(true);
  });

  test('files go one after another with 80 ms after each', async () => {
    const { shell, drop } = await dropping();
    void drop;
    act(() => shell.emit('shell:drag-drop', { paths: ['/a.mp4', '/b.mp4'], position: { x: 0, y: 0 } }));
    await pass(0);
    expect(shell.callsOf('probe_video')).toHaveLength(1);
    await pass(79);
    expect(shell.callsOf('probe_video')).toHaveLength(1);
    await pass(1);
    expect(shell.callsOf('probe_video')).toHaveLength(2);
  });

  test('a failed file shows its error and the drop goes on; the next file clears it', async () => {
    const { shell, result, drop } = await dropping((s) =>
      s.handle('probe_video', ({ path }) => ((path as string).includes('bad') ? Promise.reject('ffprobe 오류: Invalid data') : video(path as string))),
    );
    await drop(['/bad.mp4', '/good.mp4']);
    expect(result.current.error).toBeNull();
    expect(result.current.project?.name).toBe('good');
    await drop(['/good.mp4', '/bad.mp4']);
    expect(result.current.error).toBe('ffprobe 오류: Invalid data');
    expect(shell.callsOf('probe_video')).toHaveLength(4);
  });

  test.each([
    ['only unsupported files', { paths: ['/a.txt', '/b.zip'], position: { x: 0, y: 0 } }],
    ['a payload without paths', { position: { x: 0, y: 0 } }],
    ['no payload', null],
  ])('%s: the unsupported-file message and no log line', async (_name, payload) => {
    const { shell, result } = await dropping();
    act(() => shell.emit('shell:drag-drop', payload));
    await pass(100);
    expect(result.current.error).toBe(UNSUPPORTED_DROP);
    expect(shell.callsOf('log_message')).toEqual([]);
  });
});

describe('background tasks', () => {
  test('a task is pending, follows its progress, and on its end is removed and counted', async () => {
    const shell = quietBackend();
    const { result } = await mount();
    const work = deferred<null>();
    act(() => result.current.startTask('whisper', () => work.promise, 'main'));
    expect(result.current.tasks).toEqual({ whisper: 'pending' });

    const dl = { job_id: 'dl-whisper', msg: '10 / 100 MB', pct: 10 };
    act(() => shell.emit('model-progress', dl));
    expect(result.current.tasks).toEqual({ whisper: dl });
    act(() => shell.emit('model-progress', { job_id: 'dl-other', msg: 'x', pct: 1 }));
    expect(result.current.tasks).toEqual({ whisper: dl });

    const env = { job_id: 'env-main', msg: 'pip: Collecting torch', pct: null };
    act(() => shell.emit('env-progress', env));
    expect(result.current.tasks).toEqual({ whisper: { ...env, msg: ENV_STAGE_MSG } });

    await act(async () => work.reject('다운로드 실패: HTTP 404'));
    expect(result.current).toMatchObject({ tasks: {}, taskVersion: 1, error: '다운로드 실패: HTTP 404' });
    act(() => shell.emit('env-progress', env));
    expect(result.current.tasks).toEqual({});
  });

  test('an environment set-up task gets its own payloads; setTask sets and removes entries', async () => {
    const shell = quietBackend();
    const { result } = await mount();
    act(() => result.current.startTask('env-qwen', () => Promise.resolve()));
    const env = { job_id: 'env-qwen', msg: 'Python 압축 해제 중', pct: null };
    act(() => shell.emit('env-progress', env));
    expect(result.current.tasks).toEqual({ 'env-qwen': env });
    await pass(0);
    expect(result.current).toMatchObject({ tasks: {}, taskVersion: 1, error: null });
    act(() => result.current.setTask('bulk', 'pending'));
    act(() => result.current.setTask('constructor', null));
    expect(result.current.tasks).toEqual({ bulk: 'pending' });
    act(() => result.current.setTask('bulk', null));
    expect(result.current.tasks).toEqual({});
  });

  test('run shows the label while it works and answers undefined on failure', async () => {
    quietBackend();
    const { result } = await mount();
    const work = deferred<number>();
    let answer!: Promise<number | undefined>;
    act(() => {
      result.current.setError('old');
      answer = result.current.run('영상 분석 중', () => work.promise);
    });
    expect(result.current).toMatchObject({ busy: '영상 분석 중', error: null });
    await act(async () => work.resolve(7));
    expect(await answer).toBe(7);
    expect(result.current.busy).toBeNull();
    let failed: unknown;
    await act(async () => {
      failed = await result.current.run('x', () => Promise.reject(new Error('boom')));
    });
    expect(failed).toBeUndefined();
    expect(result.current).toMatchObject({ busy: null, error: 'boom' });
  });
});
