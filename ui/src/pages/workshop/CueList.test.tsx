import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Cue } from '../../api';
import { CueList, type CueListProps } from './CueList';

const cues: Cue[] = Array.from({ length: 600 }, (_, i) => ({
  id: i + 1,
  start_ms: i * 1000,
  end_ms: i * 1000 + 800,
  text: `원문 ${i + 1}`,
  translation: null,
  speaker: null,
}));

// The list of `shown` inside its scrolling pane, as the workshop draws it.
const listOf = (shown: Cue[], onUpdate: CueListProps['onUpdate'], onCaret: CueListProps['onCaret'] = () => {}) => (
  <div className="ws-right">
    <CueList
      cues={shown}
      activeIds={new Set()}
      selectedId={null}
      sourceTitle="원문"
      targetTitle="번역"
      onSelect={() => {}}
      onUpdate={onUpdate}
      onCaret={onCaret}
    />
  </div>
);

function renderList(onUpdate = vi.fn()) {
  const view = render(listOf(cues, onUpdate));
  const pane = view.container.firstElementChild as HTMLElement;
  // jsdom lays nothing out: the pane keeps the offset it is given, 600 pixels of it in view.
  let scrolled = 0;
  Object.defineProperty(pane, 'scrollTop', { get: () => scrolled, set: (v: number) => (scrolled = v) });
  Object.defineProperty(pane, 'clientHeight', { get: () => 600 });
  const rows = pane.children[1] as HTMLElement;
  rows.getBoundingClientRect = () => ({ top: -scrolled }) as DOMRect;
  const scrollTo = (top: number) =>
    act(() => {
      pane.scrollTop = top;
      pane.dispatchEvent(new Event('scroll'));
    });
  const row = (id: number) => pane.querySelector<HTMLElement>(`.cue[data-id="${id}"]`);
  return { pane, scrollTo, row };
}

afterEach(cleanup);

describe('CueList', () => {
  it('draws only the rows near the visible part of the pane', () => {
    const { scrollTo, row } = renderList();
    expect(row(1)).not.toBeNull();
    expect(row(400)).toBeNull();
    scrollTo(400 * 79);
    expect(row(1)).toBeNull();
    expect(row(400)).not.toBeNull();
  });

  it.each([
    ['scrolled far below it', 3, 500 * 79],
    ['scrolled far above it', 500, 0],
  ])('keeps the row being edited, its focus and its typing when %s', (_, id, top) => {
    const onUpdate = vi.fn();
    const { scrollTo, row } = renderList(onUpdate);
    if (id > 100) scrollTo(id * 79);
    const field = row(id)!.querySelector<HTMLTextAreaElement>('textarea.src')!;
    act(() => field.focus());
    scrollTo(top);
    expect(row(id)).not.toBeNull();
    expect(document.activeElement).toBe(field);
    fireEvent.input(field, { target: { value: '고친 원문' } });
    expect(onUpdate).toHaveBeenLastCalledWith(id, { text: '고친 원문' }, expect.any(Function));
    // Rows in view are drawn as before, in order, with the kept row outside them.
    const ids = [...document.querySelectorAll<HTMLElement>('.cue[data-id]')].map((r) => Number(r.dataset.id));
    expect(ids.filter((x) => x !== id)).toEqual([...ids.filter((x) => x !== id)].sort((a, b) => a - b));
    expect(row(Math.floor(top / 79) + 1)).not.toBeNull();
  });

  it('shows a keystroke in its field until the document takes it, then the cue as the document holds it', () => {
    const onUpdate = vi.fn();
    const { row } = renderList(onUpdate);
    const field = () => row(3)!.querySelector<HTMLTextAreaElement>('textarea.src')!;
    fireEvent.input(field(), { target: { value: '원문 3!' } });
    // The list still holds the cue as it was: the field keeps the keystroke; it fits in the field, whose
    // hidden copy follows once the document has taken it.
    expect(field().value).toBe('원문 3!');
    expect(field().parentElement!.dataset.value).toBe('원문 3');
    // The document took it and an undo brought the same cue back: the field shows it again.
    const taken = onUpdate.mock.calls[0][2] as () => void;
    act(() => taken());
    expect(field().value).toBe('원문 3');
    expect(field().parentElement!.dataset.value).toBe('원문 3');
  });

  it('grows a field at once for a keystroke that needs more room than it has', () => {
    const onUpdate = vi.fn();
    const { row } = renderList(onUpdate);
    const src = row(5)!.querySelector<HTMLTextAreaElement>('textarea.src')!;
    const trn = row(5)!.querySelector<HTMLTextAreaElement>('textarea.trn')!;
    // A wrapped line: the text is taller than the field.
    Object.defineProperty(trn, 'scrollHeight', { get: () => 60 });
    Object.defineProperty(trn, 'clientHeight', { get: () => 30 });
    fireEvent.input(trn, { target: { value: '아주 긴 번역문' } });
    expect(trn.parentElement!.dataset.value).toBe('아주 긴 번역문');
    // A new line: both fields take its height.
    fireEvent.input(src, { target: { value: '원문 5\n둘째 줄' } });
    expect(src.parentElement!.dataset.value).toBe('원문 5\n둘째 줄');
    expect([src.rows, trn.rows]).toEqual([2, 2]);
    // A translation emptied is no translation.
    fireEvent.input(trn, { target: { value: '' } });
    expect(onUpdate.mock.calls.map(([id, patch]) => [id, patch])).toEqual([
      [5, { translation: '아주 긴 번역문' }],
      [5, { text: '원문 5\n둘째 줄' }],
      [5, { translation: null }],
    ]);
  });

  it('keeps a keystroke typed after the document took the ones before it, until the document holds it too', () => {
    const onUpdate = vi.fn();
    const list = (shown: Cue[]) => listOf(shown, onUpdate);
    const view = render(list(cues));
    const field = () => view.container.querySelector<HTMLTextAreaElement>('.cue[data-id="1"] textarea.src')!;
    const withText = (text: string) => cues.map((c) => (c.id === 1 ? { ...c, text } : c));
    fireEvent.input(field(), { target: { value: '원문 1a' } });
    // The document takes the keystroke, and the next one comes before the list shows it taken.
    act(() => {
      (onUpdate.mock.calls[0][2] as () => void)();
      fireEvent.input(field(), { target: { value: '원문 1ab' } });
      view.rerender(list(withText('원문 1a')));
    });
    expect(field().value).toBe('원문 1ab');
    expect(field().parentElement!.dataset.value).toBe('원문 1ab');
    act(() => {
      (onUpdate.mock.calls[1][2] as () => void)();
      view.rerender(list(withText('원문 1ab')));
    });
    expect(field().value).toBe('원문 1ab');
    // A text from the document alone (a replacement) reaches the field.
    view.rerender(list(withText('바뀐 원문')));
    expect(field().value).toBe('바뀐 원문');
    expect(field().parentElement!.dataset.value).toBe('바뀐 원문');
  });

  it('lets the row go once the focus leaves the list', async () => {
    const { scrollTo, row } = renderList();
    const outside = document.body.appendChild(document.createElement('button'));
    const field = row(2)!.querySelector<HTMLTextAreaElement>('textarea.trn')!;
    act(() => field.focus());
    scrollTo(500 * 79);
    expect(row(2)).not.toBeNull();
    act(() => outside.focus());
    expect(row(2)).toBeNull();
    outside.remove();
  });

  it('keeps an uncommitted time entry of a row scrolled away, and commits it when the field is left', () => {
    const onUpdate = vi.fn();
    const { scrollTo, row } = renderList(onUpdate);
    const start = row(4)!.querySelector<HTMLInputElement>('input.time')!;
    act(() => start.focus());
    fireEvent.change(start, { target: { value: '1:02.5' } });
    scrollTo(500 * 79);
    expect(start.value).toBe('1:02.5');
    act(() => start.blur());
    expect(onUpdate).toHaveBeenCalledWith(4, { start_ms: 62500 });
  });

  it('records the caret in a text field as keys move it or type, and keeps the keys to the field', () => {
    const onCaret = vi.fn();
    const view = render(listOf(cues, vi.fn(), onCaret));
    const field = view.container.querySelector<HTMLTextAreaElement>('.cue[data-id="2"] textarea.src')!;
    const outside = vi.fn();
    view.container.addEventListener('keydown', outside);
    view.container.addEventListener('keyup', outside);
    act(() => field.focus());
    field.setSelectionRange(2, 2);
    fireEvent.keyDown(field, { key: 'ArrowRight' });
    field.setSelectionRange(3, 3);
    fireEvent.keyUp(field, { key: 'ArrowRight' });
    expect(onCaret).toHaveBeenLastCalledWith(2, 3);
    field.setRangeText('x', 3, 3, 'end');
    fireEvent.input(field);
    expect(onCaret).toHaveBeenLastCalledWith(2, 4);
    expect(outside).not.toHaveBeenCalled();
  });
});
