import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { App } from '../App';
import { cue, storedProject } from '../testing/fixtures';
import { deferred, pass, quietBackend } from '../testing/mountApp';

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  document.documentElement.removeAttribute('data-theme');
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function show(setup: (shell: ReturnType<typeof quietBackend>) => void = () => {}) {
  const shell = quietBackend();
  setup(shell);
  const view = render(<App />);
  await pass(0);
  return { shell, view, $: (sel: string) => view.container.querySelector(sel) as HTMLElement | null };
}

const XSS = '<img src=x onerror="window.__pwned=1">';

describe('navigation', () => {
  test('eight entries under two headings; the chosen one is active and only its page is mounted', async () => {
    const { view } = await show();
    const nav = view.container.querySelector('nav')!;
    expect([...nav.children].map((el) => `${el.tagName}:${el.textContent}`)).toEqual([
      'DIV:작업 흐름',
      'BUTTON:⇩1. 영상 불러오기',
      'BUTTON:♫2. AI 음성인식',
      'BUTTON:文3. 번역',
      'BUTTON:✎4. 자막 작업실',
      'DIV:도구',
      'BUTTON:≣ASR 벤치마크',
      'BUTTON:▣모델 관리',
      'BUTTON:☰로그',
      'BUTTON:⚙설정',
    ]);
    expect(nav.querySelector('.active')?.textContent).toBe('⇩1. 영상 불러오기');
    fireEvent.click(screen.getByText('로그'));
    expect(nav.querySelector('.active')?.textContent).toBe('☰로그');
    expect(view.container.querySelectorAll('.page h1')).toHaveLength(1);
    expect(view.container.querySelector('.page h1')?.textContent).toMatch(/^로그/);
  });
});

describe('the side foot', () => {
  test('an opened project shows its name as text and 저장됨', async () => {
    const { $, view, shell } = await show((s) => {
      s.handle('startup_project_path', () => '/p/a.velkora.json');
      s.handle('load_project', () => storedProject([cue(1, 0, 1)], XSS));
      s.handle('probe_video', () => ({ path: '/v/a.mkv', file_name: 'a.mkv', size_bytes: 1, duration_sec: 1, format_name: null, bit_rate: null, streams: [] }));
    });
    expect($('.side-foot .side-project')?.textContent).toBe(XSS);
    expect($('.side-foot .side-project')?.title).toBe(XSS);
    expect($('.side-foot small')?.textContent).toBe('저장됨');
    expect(view.container.querySelector('img')).toBeNull();
    act(() => shell.emit('shell:drag-drop', { paths: ['/v/a.mkv'], position: { x: 0, y: 0 } }));
    await pass(100);
    expect($('.side-foot small')?.textContent).toBe('● 저장되지 않음');
    expect($('.side-foot .side-project')?.textContent).toBe(XSS);
  });

  test('without a project', async () => {
    const { $ } = await show();
    expect($('.side-foot small')?.textContent).toBe('열린 프로젝트 없음');
  });
});

describe('the theme switch', () => {
  test.each([
    [null, '다크 모드', '다크 모드로 전환', 'dark'],
    ['', '다크 모드', '다크 모드로 전환', 'dark'],
    ['light', '다크 모드', '다크 모드로 전환', 'dark'],
    ['sepia', '다크 모드', '다크 모드로 전환', 'dark'],
    ['dark', '라이트 모드', '라이트 모드로 전환', 'light'],
  ])('shown theme %o: the switch reads %s (%s) and a click gives %s', async (attr, label, tooltip, next) => {
    if (attr !== null) document.documentElement.setAttribute('data-theme', attr);
    const { $ } = await show();
    const button = $('.theme-btn')!;
    expect(button.textContent).toBe((attr === 'dark' ? '☀' : '☾') + label);
    expect(button.title).toBe(tooltip);
    fireEvent.click(button);
    expect(document.documentElement.getAttribute('data-theme')).toBe(next);
    expect(localStorage.getItem('vkTheme')).toBe(next);
    fireEvent.click(button);
    expect(document.documentElement.getAttribute('data-theme')).toBe(next === 'dark' ? 'light' : 'dark');
  });
});

describe('banners and status bar', () => {
  test('FFmpeg failure, recovery and error show together in that order, as text', async () => {
    const { $, view, shell } = await show((s) => {
      s.handle('app_info', () => ({ ffmpeg_local: false, ffmpeg_override: false }));
      s.handle('setup_ffmpeg', () => Promise.reject(XSS));
      s.handle('load_recovery', () => storedProject([cue(1, 0, 1), cue(2, 1, 2)], XSS));
      s.handle('startup_project_path', () => null);
    });
    void shell;
    const banners = [...view.container.querySelectorAll('.banner')];
    expect(banners.map((b) => b.className)).toEqual(['banner err', 'banner warn']);
    expect(banners[0].textContent).toBe(`FFmpeg 자동 설치 실패: ${XSS}다시 시도`);
    expect(banners[1].textContent).toBe(`이전 세션의 자동 저장본이 있습니다: ${XSS} (2개 자막)복구삭제`);
    expect(banners[1].querySelector('b')?.textContent).toBe(XSS);
    expect($('img')).toBeNull();
    // A drop of nothing usable brings the error banner last.
    act(() => shell.emit('shell:drag-drop', { paths: [], position: { x: 0, y: 0 } }));
    const all = [...view.container.querySelectorAll('.banner')];
    expect(all).toHaveLength(3);
    expect(all[2].className).toBe('banner err');
    fireEvent.click(screen.getByText('닫기'));
    expect(view.container.querySelectorAll('.banner')).toHaveLength(2);
  });

  test('the running install shows its message or 준비 중; cancel sends the cancellation only', async () => {
    const install = deferred<null>();
    const { $, shell } = await show((s) => {
      s.handle('app_info', () => ({ ffmpeg_local: false, ffmpeg_override: false }));
      s.handle('setup_ffmpeg', () => install.promise);
      s.handle('cancel_job', () => true);
    });
    expect($('.banner.warn')?.textContent).toBe('FFmpeg/FFprobe가 없어 자동으로 다운로드하는 중입니다… 준비 중취소');
    act(() => shell.emit('setup-progress', { job_id: 'setup-ffmpeg', msg: 'FFmpeg 다운로드 중 1 / 80 MB', pct: 1 }));
    expect($('.banner.warn span')?.textContent).toBe('FFmpeg/FFprobe가 없어 자동으로 다운로드하는 중입니다… FFmpeg 다운로드 중 1 / 80 MB');
    fireEvent.click(screen.getByText('취소'));
    await pass(0);
    expect(shell.callsOf('cancel_job')).toEqual([{ jobId: 'setup-ffmpeg' }]);
    expect($('.banner.warn')).not.toBeNull();
    await act(async () => install.reject('취소되었습니다.'));
    expect($('.banner.err')?.textContent).toBe('FFmpeg 자동 설치 실패: 취소되었습니다.다시 시도');
  });

  test('status bar: the busy label with a spinner, then a notice, then 준비됨', async () => {
    const probing = deferred<unknown>();
    const { $, shell } = await show((s) => {
      s.handle('app_info', () => ({ ffmpeg_local: false, ffmpeg_override: false }));
      s.handle('setup_ffmpeg', () => null);
      s.handle('probe_video', () => probing.promise);
    });
    expect($('.statusbar')?.textContent).toBe('FFmpeg 설치가 완료되었습니다.');
    act(() => shell.emit('shell:drag-drop', { paths: ['/v/a.mkv'], position: { x: 0, y: 0 } }));
    await pass(0);
    expect($('.statusbar')?.textContent).toBe('영상 분석 중…');
    expect($('.statusbar .spinner')).not.toBeNull();
    await act(async () => probing.reject('ffprobe 오류'));
    expect($('.statusbar')?.textContent).toBe('FFmpeg 설치가 완료되었습니다.');
    await pass(3500);
    expect($('.statusbar')?.textContent).toBe('준비됨');
    expect($('.statusbar .spinner')).toBeNull();
  });

  test('dragging shows the overlay above everything', async () => {
    const { $, shell } = await show();
    expect($('.drop-overlay')).toBeNull();
    act(() => shell.emit('shell:drag-enter', { paths: ['/a.mp4'], position: { x: 0, y: 0 } }));
    expect($('.drop-overlay')?.textContent).toBe('파일을 놓으면 불러옵니다영상 · 자막(srt/ass/ssa/vtt) · 프로젝트(.json)');
    act(() => shell.emit('shell:drag-leave', null));
    expect($('.drop-overlay')).toBeNull();
  });
});
