export { AppProvider } from './AppProvider';
export { AppContext, useApp } from './context';
export type { AppContextValue, CuePatch, FfmpegSetup, PageId, ReplaceScope, TaskState } from './context';
export * from './cues';
