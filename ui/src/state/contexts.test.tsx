import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { pass, quietBackend } from '../testing/mountApp';
import { AppProvider } from './AppProvider';
import {
  useAppFrame,
  useBackgroundTasks,
  useDocument,
  type DocumentContextValue,
  type FrameContextValue,
  type TasksContextValue,
} from './context';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

interface Seen {
  doc: DocumentContextValue;
  frame: FrameContextValue;
  tasks: TasksContextValue;
}

// One consumer of each context, counting its renders and keeping what it last read.
async function mountConsumers() {
  const renders = { document: 0, frame: 0, tasks: 0 };
  const seen = {} as Seen;
  const DocumentReader = () => {
    seen.doc = useDocument();
    renders.document += 1;
    return null;
  };
  const FrameReader = () => {
    seen.frame = useAppFrame();
    renders.frame += 1;
    return null;
  };
  const TasksReader = () => {
    seen.tasks = useBackgroundTasks();
    renders.tasks += 1;
    return null;
  };
  quietBackend();
  render(
    <AppProvider>
      <DocumentReader />
      <FrameReader />
      <TasksReader />
    </AppProvider>,
  );
  await pass(0);
  return { renders, seen };
}

describe('the contexts redraw only their own consumers', () => {
  const cases: [string, keyof Awaited<ReturnType<typeof mountConsumers>>['renders'], (s: Seen) => void][] = [
    ['an edit of the document', 'document', (s) => s.doc.newProject(null)],
    ['an error shown in the frame', 'frame', (s) => s.frame.setError('잘못')],
    ['a page switch', 'frame', (s) => s.frame.setPage('workshop')],
    ['a busy label', 'frame', (s) => s.frame.setBusy('저장 중')],
    ['a task set', 'tasks', (s) => s.tasks.setTask('m1', 'pending')],
  ];
  test.each(cases)('%s redraws the %s consumer and no other', async (_, owner, change) => {
    const { renders, seen } = await mountConsumers();
    const before = { ...renders };
    act(() => change(seen));
    await pass(0);
    for (const name of ['document', 'frame', 'tasks'] as const) {
      if (name === owner) expect(renders[name], `${name} consumer after its own change`).toBeGreaterThan(before[name]);
      else expect(renders[name], `${name} consumer after a change of the ${owner}`).toBe(before[name]);
    }
  });
});
