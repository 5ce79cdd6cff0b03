// Mounting AppProvider against the fake shell under fake timers, for the tests of the app state
// and of the frame around the pages.
import { act, renderHook } from '@testing-library/react';
import { vi } from 'vitest';
import { AppProvider, useAppFrame, useBackgroundTasks, useDocument } from '../state';
import { installFakeShell } from './fakeShell';

// A backend with FFmpeg installed, no start-up project and no recovery file.
export const quietBackend = () =>
  installFakeShell({
    translation_languages: () => [
      { code: 'ja', name: '일본어', english: 'Japanese' },
      { code: 'ko', name: '한국어', english: 'Korean' },
    ],
    app_info: () => ({ version: '0.13.2', ffmpeg_local: true, ffmpeg_override: false }),
    startup_project_path: () => null,
    load_recovery: () => null,
    autosave_project: () => null,
    clear_recovery: () => null,
    log_message: () => null,
  });

// Lets time pass, running timers and the promise callbacks they release.
export const pass = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

export async function mount() {
  const r = renderHook(() => ({ ...useDocument(), ...useAppFrame(), ...useBackgroundTasks() }), { wrapper: AppProvider });
  await pass(0);
  return r;
}

// A promise the test settles itself.
export function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
