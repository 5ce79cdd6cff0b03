// The application state as the shell and the pages read it, split by how often each part changes:
// the open project (every edit), the frame around the pages (page, banners, status, drops) and the
// background tasks (progress reports). A consumer of one is not redrawn by a change of another.
// AppProvider (the outermost component) fills all three.
import { createContext, useContext } from 'react';
import type { Cue, Language, ProgressPayload, Project, VideoInfo } from '../api';
import type { CueEditActions } from './cues';

export type PageId = 'extract' | 'asr' | 'translate' | 'workshop' | 'benchmark' | 'models' | 'logs' | 'settings';

// Which fields of a cue a replacement searches: the page passes "both".
export type ReplaceScope = 'source' | 'translation' | 'both' | (string & {});

export type CuePatch = Partial<Cue>;

// The automatic FFmpeg install while its banner is shown.
export interface FfmpegSetup {
  prog: ProgressPayload | null;
  error: string | null;
}

// A background task's entry: waiting for its first report, or its latest progress.
export type TaskState = 'pending' | ProgressPayload;

// The open project, its file and its cue history, with the actions that change them (the cue list's
// named edits among them).
export interface DocumentContextValue extends CueEditActions {
  project: Project | null;
  // The newest project, for work that ends after the page that started it was left.
  currentProject: () => Project | null;
  projectPath: string | null;
  dirty: boolean;
  canUndo: boolean;
  canRedo: boolean;
  setProjectLangs: (langs: { source?: string | null; target?: string | null }) => void;
  newProject: (video?: VideoInfo | null) => void;
  setVideo: (video: VideoInfo) => void;
  setCues: (cues: Cue[]) => void;
  updateCue: (id: number, patch: CuePatch) => void;
  // updateCue for a keystroke in a cue's field, which shows it itself: the document takes it once
  // the frame that shows it is drawn, and before any other action, and then calls `taken`.
  typeInCue: (id: number, patch: CuePatch, taken?: () => void) => void;
  patchCues: (patches: Map<number, CuePatch> | Record<number, CuePatch>) => void;
  replaceAll: (find: string, replacement: string, scope: ReplaceScope, caseSensitive: boolean) => number;
  undo: () => void;
  redo: () => void;
  openProject: () => Promise<void>;
  saveProject: (saveAs?: boolean) => Promise<void>;
}

// Everything around the pages: the page shown, busy label, error and notice, the banners (FFmpeg
// install, recovery), a drag over the window and the language list.
export interface FrameContextValue {
  page: PageId;
  setPage: (page: PageId) => void;
  busy: string | null;
  error: string | null;
  notice: string | null;
  setBusy: (label: string | null) => void;
  setError: (text: string | null) => void;
  // Answers the work's result, or undefined when it failed (the failure is in the error banner).
  run: <T>(label: string, work: () => Promise<T>) => Promise<T | undefined>;
  recovery: Project | null;
  restoreRecovery: () => void;
  discardRecovery: () => Promise<void>;
  ffmpegSetup: FfmpegSetup | null;
  retryFfmpeg: () => void;
  dragging: boolean;
  langs: Language[];
  langName: (code: string | null | undefined) => string;
}

// The background tasks (downloads, installs, runs) by key.
export interface TasksContextValue {
  tasks: Record<string, TaskState>;
  taskVersion: number;
  startTask: (key: string, work: () => Promise<unknown>, envId?: string) => void;
  setTask: (key: string, value: TaskState | null) => void;
}

export const DocumentContext = createContext<DocumentContextValue | null>(null);
export const FrameContext = createContext<FrameContextValue | null>(null);
export const TasksContext = createContext<TasksContextValue | null>(null);

function required<T>(value: T | null, hook: string): T {
  if (!value) throw new Error(`${hook} needs AppProvider above it`);
  return value;
}

export const useDocument = () => required(useContext(DocumentContext), 'useDocument');
export const useAppFrame = () => required(useContext(FrameContext), 'useAppFrame');
export const useBackgroundTasks = () => required(useContext(TasksContext), 'useBackgroundTasks');
