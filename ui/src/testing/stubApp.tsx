// A page under test is given only the parts of the app state it reads, as one object that stands
// for the document, the frame and the tasks alike.
import type { ReactNode } from 'react';
import {
  DocumentContext,
  FrameContext,
  TasksContext,
  type DocumentContextValue,
  type FrameContextValue,
  type TasksContextValue,
} from '../state';

export type AppState = DocumentContextValue & FrameContextValue & TasksContextValue;

export function StubApp({ value, children }: { value: AppState; children: ReactNode }) {
  return (
    <DocumentContext.Provider value={value}>
      <FrameContext.Provider value={value}>
        <TasksContext.Provider value={value}>{children}</TasksContext.Provider>
      </FrameContext.Provider>
    </DocumentContext.Provider>
  );
}
