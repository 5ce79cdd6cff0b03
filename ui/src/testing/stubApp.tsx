// A page under test is given only the parts of the app state it reads, as one object that stands
// for the document, the frame and the tasks alike.
import type { ReactNode } from 'react';
import { AppContexts, type DocumentContextValue, type FrameContextValue, type TasksContextValue } from '../state';

export type AppState = DocumentContextValue & FrameContextValue & TasksContextValue;

export function StubApp({ value, children }: { value: AppState; children: ReactNode }) {
  return (
    <AppContexts document={value} frame={value} tasks={value}>
      {children}
    </AppContexts>
  );
}
