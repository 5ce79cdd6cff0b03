import { act, cleanup } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { Cue } from '../api';
import { cue, storedProject } from '../testing/fixtures';
import { mount, pass, quietBackend } from '../testing/mountApp';
import { AUTOSAVE_MS } from './lifecycle';

type Hook = Awaited<ReturnType<typeof mount>>['result'];

const START = 1_700_000_000_000;
const three = () => [cue(1, 0, 1000, 'one'), cue(2, 2000, 3000, 'two'), cue(3, 4000, 5000, 'three')];

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(START);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function withCues(cues: Cue[] = three()) {
  quietBackend();
  const { result } = await mount();
  act(() => result.current.setCues(cues));
  return result;
}

// Undoes until nothing is left; answers the number of steps.
function undoAll(result: Hook): number {
  let steps = 0;
  while (result.current.canUndo) {
    act(() => result.current.undo());
    steps += 1;
  }
  return steps;
}

const texts = (result: Hook) => result.current.project!.cues.map((c) => c.text);

describe('coalescing of rapid edits', () => {
  test.each([
    [999, 1],
    [1000, 2],
  ])('two text edits of one cue %i ms apart make %i step(s)', async (gap, steps) => {
    const result = await withCues();
    await pass(5000);
    act(() => result.current.updateCue(3, { text: 'a' }));
    await pass(gap);
    act(() => result.current.updateCue(3, { text: 'ab' }));
    // The setCues step lies under the edits.
    expect(undoAll(result) - 1).toBe(steps);
  });

  test('the window slides with every joined edit', async () => {
    const result = await withCues();
    for (const text of ['a', 'ab', 'abc', 'abcd']) {
      act(() => result.current.updateCue(3, { text }));
      await pass(900);
    }
    expect(undoAll(result) - 1).toBe(1);
  });

  test('another field or another cue in between starts a new step', async () => {
    const result = await withCues();
    act(() => result.current.updateCue(3, { text: 'a' }));
    act(() => result.current.updateCue(3, { translation: 't' }));
    act(() => result.current.updateCue(3, { text: 'ab' }));
    act(() => result.current.updateCue(2, { text: 'x' }));
    act(() => result.current.updateCue(2, { start_ms: 10, end_ms: 20 }));
    act(() => result.current.updateCue(2, { end_ms: 20, start_ms: 10 }));
    expect(undoAll(result) - 1).toBe(6);
  });

  test('after an undo the same edit starts a new step and empties the redo stack', async () => {
    const result = await withCues();
    act(() => result.current.updateCue(1, { text: 'a' }));
    act(() => result.current.updateCue(2, { text: 'b' }));
    act(() => result.current.undo());
    expect(result.current.canRedo).toBe(true);
    act(() => result.current.updateCue(1, { text: 'ab' }));
    expect(result.current.canRedo).toBe(false);
    act(() => result.current.undo());
    expect(texts(result)).toEqual(['a', 'two', 'three']);
  });
});

describe('history depth', () => {
  test('101 edits keep 100 steps; undoing all returns to the list after the first edit', async () => {
    const first = three();
    const result = await withCues(first);
    for (let i = 0; i < 100; i++) act(() => result.current.shiftAll(10));
    expect(result.current.project!.cues[0].start_ms).toBe(1000);
    expect(undoAll(result)).toBe(100);
    expect(result.current.project!.cues).toBe(first);
    let redone = 0;
    while (result.current.canRedo) {
      act(() => result.current.redo());
      redone += 1;
    }
    expect(redone).toBe(100);
    expect(result.current.project!.cues[0].start_ms).toBe(1000);
    expect(undoAll(result)).toBe(100);
  });

  test('undo then redo gives back the list as it was before the undo', async () => {
    const result = await withCues();
    act(() => result.current.mergeNext(1));
    const merged = result.current.project!.cues;
    act(() => result.current.undo());
    expect(texts(result)).toEqual(['one', 'two', 'three']);
    act(() => result.current.redo());
    expect(result.current.project!.cues).toBe(merged);
  });
});

describe('what records a step', () => {
  async function loaded() {
    const shell = quietBackend();
    shell.handle('startup_project_path', () => '/p/a.velkora.json');
    shell.handle('load_project', () => storedProject(three()));
    shell.handle('save_project', () => null);
    const { result } = await mount();
    expect(result.current.dirty).toBe(false);
    return result;
  }

  test.each([
    ['a split too near the cue start', (r: Hook) => r.current.splitCue(1, 50)],
    ['a split of an unknown cue', (r: Hook) => r.current.splitCue(9, 500)],
    ['merging the last cue', (r: Hook) => r.current.mergeNext(3)],
    ['merging an unknown cue', (r: Hook) => r.current.mergeNext(9)],
    ['a replacement that finds nothing', (r: Hook) => r.current.replaceAll('zzz', 'y', 'both', false)],
    ['a replacement of nothing', (r: Hook) => r.current.replaceAll('', 'y', 'both', false)],
  ])('%s records nothing and leaves the project clean', async (_name, edit) => {
    const result = await loaded();
    const before = result.current.project;
    await pass(10);
    act(() => void edit(result));
    expect(result.current.project).toBe(before);
    expect(result.current.canUndo).toBe(false);
    expect(result.current.dirty).toBe(false);
  });

  test.each([
    ['deleting an unknown cue', (r: Hook) => r.current.deleteCue(99)],
    ['updating an unknown cue', (r: Hook) => r.current.updateCue(99, { text: 'x' })],
    ['patching unknown cues', (r: Hook) => r.current.patchCues(new Map([[99, { text: 'x' }]]))],
    ['a shift by nothing', (r: Hook) => r.current.shiftAll(0)],
    ['a time committed with its old value', (r: Hook) => r.current.updateCue(1, { start_ms: 0 })],
  ])('%s still records a step and marks the project changed', async (_name, edit) => {
    const result = await loaded();
    await pass(10);
    act(() => void edit(result));
    expect(result.current.canUndo).toBe(true);
    expect(result.current.dirty).toBe(true);
    expect(result.current.project!.updated_at_ms).toBe(Date.now());
    expect(result.current.project!.cues).toEqual(three());
  });

  test('replaceAll answers its count and records one step', async () => {
    const result = await loaded();
    let count = 0;
    act(() => {
      count = result.current.replaceAll('O', '0', 'both', false);
    });
    expect(count).toBe(2);
    expect(texts(result)).toEqual(['0ne', 'tw0', 'three']);
    expect(undoAll(result)).toBe(1);
  });

  test('undo and redo renew updated_at_ms and mark the project changed', async () => {
    const result = await loaded();
    act(() => result.current.addCue(6000));
    await act(() => result.current.saveProject());
    expect(result.current.dirty).toBe(false);
    await pass(1234);
    act(() => result.current.undo());
    expect(result.current.dirty).toBe(true);
    expect(result.current.project!.updated_at_ms).toBe(Date.now());
    expect(result.current.project!.cues).toHaveLength(3);
    await pass(10);
    act(() => result.current.redo());
    expect(result.current.project!.updated_at_ms).toBe(Date.now());
    expect(result.current.project!.cues).toHaveLength(4);
  });

  test('without a project only setCues does anything', async () => {
    quietBackend();
    const { result } = await mount();
    act(() => {
      result.current.addCue(0);
      result.current.updateCue(1, { text: 'x' });
      result.current.shiftAll(5);
      result.current.undo();
    });
    expect(result.current.project).toBeNull();
    expect(result.current.dirty).toBe(false);
    act(() => result.current.setCues(three()));
    expect(result.current.project).toMatchObject({ name: '새 프로젝트', video: null, cues: three() });
    expect(result.current.canUndo).toBe(true);
    act(() => result.current.undo());
    expect(result.current.project!.cues).toEqual([]);
  });
});

describe('the project mirror', () => {
  test('several edits within one event each build on the one before', async () => {
    const result = await withCues();
    act(() => {
      for (let t = 1; t <= 50; t++) result.current.updateCue(2, { start_ms: 2000 + t, end_ms: 3000 + t });
      result.current.addCue(10_000);
      result.current.updateCue(4, { text: 'new' });
    });
    expect(result.current.project!.cues.map((c) => [c.start_ms, c.end_ms, c.text])).toEqual([
      [0, 1000, 'one'],
      [2050, 3050, 'two'],
      [4000, 5000, 'three'],
      [10_000, 12_000, 'new'],
    ]);
    // The drag was one step, the add and the text two more, above the setCues step.
    expect(undoAll(result)).toBe(4);
  });

  test('a new project followed at once by its cues', async () => {
    quietBackend();
    const { result } = await mount();
    act(() => {
      result.current.newProject({ path: '/v/clip.mkv', file_name: 'clip.mkv', size_bytes: 1, duration_sec: 1, format_name: null, bit_rate: null, streams: [] });
      result.current.setCues(three());
    });
    expect(result.current.project).toMatchObject({ name: 'clip', cues: three() });
    expect(result.current.canUndo).toBe(true);
  });

  test('language and video changes stay out of the history and survive an edit in the same event', async () => {
    const result = await withCues();
    const video = { path: '/v/b.mp4', file_name: 'b.mp4', size_bytes: 1, duration_sec: 1, format_name: null, bit_rate: null, streams: [] };
    act(() => {
      result.current.setProjectLangs({ source: 'ja' });
      result.current.setVideo(video);
      result.current.updateCue(1, { text: 'x' });
      result.current.setProjectLangs({ target: 'ko' });
    });
    expect(result.current.project).toMatchObject({ name: '새 프로젝트', video, source_language: 'ja', target_language: 'ko' });
    act(() => result.current.setProjectLangs({ source: null }));
    expect(result.current.project).toMatchObject({ source_language: null, target_language: 'ko' });
    expect(undoAll(result)).toBe(2);
    expect(result.current.project).toMatchObject({ video, target_language: 'ko', cues: [] });
  });

  test('newProject empties the history', async () => {
    const result = await withCues();
    act(() => result.current.deleteCue(1));
    act(() => result.current.undo());
    act(() => result.current.newProject());
    expect([result.current.canUndo, result.current.canRedo]).toEqual([false, false]);
    expect(result.current).toMatchObject({ dirty: true, projectPath: null });
    expect(result.current.project).toMatchObject({ name: '새 프로젝트', created_at_ms: Date.now(), cues: [] });
  });
});

describe('keystrokes typed into a cue field', () => {
  // Frames come every 16 ms of the fake clock.
  beforeEach(() => {
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((draw) => Number(setTimeout(() => draw(Date.now()), 16)));
  });
  afterEach(() => vi.restoreAllMocks());

  test('reach the document once the frame that shows them is drawn, as one step per field', async () => {
    const result = await withCues();
    act(() => result.current.typeInCue(3, { text: 't' }));
    act(() => result.current.typeInCue(3, { text: 'th' }));
    // The frame that shows them has begun at 16 ms; it is drawn when the next begins, at 32 ms.
    await pass(20);
    expect(texts(result)).toEqual(['one', 'two', 'three']);
    await pass(20);
    expect(texts(result)).toEqual(['one', 'two', 'th']);
    expect(undoAll(result) - 1).toBe(1);
  });

  test('reach the document when no frame comes', async () => {
    const result = await withCues();
    vi.mocked(window.requestAnimationFrame).mockImplementation(() => 0);
    act(() => result.current.typeInCue(2, { translation: '둘' }));
    await pass(1000);
    expect(result.current.project!.cues[1].translation).toBe('둘');
  });

  test('go into the document before any other action', async () => {
    const result = await withCues();
    const taken = vi.fn();
    act(() => result.current.typeInCue(1, { text: 'one!' }, taken));
    // Undone at once: the keystroke is the step the undo takes back, and the field is told.
    act(() => result.current.undo());
    expect(taken).toHaveBeenCalledTimes(1);
    expect(texts(result)).toEqual(['one', 'two', 'three']);
    expect(result.current.canRedo).toBe(true);
    act(() => result.current.redo());
    expect(texts(result)).toEqual(['one!', 'two', 'three']);
    act(() => result.current.typeInCue(2, { text: 'two?' }));
    expect(result.current.currentProject()!.cues[1].text).toBe('two?');
  });

  test.each([
    ['a press of the pointer', () => new MouseEvent('pointerdown', { bubbles: true })],
    ['the focus leaving the field', () => new FocusEvent('focusout', { bubbles: true })],
  ])('are in the rendered document at once after %s, without a frame', async (_, event) => {
    const result = await withCues();
    vi.mocked(window.requestAnimationFrame).mockImplementation(() => 0);
    act(() => result.current.typeInCue(1, { text: 'one!' }));
    act(() => void document.body.dispatchEvent(event()));
    expect(texts(result)).toEqual(['one!', 'two', 'three']);
  });

  test('typed into one cue, then another and back, all reach the document', async () => {
    const result = await withCues();
    act(() => result.current.typeInCue(1, { text: 'one!' }));
    act(() => result.current.typeInCue(2, { text: 'two!' }));
    act(() => result.current.typeInCue(1, { text: 'one!?' }));
    act(() => result.current.typeInCue(2, { translation: '둘' }));
    await pass(40);
    expect(texts(result)).toEqual(['one!?', 'two!', 'three']);
    expect(result.current.project!.cues[1].translation).toBe('둘');
  });

  test('are in a save made right after them and in the autosave after the last of them', async () => {
    const shell = quietBackend();
    shell.handle('startup_project_path', () => '/p/a.velkora.json');
    shell.handle('load_project', () => storedProject(three()));
    shell.handle('save_project', () => null);
    const { result } = await mount();
    vi.mocked(window.requestAnimationFrame).mockImplementation(() => 0);
    act(() => result.current.typeInCue(2, { text: 'two!' }));
    await act(() => result.current.saveProject());
    expect((shell.callsOf('save_project')[0] as { project: { cues: Cue[] } }).project.cues[1].text).toBe('two!');
    act(() => result.current.typeInCue(3, { text: 'three!' }));
    // No frame comes: the backstop takes the keystroke, and the autosave follows it.
    await pass(300);
    await pass(AUTOSAVE_MS);
    const autosaved = shell.callsOf('autosave_project') as { project: { cues: Cue[] } }[];
    expect(autosaved.at(-1)!.project.cues.map((c) => c.text)).toEqual(['one', 'two!', 'three!']);
  });
});
