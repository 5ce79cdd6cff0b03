import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cue, storedProject } from '../../testing/fixtures';
import { StubApp, type AppState } from '../../testing/stubApp';
import { EDIT_ACTIONS, titleOf, type EditAction } from './editActions';
import { WorkshopPage } from './WorkshopPage';
import { shortcutFor, type KeyInfo } from './workshopLogic';

afterEach(cleanup);

// A key press as a title writes it: "Ctrl+Shift+Z", "Space".
function pressOf(text: string): KeyInfo {
  const parts = text.split('+');
  const last = parts[parts.length - 1];
  const space = last === 'Space';
  return {
    key: space ? ' ' : last.toLowerCase(),
    code: space ? 'Space' : `Key${last.toUpperCase()}`,
    ctrlKey: parts.includes('Ctrl'),
    shiftKey: parts.includes('Shift'),
    targetTag: 'BODY',
  };
}

const keyed = EDIT_ACTIONS.filter((a): a is typeof a & Required<Pick<EditAction, 'keys'>> => 'keys' in a);
const labelled = EDIT_ACTIONS.filter((a): a is typeof a & Required<Pick<EditAction, 'label'>> => 'label' in a);

describe('editing actions', () => {
  it.each(keyed.map((a) => [a.keys.text, a.name] as const))('the keys %s that an action shows run %s', (text, name) => {
    expect(shortcutFor(pressOf(text), true)).toBe(name);
  });

  it('every action has a button or keys, and names are unique', () => {
    for (const a of EDIT_ACTIONS) expect('label' in a || 'keys' in a, a.name).toBe(true);
    expect(new Set(EDIT_ACTIONS.map((a) => a.name)).size).toBe(EDIT_ACTIONS.length);
  });

  it('no key press runs two actions', () => {
    const tags = ['BODY', 'INPUT', 'BUTTON'];
    for (const key of ['z', 'Z', 'y', 'Y', 's', 'S', ' '])
      for (const ctrlKey of [false, true])
        for (const shiftKey of [false, true])
          for (const targetTag of tags) {
            const press = { ...pressOf(key === ' ' ? 'Space' : key), key, ctrlKey, shiftKey, targetTag };
            const hits = keyed.filter((a) => a.keys.test(press, true)).map((a) => a.name);
            expect(hits.length, JSON.stringify({ press, hits })).toBeLessThanOrEqual(1);
          }
  });
});

describe('the workshop reads its buttons and keys from the actions', () => {
  function showWorkshop() {
    const doc = {
      project: storedProject([cue(1, 0, 1000, '하나'), cue(2, 2000, 3000, '둘'), cue(3, 4000, 5000, '셋')]),
      dirty: false,
      canUndo: true,
      canRedo: true,
      undo: vi.fn(),
      redo: vi.fn(),
      saveProject: vi.fn(async () => {}),
      addCue: vi.fn(),
      splitCue: vi.fn(),
      mergeNext: vi.fn(),
      deleteCue: vi.fn(),
      updateCue: vi.fn(),
      typeInCue: vi.fn(),
      replaceAll: vi.fn(() => 0),
      shiftAll: vi.fn(),
    };
    const frame = { setError: vi.fn(), setPage: vi.fn(), run: vi.fn(), langName: (c: string | null | undefined) => c ?? '' };
    const view = render(
      <StubApp value={{ ...doc, ...frame } as unknown as AppState}>
        <WorkshopPage />
      </StubApp>,
    );
    const button = (label: string) => screen.getByText(label, { selector: 'button' }) as HTMLButtonElement;
    const select = (id: number) => fireEvent.mouseDown(view.container.querySelector(`.cue[data-id="${id}"]`)!);
    return { doc, button, select, view };
  }

  it('each action with a label has a button in its bar, in the order of the actions, titled with its keys or hint', () => {
    const { button } = showWorkshop();
    for (const a of labelled) expect(button(a.label).getAttribute('title'), a.name).toBe(titleOf(a) ?? null);
    for (const bar of ['project', 'player'] as const) {
      const labels = labelled.filter((a) => 'bar' in a && a.bar === bar).map((a) => a.label);
      const row = button(labels[0]).parentElement!;
      expect([...row.querySelectorAll('button')].map((b) => b.textContent)).toEqual(labels);
    }
  });

  it('each button runs its action on the document, the cue actions on the selected cue', () => {
    const { doc, button, select } = showWorkshop();
    const cueButtons = ['분할', '다음과 병합', '삭제'].map(button);
    expect(cueButtons.map((b) => b.disabled)).toEqual([true, true, true]);
    fireEvent.click(button('되돌리기'));
    fireEvent.click(button('다시 실행'));
    fireEvent.click(button('저장'));
    fireEvent.click(button('다른 이름으로'));
    fireEvent.click(button('＋ 현재 위치에 추가'));
    expect(doc.undo).toHaveBeenCalledTimes(1);
    expect(doc.redo).toHaveBeenCalledTimes(1);
    expect(doc.saveProject.mock.calls).toEqual([[], [true]]);
    expect(doc.addCue).toHaveBeenCalledWith(0);

    act(() => select(2));
    fireEvent.click(button('분할'));
    fireEvent.click(button('다음과 병합'));
    expect(doc.splitCue).toHaveBeenCalledWith(2, 2000, undefined);
    expect(doc.mergeNext).toHaveBeenCalledWith(2);
    fireEvent.click(button('삭제'));
    expect(doc.deleteCue).toHaveBeenCalledWith(2);
    // The deleted cue is no longer selected.
    expect(cueButtons.map((b) => b.disabled)).toEqual([true, true, true]);
  });

  it.each([
    [{ key: 'z', ctrlKey: true }, 'undo'],
    [{ key: 'y', ctrlKey: true }, 'redo'],
    [{ key: 'Z', ctrlKey: true, shiftKey: true }, 'redo'],
    [{ key: 's', ctrlKey: true }, 'saveProject'],
  ] as const)('the key press %j runs %s and is kept from the web view, also in a cue field', (press, effect) => {
    const { doc, view } = showWorkshop();
    const field = view.container.querySelector('.cue[data-id="2"] textarea')!;
    for (const target of [window, field]) {
      const event = new KeyboardEvent('keydown', { ...press, cancelable: true, bubbles: true });
      act(() => {
        target.dispatchEvent(event);
      });
      expect(event.defaultPrevented).toBe(true);
    }
    expect(doc[effect]).toHaveBeenCalledTimes(2);
  });
});
