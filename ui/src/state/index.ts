export { AppContexts, AppProvider } from './AppProvider';
export { useAppFrame, useBackgroundTasks, useDocument } from './context';
export type {
  CuePatch,
  DocumentContextValue,
  FfmpegSetup,
  FrameContextValue,
  PageId,
  ReplaceScope,
  TaskState,
  TasksContextValue,
} from './context';
export * from './cues';
