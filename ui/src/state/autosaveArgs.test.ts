import { describe, expect, test } from 'vitest';
import type { Cue, Project } from '../api';
import { cue as fixtureCue, storedProject } from '../testing/fixtures';
import { AutosaveArgs } from './autosaveArgs';
import { mergeWithNext, patchCue, splitCueAt } from './cues';

const cue = (id: number, text: string, translation: string | null = null): Cue =>
  fixtureCue(id, id * 1000, id * 1000 + 900, text, translation);

const project = (cues: Cue[], over: Partial<Project> = {}): Project => ({
  ...storedProject(cues, '프로젝트 "이름"'),
  target_language: null,
  ...over,
});

const made = (p: Project) => new AutosaveArgs(p).finish().text();
const expected = (p: Project) => JSON.stringify({ project: p });

describe('AutosaveArgs', () => {
  test('writes what JSON.stringify writes, for texts of every kind', async () => {
    const texts = ['', 'a', '줄\n바꿈\t"따옴표" \\', '\u0000\u001f\u007f\u2028', '\ud83d\ude00 lone \ud800 end \udfff', 'ｶﾀｶﾅ'];
    const cues = texts.map((t, i) => cue(i + 1, t, i % 2 ? t : null));
    expect(await made(project(cues))).toBe(expected(project(cues)));
    expect(await made(project([]))).toBe(expected(project([])));
  });

  test('keeps the fields in their order and leaves out those without a JSON form', async () => {
    const video = { path: '/v/a.mkv', file_name: 'a.mkv', size_bytes: 5, duration_sec: null, streams: [{ index: 0 }] };
    const odd = { cues: [cue(1, 'a')], name: 'first', extra: undefined, schema_version: 1, video } as unknown as Project;
    expect(await made(odd)).toBe(expected(odd));
    const late = { ...project([cue(1, 'x')]), updated_at_ms: 9 };
    expect(await made(late)).toBe(expected(late));
  });

  test('a list longer than one part, and the lists edits make from it, give the same text', async () => {
    let cues = Array.from({ length: 1234 }, (_, i) => cue(i + 1, `자막 ${i}`));
    expect(await made(project(cues))).toBe(expected(project(cues)));
    const lists = [cues];
    cues = patchCue(cues, 700, { text: '고침' });
    lists.push(cues);
    cues = splitCueAt(cues, 2, 2450, 1);
    lists.push(cues);
    cues = mergeWithNext(cues, 1000);
    lists.push(cues);
    // Back and forth between the lists, as undo and redo go.
    for (const list of [...lists, ...lists.reverse()]) expect(await made(project(list))).toBe(expected(project(list)));
  });

  test('made in slices or all at once, the text is the same', async () => {
    const p = project(Array.from({ length: 2100 }, (_, i) => cue(i + 1, `조각 ${i}`)));
    const args = new AutosaveArgs(p);
    let slices = 0;
    while (!args.work(0)) slices++;
    expect(slices).toBeGreaterThan(3);
    expect(await args.finish().text()).toBe(expected(p));
  });
});
